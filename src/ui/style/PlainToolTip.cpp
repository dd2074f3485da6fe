#include "ui/style/PlainToolTip.h"

#include <QTextDocument>

QString PlainToolTip::from(const QString &text)
{
    // A tooltip is markup whenever it looks like markup; only then escape it,
    // so ordinary text stays as it is.
    if (!Qt::mightBeRichText(text))
        return text;
    return QStringLiteral("<p style=\"white-space:pre-wrap\">") + text.toHtmlEscaped()
        + QStringLiteral("</p>");
}
