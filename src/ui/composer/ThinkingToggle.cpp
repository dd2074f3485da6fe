/*
 * Shows and changes the deep thinking choice as a checkable button. A click hands the new state to
 * the model, and the model's signals run showChoice(), which sets visibility, enabled state and
 * check mark from the model.
 */
#include "ui/composer/ThinkingToggle.h"

#include "model/AppModel.h"
#include "ui/style/Theme.h"

ThinkingToggle::ThinkingToggle(AppModel &model, QWidget *parent)
    : SurfaceStyle(SurfaceStyle::Kind::bordered, parent), m_model(model)
{
    Label label;
    label.symbol = QStringLiteral("lightbulb");
    label.symbolSize = 11;
    label.text = QStringLiteral("深度思考");
    label.font = Theme::font(11);
    label.spacing = 4;
    label.padding = QMarginsF(9, 0, 9, 0);
    setLabel(label);
    setFixedHeight(26);
    // Must come before showChoice(), as setChecked() does nothing on a button that is not
    // checkable.
    setCheckable(true);
    setFocusPolicy(Qt::TabFocus);
    setAccessibleName(QStringLiteral("深度思考"));
    setToolTip(QStringLiteral("开启后 DeepSeek 先推理再回答"));

    // Only the person's clicks go to the model; showing the model's value does not.
    connect(this, &QAbstractButton::clicked, this, [this](bool checked) { m_model.setThinking(checked); });
    for (auto signal : { &AppModel::selectionChanged, &AppModel::dataChanged, &AppModel::runsChanged })
        connect(&m_model, signal, this, &ThinkingToggle::showChoice);
    showChoice();
}

void ThinkingToggle::showChoice()
{
    const std::optional<TaskDocument> task = m_model.task();
    // A task's own service wins over the default, which counts only when there is no task.
    const Service service = task ? task->service : m_model.data().defaultService;
    setVisible(service == Service(Service::deepSeek));
    setEnabled(!(task && m_model.isRunning(task->id)));
    // setChecked() does not emit clicked(), so this never reaches the model. The accessible value
    // below reads the state set here and must follow it.
    setChecked(m_model.thinking());
    setAccessibleValue(isChecked() ? QStringLiteral("已开启") : QStringLiteral("已关闭"));
}

// Replaces the colour passed in with one chosen by the check state; the base class still does the
// drawing.
void ThinkingToggle::paintLabel(QPainter &painter, const QRectF &rect, const QColor &colour)
{
    // On: the accent colour; off: the quiet one, so the state reads at a glance.
    SurfaceStyle::paintLabel(painter, rect, isChecked() ? Theme::cyan() : Theme::secondary());
    Q_UNUSED(colour);
}
