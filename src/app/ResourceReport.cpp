/*
 * Prints three plain lines for a script to read; a missing bundle shows as "none", and a mascot
 * that is absent or cannot be decoded as 0x0.
 */
#include "ResourceReport.h"

#include "store/AppResources.h"
#include "store/TaskSkill.h"

#include <QImage>
#include <QtGlobal>
#include <cstdio>

bool ResourceReport::requested()
{
    return qEnvironmentVariableIsSet("VELKIN_REPORT_RESOURCES");
}

void ResourceReport::print()
{
    const std::optional<QString> &bundle = AppResources::bundle();
    const std::optional<QString> mascot
        = AppResources::resource(QStringLiteral("Mascot"), QStringLiteral("png"));
    const QImage picture = mascot ? QImage(*mascot) : QImage();
    std::printf("bundle %s\nskills %lld\nmascot %dx%d\n", bundle ? qPrintable(*bundle) : "none",
        static_cast<long long>(TaskSkill::catalog().size()), picture.width(), picture.height());
    // Into a pipe, stdout is block-buffered: unflushed, the report could stay unseen until exit.
    std::fflush(stdout);
}
