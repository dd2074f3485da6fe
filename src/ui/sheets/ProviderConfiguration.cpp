#include "ui/sheets/ProviderConfiguration.h"

#include "model/AppModel.h"
#include "platform/Error.h"
#include "services/Endpoints.h"
#include "ui/sheets/FileDialogOpenPanel.h"
#include "ui/sheets/SheetParts.h"
#include "ui/style/Announcement.h"
#include "ui/style/Theme.h"

#include <QDesktopServices>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>

namespace {
struct CredentialTexts
{
    QString description;
    QString link;
    QUrl page;
    QString placeholder; // while nothing is stored
};

CredentialTexts credentialTexts(Service service)
{
    if (service == Service::workBuddy)
        return { QStringLiteral("使用已授权的访问令牌连接在线的 WorkBuddy 本地助理。需要申请第三方应用，"
                                "并授予本地助理的读取与调用权限。多端共用 WorkBuddy 助理的对话。"),
            QStringLiteral("查看授权步骤"), Endpoints::workBuddyAuthorisationPage(),
            QStringLiteral("Access Token") };
    return { QStringLiteral("保存 API Key 后，可以测试连接并获取账户可用的模型列表。"),
        QStringLiteral("打开 DeepSeek API 平台"), Endpoints::deepSeekAPIKeysPage(),
        QStringLiteral("API Key") };
}

const QString storedPlaceholder = QStringLiteral("已保存，输入新凭据可替换");

QLineEdit *field(const QString &placeholder, QWidget *parent)
{
    auto *field = new QLineEdit(parent);
    field->setPlaceholderText(placeholder);
    field->setAccessibleName(placeholder);
    field->setClearButtonEnabled(false);
    return field;
}
} // namespace

ProviderConfiguration::ProviderConfiguration(AppModel &model, Service service, QWidget *parent)
    : QDialog(parent), m_model(model), m_service(service)
{
    setWindowTitle(QStringLiteral("配置 ") + service.rawValue());
    m_column = SheetParts::column(this, sheetWidth, 26, 17);
    addTitle();
    if (service == Service::codex)
        addCodexBlock();
    else
        addCredentialBlock();
    addIssueLine();
    addButtons();

    // On appear; only the Codex block shows them.
    if (m_path) {
        m_path->setText(model.data().settings.codexPath);
        m_codexModel->setText(model.data().settings.codexModel);
    }
    (m_token ? m_token : m_path)->setFocus();
    if (m_token) {
        connect(&m_model, &AppModel::configuredChanged, this, &ProviderConfiguration::showConfigured);
        showConfigured();
    }
    SheetParts::fitHeight(this);
}

ProviderConfiguration::~ProviderConfiguration()
{
    wipeToken();
}

void ProviderConfiguration::addTitle()
{
    m_column->addWidget(SheetParts::title(QStringLiteral("配置 ") + m_service.rawValue(), this));
}

void ProviderConfiguration::addCodexBlock()
{
    m_column->addWidget(
        SheetParts::note(QStringLiteral("使用本机上已登录的 Codex CLI。默认自动检测，也可以手动选择 "
                                        "CLI 文件。未选择工作文件夹时，会为任务创建独立目录。"),
            Theme::secondary(), this));

    auto *row = new QHBoxLayout;
    m_path = field(QStringLiteral("CLI 路径（留空为自动检测）"), this);
    row->addWidget(m_path, 1);
    QPushButton *choose = SheetParts::button(QStringLiteral("选择…"), this);
    connect(choose, &QPushButton::clicked, this, &ProviderConfiguration::choosePath);
    row->addWidget(choose, 0, Qt::AlignVCenter);
    m_column->addLayout(row);

    m_codexModel = field(QStringLiteral("自定义模型 ID（可选）"), this);
    m_column->addWidget(m_codexModel);
}

