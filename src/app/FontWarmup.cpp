#include "FontWarmup.h"

#include "ui/style/Theme.h"

#include <QFont>
#include <QTextLayout>

void FontWarmup::prepare()
{
    // Text of the kind the first frame shows, so the same faces are opened.
    static const QString sample = QStringLiteral("维尔金 新建任务 Velkin 0123");
    for (const QFont::Weight weight : { QFont::Normal, QFont::Bold }) {
        QTextLayout layout(sample, Theme::font(13, weight));
        layout.beginLayout();
        layout.createLine();
        layout.endLayout();
    }
}
