/*
 * Builds the frameless main window around a single workbench and gives it keyboard commands and
 * edge resizing. The commands are actions that change the model or call into the workbench's
 * composer and conversation. With no system frame to grab, resizing is done here: showing the
 * window puts a filter on its native window, which works out the edges near the pointer, then sets
 * a cursor or hands the drag to the window system.
 */
#include "MainWindow.h"

#include "model/AppModel.h"
#include "ui/composer/Composer.h"
#include "ui/conversation/ConversationView.h"
#include "ui/workspace/TaskWorkspace.h"
#include "ui/workspace/Workbench.h"

#include <QAction>
#include <QCoreApplication>
#include <QMouseEvent>
#include <QVBoxLayout>
#include <QWindow>

namespace {
// How far in from the window's edge a press starts resizing.
constexpr int resizeMargin = 5;
} // namespace

MainWindow::MainWindow(AppModel &model, QWidget *parent)
    : QWidget(parent, Qt::Window | Qt::FramelessWindowHint), m_model(model)
{
    setObjectName(QStringLiteral("main"));
    setWindowTitle(QStringLiteral("维尔金"));
    setMinimumSize(minimumContentSize);
    resize(defaultSize);

    m_workbench = new Workbench(model, this);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_workbench);

    m_newTask = new QAction(QStringLiteral("新建任务"), this);
    m_newTask->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_N));
    connect(m_newTask, &QAction::triggered, this, [this] {
        m_model.setSelection(std::nullopt);
        m_model.setNotice(std::nullopt);
        // Also from the welcome view, where nothing else changes: ready to type.
        m_workbench->workspace()->composer()->focusEditor();
    });
    m_search = new QAction(QStringLiteral("搜索任务"), this);
    m_search->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_F));
    connect(m_search, &QAction::triggered, this, [this] { m_model.setSearchVisible(true); });
    m_settings = new QAction(QStringLiteral("维尔金设置"), this);
    m_settings->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Comma));
    connect(m_settings, &QAction::triggered, this, [this] { m_model.setSheet(AppModel::Sheet::settings()); });
    // F3 and Shift+F3 step through the places the search text is found in the open task.
    auto *findNext = new QAction(QStringLiteral("下一个匹配"), this);
    findNext->setShortcut(QKeySequence(Qt::Key_F3));
    connect(findNext, &QAction::triggered, this,
        [this] { m_workbench->workspace()->conversation()->stepMatch(true); });
    auto *findPrevious = new QAction(QStringLiteral("上一个匹配"), this);
    findPrevious->setShortcut(QKeySequence(Qt::SHIFT | Qt::Key_F3));
    connect(findPrevious, &QAction::triggered, this,
        [this] { m_workbench->workspace()->conversation()->stepMatch(false); });
    m_quit = new QAction(QStringLiteral("退出维尔金"), this);
    m_quit->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
    // Unconditional, unlike closing the window: the application ends its work itself.
    connect(m_quit, &QAction::triggered, this, [] { QCoreApplication::exit(0); });
    // An action's shortcut works only once the action belongs to a widget, hence addAction. The
    // window context lets it fire whichever child has the focus.
    for (QAction *action : { m_newTask, m_search, m_settings, m_quit, findNext, findPrevious }) {
        action->setShortcutContext(Qt::WindowShortcut);
        addAction(action);
    }
}

MainWindow::~MainWindow() = default;

void MainWindow::showEvent(QShowEvent *event)
{
    // The native window exists by the time a show event arrives; in the constructor windowHandle()
    // would still be null. Later shows add no second filter, since Qt moves one already installed.
    QWidget::showEvent(event);
    // Events reach the native window before any child widget: the place to
    // turn presses near the edges into resizes.
    if (QWindow *handle = windowHandle())
        handle->installEventFilter(this);
}

// Tests each side on its own, so a corner gives two edges at once. At a width of 1260, x from 0 to
// 4 is the left edge and 1255 upwards the right. A maximized or full-screen window gives none,
// which turns off both cursor and resize.
Qt::Edges MainWindow::edgesAt(const QPoint &position) const
{
    Qt::Edges edges;
    if (isMaximized() || isFullScreen())
        return edges;
    if (position.x() < resizeMargin)
        edges |= Qt::LeftEdge;
    if (position.x() >= width() - resizeMargin)
        edges |= Qt::RightEdge;
    if (position.y() < resizeMargin)
        edges |= Qt::TopEdge;
    if (position.y() >= height() - resizeMargin)
        edges |= Qt::BottomEdge;
    return edges;
}

bool MainWindow::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != windowHandle())
        return QWidget::eventFilter(watched, event);
    if (event->type() == QEvent::MouseMove) {
        auto *mouse = static_cast<QMouseEvent *>(event);
        // While a button is held a drag may be under way, so the cursor is left alone.
        if (mouse->buttons() == Qt::NoButton) {
            const Qt::Edges edges = edgesAt(mouse->position().toPoint());
            if (edges) {
                const bool diagonal
                    = (edges & (Qt::LeftEdge | Qt::RightEdge)) && (edges & (Qt::TopEdge | Qt::BottomEdge));
                Qt::CursorShape shape
                    = (edges & (Qt::LeftEdge | Qt::RightEdge)) ? Qt::SizeHorCursor : Qt::SizeVerCursor;
                if (diagonal)
                    shape
                        = (edges == (Qt::LeftEdge | Qt::TopEdge) || edges == (Qt::RightEdge | Qt::BottomEdge))
                        ? Qt::SizeFDiagCursor
                        : Qt::SizeBDiagCursor;
                windowHandle()->setCursor(shape);
                // Remembered so that the cursor is reset once, on the first move away from the
                // edge, and not on every move inside.
                m_edgeCursor = true;
            } else if (m_edgeCursor) {
                windowHandle()->unsetCursor();
                m_edgeCursor = false;
            }
        }
    } else if (event->type() == QEvent::MouseButtonPress) {
        auto *mouse = static_cast<QMouseEvent *>(event);
        const Qt::Edges edges = edgesAt(mouse->position().toPoint());
        // Returning true keeps the press from the widget under the edge. If the platform cannot
        // start a resize, the call gives false and the press goes on as an ordinary click.
        if (mouse->button() == Qt::LeftButton && edges && windowHandle()->startSystemResize(edges))
            return true;
    }
    return QWidget::eventFilter(watched, event);
}
