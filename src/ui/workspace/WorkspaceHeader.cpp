/*
 * Shows the model's current task in a row of fixed height and lets the user leave or export it.
 * Changes of selection or data run refresh, which sets the buttons, the tooltip and m_fullTitle;
 * elide then cuts that title to the label's width, and does so again on each resize.
 */
#include "ui/workspace/WorkspaceHeader.h"

#include "model/AppModel.h"
#include "ui/export/TaskExporter.h"
#include "ui/style/SurfaceStyle.h"
#include "ui/style/Theme.h"

#include <QHBoxLayout>
#include <QLabel>

WorkspaceHeader::WorkspaceHeader(AppModel &model, QWidget *parent) : QWidget(parent), m_model(model)
{
    setFixedHeight(57);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(24, 0, 24, 0);
    row->setSpacing(14);

    m_back = new SurfaceStyle(SurfaceStyle::Kind::plain, this);
    SurfaceStyle::Label label;
    label.symbol = QStringLiteral("chevron.left");
    label.symbolSize = 15;
    m_back->setLabel(label);
    m_back->setFixedSize(26, 30);
    const QString back = QStringLiteral("返回新建任务");
    m_back->setToolTip(back);
    m_back->setAccessibleName(back);
    connect(m_back, &QAbstractButton::clicked, this, [this] {
        m_model.setSelection(std::nullopt);
        m_model.setNotice(std::nullopt);
    });
    row->addWidget(m_back, 0, Qt::AlignVCenter);

    m_title = new QLabel(this);
    m_title->setTextFormat(Qt::PlainText);
    m_title->setFont(Theme::font(19, QFont::DemiBold));
    // Ignored keeps a long title's width out of the row's size hint, so it cannot force the window
    // wider; the stretch of 1 gives the label what the buttons leave.
    m_title->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    QPalette palette = m_title->palette();
    palette.setColor(QPalette::WindowText, Theme::label());
    m_title->setPalette(palette);
    row->addWidget(m_title, 1, Qt::AlignVCenter);

    m_export = new SurfaceStyle(SurfaceStyle::Kind::plain, this);
    SurfaceStyle::Label exportLabel;
    exportLabel.symbol = QStringLiteral("doc.text");
    exportLabel.symbolSize = 13;
    exportLabel.text = QStringLiteral("导出…");
    exportLabel.font = Theme::font(13);
    exportLabel.padding = QMarginsF(10, 0, 10, 0);
    m_export->setLabel(exportLabel);
    m_export->setFixedHeight(30);
    m_export->setToolTip(QStringLiteral("导出为 Markdown 或 PDF"));
    m_export->setAccessibleName(QStringLiteral("导出…"));
    // The selection is read at the click, as it changes during the header's life; with none,
    // nothing is exported.
    connect(m_export, &QAbstractButton::clicked, this, [this] {
        if (const std::optional<QUuid> selected = m_model.selection())
            TaskExporter(m_model, window()).exportTask(*selected);
    });
    row->addWidget(m_export, 0, Qt::AlignVCenter);

    connect(&m_model, &AppModel::selectionChanged, this, &WorkspaceHeader::refresh);
    connect(&m_model, &AppModel::dataChanged, this, &WorkspaceHeader::refresh);
    refresh();
}

void WorkspaceHeader::refresh()
{
    const std::optional<TaskDocument> task = m_model.task();
    m_back->setVisible(task.has_value());
    m_export->setVisible(task.has_value());
    const QString title = task ? task->title : QStringLiteral("新建任务");
    // The tokens the task's replies used so far, as the service reported them.
    std::optional<TokenUsage> total;
    // Messages without usage are skipped, so total stays unset until the first count, which is
    // added to an empty TokenUsage.
    for (const Message &message : task ? task->messages : QList<Message>()) {
        if (message.usage)
            total = total.value_or(TokenUsage()) += *message.usage;
    }
    // Set before the early return below, as new replies can raise the total while the title stays
    // the same.
    m_title->setToolTip(total && !total->isEmpty() ? QStringLiteral("本任务累计：") + total->summary() : QString());
    // A blank label goes on to elide even when the title is unchanged, so the text gets another
    // chance to appear.
    if (title == m_fullTitle && !m_title->text().isEmpty())
        return;
    m_fullTitle = title;
    m_title->setAccessibleName(title);
    elide();
}

void WorkspaceHeader::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    elide();
}

// Cuts from m_fullTitle, not from the label's own text, so a title shortened in a narrow window
// comes back when the window widens.
void WorkspaceHeader::elide()
{
    // The label's own width is known only once the row has laid it out.
    const int width = qMax(0, m_title->width());
    m_title->setText(m_title->fontMetrics().elidedText(m_fullTitle, Qt::ElideRight, width));
}
