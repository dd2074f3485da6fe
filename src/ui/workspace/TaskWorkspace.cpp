/*
 * Assembles the middle column and keeps its changing parts in step with the model. Selection and
 * data changes choose between the welcome and the conversation; storage and notice changes update
 * the two warning lines. In the other direction, a chosen quick action is added to the model's
 * input, and the notice button opens a configuration sheet. Child widgets are owned through Qt
 * parents, while the model is a reference that must outlive this view.
 */
#include "ui/workspace/TaskWorkspace.h"

#include "model/AppModel.h"
#include "store/AppResources.h"
#include "ui/composer/Composer.h"
#include "ui/conversation/ConversationView.h"
#include "ui/style/AccessibilityHidden.h"
#include "ui/style/Theme.h"
#include "ui/workspace/IssueLine.h"
#include "ui/workspace/QuickAction.h"
#include "ui/workspace/FirstRunCard.h"
#include "ui/workspace/WelcomeView.h"
#include "ui/workspace/WorkspaceHeader.h"

#include <QPainter>
#include <QVBoxLayout>

namespace {

// The separator under the header: the stroke colour at 0.75.
class HeaderSeparator : public QWidget
{
public:
    explicit HeaderSeparator(QWidget *parent) : QWidget(parent)
    {
        setFixedHeight(1);
        AccessibilityHidden::apply(this);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setOpacity(0.75);
        // Painted partly transparent, so the workspace background shows through the line.
        painter.fillRect(rect(), Theme::stroke());
    }
};

} // namespace

TaskWorkspace::Resources TaskWorkspace::Resources::bundled()
{
    return { TaskSkill::catalog(), TaskWorkspace::mascot() };
}

const std::optional<QImage> &TaskWorkspace::mascot()
{
    // The result is kept even when it is empty, so a missing or undecodable image is not tried
    // again in this process.
    static const std::optional<QImage> image = []() -> std::optional<QImage> {
        const std::optional<QString> path
            = AppResources::resource(QStringLiteral("Mascot"), QStringLiteral("png"));
        if (!path)
            return std::nullopt;
        QImage decoded(*path);
        if (decoded.isNull())
            return std::nullopt;
        return decoded;
    }();
    return image;
}

// The bundled resources are a temporary that lasts until the delegated constructor returns, so
// nothing built there may hold a reference to them.
TaskWorkspace::TaskWorkspace(AppModel &model, QWidget *parent)
    : TaskWorkspace(model, Resources::bundled(), parent)
{ }

TaskWorkspace::TaskWorkspace(AppModel &model, const Resources &resources, QWidget *parent)
    : QWidget(parent), m_model(model)
{
    // Qt no longer clears the background first, so paintEvent must cover the whole widget with
    // opaque colour.
    setAttribute(Qt::WA_OpaquePaintEvent);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    m_header = new WorkspaceHeader(model, this);
    column->addWidget(m_header);
    column->addWidget(new HeaderSeparator(this));

    m_welcome = new WelcomeView(resources.catalog, resources.mascot, this);
    m_welcome->setFirstRunCard(new FirstRunCard(m_model, m_welcome));
    connect(m_welcome, &WelcomeView::quickActionChosen, this, &TaskWorkspace::addPrompt);
    // The welcome and the conversation have the same stretch and are never shown together, so
    // whichever is visible takes the height the other rows leave.
    column->addWidget(m_welcome, 1);
    m_conversation = new ConversationView(model, resources.catalog, this);
    column->addWidget(m_conversation, 1);

    m_storageLine = new IssueLine(this);
    column->addWidget(m_storageLine);
    m_noticeLine = new IssueLine(this);
    column->addWidget(m_noticeLine);
    connect(m_noticeLine, &IssueLine::actionClicked, this, [this] {
        // The notice is read at the time of the click, not when the button appeared. If it has
        // gone or no longer names a credential problem, the click does nothing.
        if (const auto service = AppModel::credentialProblemOf(m_model.notice().value_or(QString())))
            m_model.setSheet(AppModel::Sheet::configure(*service));
    });

    auto *composerRow = new QVBoxLayout;
    composerRow->setContentsMargins(21, 12, 21, 21);
    m_composer = new Composer(model, this);
    composerRow->addWidget(m_composer);
    column->addLayout(composerRow);

    connect(&m_model, &AppModel::selectionChanged, this, &TaskWorkspace::showMainArea);
    connect(&m_model, &AppModel::dataChanged, this, &TaskWorkspace::showMainArea);
    connect(&m_model, &AppModel::storageIssueChanged, this, &TaskWorkspace::showIssues);
    connect(&m_model, &AppModel::noticeChanged, this, &TaskWorkspace::showIssues);
    // The signals report later changes only, so the starting state is set by hand.
    showMainArea();
    showIssues();
}

TaskWorkspace::~TaskWorkspace() = default;

void TaskWorkspace::showMainArea()
{
    // Decided by the task, not the selection: a selection whose task is gone shows the welcome.
    const bool hasTask = m_model.task().has_value();
    m_welcome->setVisible(!hasTask);
    m_conversation->setVisible(hasTask);
}

void TaskWorkspace::showIssues()
{
    const std::optional<QString> &storage = m_model.storageIssue();
    // The line is made visible before its text is set, so a new issue is announced on a line
    // already shown. A cleared issue empties the text, which lets the same message count as new,
    // and be announced, when it returns.
    m_storageLine->setVisible(storage.has_value());
    m_storageLine->setText(storage.value_or(QString()));
    const std::optional<QString> &notice = m_model.notice();
    m_noticeLine->setVisible(notice.has_value());
    m_noticeLine->setText(notice.value_or(QString()));
    // An absent notice is checked as an empty string. When no service is found, the empty title
    // hides the button.
    const bool mendable = AppModel::credentialProblemOf(notice.value_or(QString())).has_value();
    m_noticeLine->setAction(mendable ? QStringLiteral("打开配置") : QString());
}

void TaskWorkspace::addPrompt(const QString &prompt)
{
    // The prompt is added to the current draft and does not replace it; the editor then gets focus
    // so the user can go on typing.
    m_model.setInput(QuickAction::appended(m_model.input(), prompt));
    m_composer->focusEditor();
}

void TaskWorkspace::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), Theme::background(QRectF(rect())));
}
