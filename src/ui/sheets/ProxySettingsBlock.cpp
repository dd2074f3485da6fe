#include "ui/sheets/ProxySettingsBlock.h"

#include "model/AppModel.h"
#include "platform/Error.h"
#include "ui/sheets/SheetParts.h"
#include "ui/style/Announcement.h"
#include "ui/style/Theme.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>

namespace {

const QString storedPlaceholder = QStringLiteral("已保存，输入新密码可替换");
const QString passwordPlaceholder = QStringLiteral("密码（可选）");
const QString testText = QStringLiteral("测试");

QLineEdit *field(const QString &placeholder, QWidget *parent)
{
    auto *field = new QLineEdit(parent);
    field->setPlaceholderText(placeholder);
    field->setAccessibleName(placeholder);
    return field;
}

QComboBox *picker(const QString &name, const QStringList &choices, QWidget *parent)
{
    auto *picker = new QComboBox(parent);
    picker->addItems(choices);
    picker->setAccessibleName(name);
    return picker;
}

QLabel *rowLabel(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    return label;
}

void setForeground(QWidget *widget, const QColor &colour)
{
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, colour);
    widget->setPalette(palette);
}

// The service a test reaches: the selected task's, or the one a new task gets.
Service selectedService(const AppModel &model)
{
    const std::optional<TaskDocument> task = model.task();
    return task ? task->service : model.data().defaultService;
}

} // namespace

ProxySettingsBlock::ProxySettingsBlock(AppModel &model, QWidget *parent) : QWidget(parent), m_model(model)
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    addModeRow();
    addManualFields();
    column->addWidget(m_manual);

    m_issue = SheetParts::note(QString(), Theme::error(), this);
    m_issue->setObjectName(QStringLiteral("issue"));
    m_issue->hide();
    Announcement::markAlert(m_issue);
    column->addWidget(m_issue);

    // On appear: the saved setting.
    const ProxySetting &saved = model.data().settings.proxy;
    m_mode->setCurrentIndex(int(saved.mode));
    m_kind->setCurrentIndex(int(saved.kind));
    m_host->setText(saved.host);
    m_port->setText(saved.port > 0 ? QString::number(saved.port) : QString());
    m_user->setText(saved.user);
    showStoredPassword();

    connect(m_mode, &QComboBox::currentIndexChanged, this, &ProxySettingsBlock::showMode);
    connect(&m_model, &AppModel::proxyTestingChanged, this, &ProxySettingsBlock::showTest);
    connect(&m_model, &AppModel::proxyFeedbackChanged, this, &ProxySettingsBlock::showFeedback);
    showMode();
    showTest();
}

ProxySettingsBlock::~ProxySettingsBlock()
{
    wipePassword();
}

void ProxySettingsBlock::addModeRow()
{
    auto *row = new QHBoxLayout;
    row->setSpacing(10);
    const QString name = QStringLiteral("网络代理");
    row->addWidget(rowLabel(name, this));
    m_mode = picker(
        name, { QStringLiteral("跟随系统"), QStringLiteral("不使用"), QStringLiteral("手动") }, this);
    row->addWidget(m_mode, 1);
    static_cast<QVBoxLayout *>(layout())->addLayout(row);
}

void ProxySettingsBlock::addManualFields()
{
    m_manual = new QWidget(this);
    auto *column = new QVBoxLayout(m_manual);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);

    auto *server = new QHBoxLayout;
    server->setSpacing(8);
    m_kind
        = picker(QStringLiteral("代理类型"), { QStringLiteral("HTTP"), QStringLiteral("SOCKS5") }, m_manual);
    server->addWidget(m_kind);
    m_host = field(QStringLiteral("代理服务器地址"), m_manual);
    server->addWidget(m_host, 1);
    m_port = field(QStringLiteral("端口"), m_manual);
    m_port->setFixedWidth(72);
    server->addWidget(m_port);
    column->addLayout(server);

    auto *login = new QHBoxLayout;
    login->setSpacing(8);
    m_user = field(QStringLiteral("用户名（可选）"), m_manual);
    login->addWidget(m_user, 1);
    m_password = field(passwordPlaceholder, m_manual);
    m_password->setEchoMode(QLineEdit::Password);
    // Keep the typed secret out of input-method history and predictions.
    m_password->setInputMethodHints(Qt::ImhHiddenText | Qt::ImhSensitiveData | Qt::ImhNoPredictiveText);
    login->addWidget(m_password, 1);
    column->addLayout(login);

    addTestRow();
}

