/*
 * Builds a rounded card with two pickers, a settings button with a menu and a test button, and
 * wires them both ways to the model. User choices go to the model through the activated, triggered
 * and clicked handlers; the model's signals come back to showPickers, showTest and showFeedback,
 * which read the current state afresh. All three depend on currentService, so a change of task or
 * service has to run each of them. The constructor makes the widgets before the first of these
 * calls, as the show methods use them without null checks.
 */
#include "ui/sidebar/SidebarModelConfiguration.h"

#include "model/AppModel.h"
#include "ui/style/Announcement.h"
#include "ui/style/Picker.h"
#include "ui/style/ProgressSpinner.h"
#include "ui/style/Theme.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QKeyEvent>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace {
constexpr qreal cornerRadius = 9;
constexpr int smallHeight = 22;
constexpr int spinnerWidth = 24;

QFont smallFont()
{
    return Theme::font(11);
}

void setForeground(QWidget *widget, const QColor &colour)
{
    // Changes one colour in a copy of the palette, which leaves the widget's other colours alone.
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, colour);
    widget->setPalette(palette);
}

// Refills a picker with its options and the chosen one, without telling anyone.
void fill(QComboBox *picker, const QStringList &labels, const QStringList &values, const QString &chosen)
{
    // Both clear and setCurrentIndex would otherwise emit currentIndexChanged.
    const QSignalBlocker blocker(picker);
    // The items are rebuilt only if the count, a label or a value differs, so a model signal that
    // changes nothing here leaves the list alone. labels and values must have equal length, as one
    // index reads both.
    bool same = picker->count() == labels.size();
    for (int i = 0; same && i < labels.size(); ++i)
        same = picker->itemText(i) == labels[i] && picker->itemData(i).toString() == values[i];
    if (!same) {
        picker->clear();
        for (qsizetype i = 0; i < labels.size(); ++i)
            picker->addItem(labels[i], values[i]);
    }
    // If the chosen value is not among the items, findData gives -1 and the picker shows no
    // selection.
    picker->setCurrentIndex(picker->findData(chosen));
}
} // namespace

SidebarModelConfiguration::SidebarModelConfiguration(AppModel &model, QWidget *parent)
    : QWidget(parent), m_model(model)
{
    setAttribute(Qt::WA_StyledBackground, false);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(10, 10, 10, 10);
    column->setSpacing(8);

    m_service = selectionMenu(QStringLiteral("服务"), column);
    // activated is emitted for the user's choices only, so the refill in showPickers cannot start
    // another round.
    connect(m_service, &QComboBox::activated, this, [this](int index) {
        if (const auto service = Service::fromRawValue(m_service->itemData(index).toString()))
            m_model.chooseService(*service);
        showPickers(); // a refused choice puts the picker back
    });
    m_modelPicker = selectionMenu(QStringLiteral("模型"), column);
    connect(m_modelPicker, &QComboBox::activated, this, [this](int index) {
        m_model.chooseModel(m_modelPicker->itemData(index).toString());
        showPickers();
    });
    addActions(column);

    m_feedback = new QLabel(this);
    m_feedback->setTextFormat(Qt::PlainText);
    m_feedback->setWordWrap(true);
    m_feedback->setFont(smallFont());
    m_feedback->setObjectName(QStringLiteral("feedback"));
    Announcement::markAlert(m_feedback);
    column->addWidget(m_feedback);

    for (auto signal : { &AppModel::dataChanged, &AppModel::selectionChanged, &AppModel::runsChanged }) {
        connect(&m_model, signal, this, &SidebarModelConfiguration::showPickers);
        connect(&m_model, signal, this, &SidebarModelConfiguration::showTest);
        connect(&m_model, signal, this, &SidebarModelConfiguration::showFeedback);
    }
    connect(&m_model, &AppModel::testingChanged, this, &SidebarModelConfiguration::showTest);
    connect(&m_model, &AppModel::feedbackChanged, this, [this] {
        // A new result is announced; switching services only shows the stored one.
        const QString before = m_feedback->isVisible() ? m_feedback->text() : QString();
        // The old text has to be read before this call overwrites the label. A hidden label counts
        // as empty, so a first result differs from it and is announced, while the same text shown
        // again is not.
        showFeedback();
        if (m_feedback->text() != before)
            Announcement::announce(m_feedback);
    });
    showPickers();
    showTest();
    showFeedback();
}

SidebarModelConfiguration::~SidebarModelConfiguration() = default;

Service SidebarModelConfiguration::currentService() const
{
    const std::optional<TaskDocument> task = m_model.task();
    // Without a selected task the card edits the default service.
    return task ? task->service : m_model.data().defaultService;
}

QComboBox *SidebarModelConfiguration::selectionMenu(const QString &title, QVBoxLayout *column)
{
    auto *row = new QHBoxLayout;
    row->setSpacing(6);
    auto *label = new QLabel(title, this);
    label->setTextFormat(Qt::PlainText);
    label->setFont(smallFont());
    // The same width for each title lines the pickers up under one another.
    label->setFixedWidth(25);
    setForeground(label, Theme::secondary());
    row->addWidget(label, 0, Qt::AlignVCenter | Qt::AlignLeft);

    auto *picker = new Picker(this);
    picker->setAccessibleName(title);
    picker->setFont(smallFont());
    picker->setFixedHeight(smallHeight);
    picker->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // Long model names are cut rather than widening the sidebar.
    picker->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    // The size hint now comes from 4 characters instead of the longest item, so a name of 30
    // characters asks for no more room than a short one.
    picker->setMinimumContentsLength(4);
    row->addWidget(picker, 1, Qt::AlignVCenter);
    column->addLayout(row);
    return picker;
}