void ProviderConfiguration::addCredentialBlock()
{
    const CredentialTexts texts = credentialTexts(m_service);
    m_column->addWidget(SheetParts::note(texts.description, Theme::secondary(), this));

    // Our own fixed text and address; the label never shows anything else.
    auto *link = new QLabel(this);
    link->setTextFormat(Qt::RichText);
    link->setText(QStringLiteral("<a href=\"%1\" style=\"color:%2;text-decoration:none\">%3</a>")
                      .arg(texts.page.toString(QUrl::FullyEncoded).toHtmlEscaped(), Theme::cyan().name(),
                          texts.link.toHtmlEscaped()));
    link->setAccessibleName(texts.link);
    link->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
    link->setCursor(Qt::PointingHandCursor);
    connect(
        link, &QLabel::linkActivated, this, [](const QString &url) { QDesktopServices::openUrl(QUrl(url)); });
    m_column->addWidget(link, 0, Qt::AlignLeft);

    m_token = field(texts.placeholder, this);
    m_token->setEchoMode(QLineEdit::Password);
    // Keep the typed secret out of input-method history and predictions.
    m_token->setInputMethodHints(Qt::ImhHiddenText | Qt::ImhSensitiveData | Qt::ImhNoPredictiveText);
    m_column->addWidget(m_token);

    m_remove = SheetParts::button(QStringLiteral("移除已保存的凭据"), this);
    QPalette palette = m_remove->palette();
    palette.setColor(QPalette::ButtonText, Theme::error());
    m_remove->setPalette(palette);
    connect(m_remove, &QPushButton::clicked, this, &ProviderConfiguration::removeCredential);
    m_column->addWidget(m_remove, 0, Qt::AlignLeft);
}

void ProviderConfiguration::addIssueLine()
{
    m_issue = SheetParts::note(QString(), Theme::error(), this);
    m_issue->setObjectName(QStringLiteral("issue"));
    m_issue->hide();
    Announcement::markAlert(m_issue);
    m_column->addWidget(m_issue);
}

void ProviderConfiguration::addButtons()
{
    auto *row = new QHBoxLayout;
    row->addStretch(1);
    QPushButton *cancel = SheetParts::button(QStringLiteral("取消"), this);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    row->addWidget(cancel);
    m_save = SheetParts::button(QStringLiteral("保存"), this);
    SheetParts::makeDefault(m_save);
    connect(m_save, &QPushButton::clicked, this, &ProviderConfiguration::save);
    row->addWidget(m_save);
    m_column->addLayout(row);
}

void ProviderConfiguration::save()
{
    try {
        m_model.saveConfiguration(m_service, m_token ? m_token->text() : QString(),
            m_path ? m_path->text() : QString(), m_codexModel ? m_codexModel->text() : QString());
    } catch (const Error &error) {
        setIssue(error.description());
        return;
    }
    accept();
}

void ProviderConfiguration::choosePath()
{
    std::shared_ptr<OpenPanel> panel = m_model.openPanel();
    if (!panel)
        panel = std::make_shared<FileDialogOpenPanel>(this);
    const QList<QUrl> chosen = panel->run({ .title = QStringLiteral("选择 Codex CLI"),
        .prompt = QStringLiteral("选择"),
        .canChooseFiles = true,
        .canChooseDirectories = false,
        .allowsMultipleSelection = false,
        .directory = std::nullopt });
    if (chosen.isEmpty())
        return;
    m_path->setText(chosen.first().toLocalFile());
}

void ProviderConfiguration::removeCredential()
{
    try {
        m_model.clearCredential(m_service);
    } catch (const Error &error) {
        setIssue(error.description());
        return;
    }
    setIssue(QString());
}

void ProviderConfiguration::setIssue(const QString &issue)
{
    const bool changed = issue != m_issue->text();
    m_issue->setText(issue);
    m_issue->setVisible(!issue.isEmpty());
    if (changed)
        Announcement::announce(m_issue);
    SheetParts::fitHeight(this);
}

void ProviderConfiguration::showConfigured()
{
    const bool stored = m_model.configured().contains(m_service);
    const QString placeholder = stored ? storedPlaceholder : credentialTexts(m_service).placeholder;
    m_token->setPlaceholderText(placeholder);
    m_token->setAccessibleName(placeholder);
    m_remove->setVisible(stored);
    SheetParts::fitHeight(this);
}

void ProviderConfiguration::done(int result)
{
    wipeToken();
    QDialog::done(result);
}

void ProviderConfiguration::wipeToken()
{
    if (!m_token || m_token->text().isEmpty())
        return;
    // Take a second reference to the field's buffer, make the field let go of
    // it (setText also drops the undo history), then overwrite the buffer in
    // place: once ours is the only reference, writing does not copy it.
    QString typed = m_token->text();
    m_token->setText(QString());
    if (typed.isDetached())
        std::fill(typed.begin(), typed.end(), QChar(u'\0'));
}