void ProxySettingsBlock::addTestRow()
{
    auto *column = static_cast<QVBoxLayout *>(m_manual->layout());
    auto *row = new QHBoxLayout;
    row->setSpacing(10);
    m_test = SheetParts::button(testText, m_manual);
    // Reached by Tab only: a clicked button that then goes disabled while the
    // test runs would hand its focus on to the next control.
    m_test->setFocusPolicy(Qt::TabFocus);
    connect(m_test, &QPushButton::clicked, this, &ProxySettingsBlock::test);
    row->addWidget(m_test);
    m_target = SheetParts::note(
        QStringLiteral("通过代理连接 ") + selectedService(m_model).rawValue(), Theme::secondary(), m_manual);
    m_target->setWordWrap(false);
    m_test->setAccessibleDescription(m_target->text());
    row->addWidget(m_target, 1);
    column->addLayout(row);

    m_feedback = SheetParts::note(QString(), Theme::cyan(), m_manual);
    m_feedback->setObjectName(QStringLiteral("feedback"));
    m_feedback->hide();
    Announcement::markAlert(m_feedback);
    column->addWidget(m_feedback);
}

ProxySetting ProxySettingsBlock::typed() const
{
    ProxySetting setting;
    setting.mode = ProxySetting::Mode(std::clamp(m_mode->currentIndex(), 0, 2));
    setting.kind = m_kind->currentIndex() == 1 ? ProxySetting::Kind::socks5 : ProxySetting::Kind::http;
    setting.host = m_host->text().trimmed();
    // Not a number reads as 0, which the model refuses as it does any port out of range.
    setting.port = m_port->text().trimmed().toInt();
    setting.user = m_user->text().trimmed();
    return setting;
}

bool ProxySettingsBlock::save()
{
    try {
        m_model.saveProxy(typed(), m_password->text());
    } catch (const Error &error) {
        // The manual fields hold what was refused: show them.
        if (m_mode->currentIndex() != int(ProxySetting::Mode::manual))
            m_mode->setCurrentIndex(int(ProxySetting::Mode::manual));
        setIssue(error.description());
        return false;
    }
    wipePassword();
    setIssue(QString());
    return true;
}

void ProxySettingsBlock::showMode()
{
    m_manual->setVisible(m_mode->currentIndex() == int(ProxySetting::Mode::manual));
    setIssue(QString());
    emit resized();
}

void ProxySettingsBlock::showTest()
{
    const bool testing = m_model.proxyTesting();
    m_test->setText(testing ? QStringLiteral("测试中…") : testText);
    m_test->setEnabled(!testing);
}

void ProxySettingsBlock::showFeedback()
{
    const std::optional<AppModel::Feedback> &feedback = m_model.proxyFeedback();
    if (!feedback) {
        m_feedback->clear();
        m_feedback->hide();
    } else {
        m_feedback->setText(feedback->text);
        setForeground(m_feedback, feedback->success ? Theme::cyan() : Theme::error());
        m_feedback->show();
        Announcement::announce(m_feedback);
    }
    emit resized();
}

void ProxySettingsBlock::test()
{
    try {
        m_model.testProxy(typed(), m_password->text(), selectedService(m_model));
    } catch (const Error &error) {
        setIssue(error.description());
        return;
    }
    setIssue(QString());
}

void ProxySettingsBlock::setIssue(const QString &issue)
{
    const bool changed = issue != m_issue->text();
    m_issue->setText(issue);
    m_issue->setVisible(!issue.isEmpty());
    if (changed) {
        Announcement::announce(m_issue);
        emit resized();
    }
}

void ProxySettingsBlock::showStoredPassword()
{
    bool stored = false;
    if (!m_model.data().settings.proxy.user.isEmpty()) {
        try {
            stored = m_model.hasProxyPassword();
        } catch (const Error &error) {
            setIssue(error.description());
        }
    }
    const QString placeholder = stored ? storedPlaceholder : passwordPlaceholder;
    m_password->setPlaceholderText(placeholder);
    m_password->setAccessibleName(placeholder);
}

void ProxySettingsBlock::wipePassword()
{
    if (!m_password || m_password->text().isEmpty())
        return;
    // As the credential field does: once ours is the only reference to the
    // field's buffer, it is overwritten in place.
    QString typed = m_password->text();
    m_password->setText(QString());
    if (typed.isDetached())
        std::fill(typed.begin(), typed.end(), QChar(u'\0'));
}