void SidebarModelConfiguration::addActions(QVBoxLayout *column)
{
    auto *row = new QHBoxLayout;
    row->setSpacing(6);

    // A push button with a menu keeps room for its arrow beside the text.
    m_settings = new QPushButton(QStringLiteral("服务设置"), this);
    m_settings->setAccessibleName(QStringLiteral("服务设置"));
    m_settings->setFont(smallFont());
    m_settings->setFixedHeight(smallHeight);
    m_settings->setAutoDefault(false);
    auto *menu = new QMenu(m_settings);
    menu->setFont(Theme::font(13));
    for (const Service service : Service::allCases()) {
        QAction *action = menu->addAction(service.rawValue());
        // Each action holds its own copy of the service, as the loop variable is gone when the
        // menu is used.
        connect(action, &QAction::triggered, this,
            [this, service] { m_model.setSheet(AppModel::Sheet::configure(service)); });
    }
    m_settings->setMenu(menu);
    // Sends the button's key presses through eventFilter first, which handles Return.
    m_settings->installEventFilter(this);
    row->addWidget(m_settings, 0, Qt::AlignVCenter);
    row->addStretch(1);

    m_test = new QPushButton(QStringLiteral("测试连接"), this);
    m_test->setAccessibleName(QStringLiteral("测试连接"));
    m_test->setFont(smallFont());
    m_test->setFixedHeight(smallHeight);
    m_test->setAutoDefault(false);
    // While a test runs the button has no text to give it width; 24 + 16 = 40 keeps room for the
    // spinner with 8 on either side.
    m_test->setMinimumWidth(spinnerWidth + 16);
    auto *inside = new QHBoxLayout(m_test);
    inside->setContentsMargins(0, 0, 0, 0);
    m_spinner = new ProgressSpinner(14, m_test);
    m_spinner->setFixedSize(spinnerWidth, 14);
    setForeground(m_spinner, Theme::secondary());
    m_spinner->hide();
    inside->addWidget(m_spinner, 0, Qt::AlignCenter);
    // Reached by Tab only: a clicked button that then goes disabled while the test
    // runs would hand its focus, with a keyboard focus ring, to the next control.
    m_test->setFocusPolicy(Qt::TabFocus);
    // The service is looked up at the click, so the test follows the selection of that moment.
    connect(m_test, &QPushButton::clicked, this, [this] { m_model.testConnection(currentService()); });
    row->addWidget(m_test, 0, Qt::AlignVCenter);
    column->addLayout(row);
}

void SidebarModelConfiguration::showPickers()
{
    const Service current = currentService();
    QStringList names;
    for (const Service service : Service::allCases())
        names.append(service.rawValue());
    fill(m_service, names, names, current.rawValue());
    // The models offered depend on the service, so they are fetched anew for the current one.
    const QStringList models = m_model.models(current);
    fill(m_modelPicker, models, models, m_model.model());

    const bool running = selectedTaskIsRunning();
    m_service->setEnabled(!running);
    m_modelPicker->setEnabled(!running);
}

void SidebarModelConfiguration::showTest()
{
    // Only a test of the service on show counts: while another service is being tested, this
    // button keeps its text and stays enabled.
    const bool testing = m_model.testing() == currentService();
    m_test->setText(testing ? QString() : QStringLiteral("测试连接"));
    m_test->setEnabled(!testing);
    m_spinner->setVisible(testing);
}

void SidebarModelConfiguration::showFeedback()
{
    const auto &feedback = m_model.feedback();
    const auto found = feedback.constFind(currentService());
    if (found == feedback.cend()) {
        // No result is stored for this service, so the label is hidden and the layout gives its
        // room away.
        m_feedback->clear();
        m_feedback->hide();
        return;
    }
    m_feedback->setText(found->text);
    setForeground(m_feedback, found->success ? Theme::cyan() : Theme::error());
    m_feedback->show();
}

bool SidebarModelConfiguration::selectedTaskIsRunning() const
{
    const std::optional<QUuid> &selection = m_model.selection();
    return selection && m_model.isRunning(*selection);
}

void SidebarModelConfiguration::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF bounds = QRectF(rect());
    QPainterPath card;
    card.addRoundedRect(bounds, cornerRadius, cornerRadius);
    painter.fillPath(card, Theme::control());
    // The border lies inside the edge, half a pixel in.
    painter.setPen(QPen(Theme::stroke(), 1));
    painter.setBrush(Qt::NoBrush);
    // A pen 1 wide straddles its path: at 0.5 it covers 0 to 1 and nothing is cut off at the
    // widget's edge. The radius shrinks by the same half, from 9 to 8.5, so border and fill share
    // the centres of their corners.
    painter.drawRoundedRect(bounds.adjusted(0.5, 0.5, -0.5, -0.5), cornerRadius - 0.5, cornerRadius - 0.5);
}

bool SidebarModelConfiguration::eventFilter(QObject *watched, QEvent *event)
{
    // A push button that is not a dialog's default ignores Return; this one
    // opens its menu with Return as with Space.
    if (watched == m_settings && event->type() == QEvent::KeyPress) {
        const auto *key = static_cast<QKeyEvent *>(event);
        // Enter on the number pad carries KeypadModifier, which is masked out so that it counts as
        // a plain key; Shift+Return and the like pass on unchanged.
        if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter)
            && (key->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
            m_settings->showMenu();
            // The key is used up here and does not reach the button or its parents.
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}
