/*
 * Builds the sidebar column and ties it to the application model in both directions. Clicks on
 * tasks and typed search text go to the model, and its change signals come back to update the
 * search field, the section title and the list selection. While search is visible its field takes
 * the place of the search entry, and the widget that had the focus before is remembered so that it
 * can get it back. Deleting a task goes from the row's menu through a confirmation, one at a time,
 * and reaches the model only once that is answered.
 */
#include "ui/sidebar/TaskSidebar.h"

#include "model/AppModel.h"
#include "ui/export/TaskExporter.h"
#include "ui/sidebar/SidebarEntry.h"
#include "ui/sidebar/SidebarModelConfiguration.h"
#include "ui/sidebar/TaskListModel.h"
#include "ui/sidebar/TaskListView.h"
#include "ui/sidebar/VelkinMark.h"
#include "ui/style/ColumnLine.h"
#include "ui/style/DialogFocus.h"
#include "ui/style/SurfaceStyle.h"
#include "ui/style/SymbolButton.h"
#include "ui/style/SymbolView.h"
#include "ui/style/Symbols.h"
#include "ui/style/Theme.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QApplication>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QVBoxLayout>

namespace {
QLabel *makeLabel(const QString &text, const QFont &font, const QColor &colour, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setFont(font);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, colour);
    label->setPalette(palette);
    return label;
}

// The returned layout has no parent yet. The caller has to add it to another layout, which then
// owns it.
QLayout *padded(QWidget *widget, const QMargins &margins)
{
    auto *box = new QVBoxLayout;
    box->setContentsMargins(margins);
    box->addWidget(widget);
    return box;
}

// The rounded field background behind the search row.
class SearchFieldFrame : public QWidget
{
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        path.addRoundedRect(QRectF(rect()), 8, 8);
        painter.fillPath(path, Theme::control());
    }
};
} // namespace

TaskSidebar::TaskSidebar(AppModel &model, QWidget *parent) : QWidget(parent), m_model(model)
{
    // Promises Qt that paintEvent() covers the whole widget, so the background is not erased
    // first. An area left unfilled there would show stale pixels.
    setAttribute(Qt::WA_OpaquePaintEvent);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, Theme::panel());
    palette.setColor(QPalette::WindowText, Theme::label());
    setPalette(palette);

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(makeHeader());

    // New task: the one accent button of the column.
    m_newTask = new SurfaceStyle(SurfaceStyle::Kind::accent, this);
    SurfaceStyle::Label newTaskLabel;
    newTaskLabel.symbol = QStringLiteral("plus");
    newTaskLabel.symbolSize = 16;
    newTaskLabel.text = QStringLiteral("新建任务");
    newTaskLabel.font = Theme::font(15, QFont::DemiBold);
    newTaskLabel.spacing = 10;
    newTaskLabel.padding = QMarginsF(15, 0, 15, 0);
    newTaskLabel.leading = true;
    m_newTask->setLabel(newTaskLabel);
    m_newTask->setText(newTaskLabel.text);
    m_newTask->setAccessibleName(newTaskLabel.text);
    m_newTask->setFixedHeight(43);
    m_newTask->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    connect(m_newTask, &QAbstractButton::clicked, this, &TaskSidebar::showNewTask);
    auto *newTaskRow = new QHBoxLayout;
    newTaskRow->setContentsMargins(15, 0, 15, 12);
    newTaskRow->addWidget(m_newTask);
    column->addLayout(newTaskRow);

    // Tools: search, work folders, model configuration.
    auto *tools = new QVBoxLayout;
    tools->setContentsMargins(15, 0, 15, 0);
    tools->setSpacing(4);
    m_searchEntry = new SidebarEntry(QStringLiteral("搜索任务"), QStringLiteral("magnifyingglass"), this);
    // Only the model's flag is set here. updateSearch() swaps the entry for the field and moves
    // the focus once searchVisibleChanged arrives.
    connect(m_searchEntry, &QAbstractButton::clicked, this, [this] { m_model.setSearchVisible(true); });
    tools->addWidget(m_searchEntry);
    m_searchField = makeSearchField();
    tools->addWidget(m_searchField);
    m_workspaces = new SidebarEntry(QStringLiteral("工作空间"), QStringLiteral("square.3.layers.3d"), this);
    connect(m_workspaces, &QAbstractButton::clicked, this,
        [this] { m_model.setSheet(AppModel::Sheet::workspaces()); });
    tools->addWidget(m_workspaces);
    m_modelConfigurationEntry
        = new SidebarEntry(QStringLiteral("模型配置"), QStringLiteral("slider.horizontal.3"), this);
    m_modelConfigurationEntry->setAccessory(QStringLiteral("chevron.right"));
    m_modelConfigurationEntry->setAccessibleValue(QStringLiteral("已收起"));
    connect(
        m_modelConfigurationEntry, &QAbstractButton::clicked, this, &TaskSidebar::toggleModelConfiguration);
    tools->addWidget(m_modelConfigurationEntry);
    m_modelConfigurationArea = new QWidget(this);
    auto *modelArea = new QVBoxLayout(m_modelConfigurationArea);
    modelArea->setContentsMargins(0, 0, 0, 3);
    modelArea->setSpacing(0);
    modelArea->addWidget(new SidebarModelConfiguration(m_model, m_modelConfigurationArea));
    // Starts collapsed, in step with m_showsModelConfiguration and the chevron and accessible
    // value set above.
    m_modelConfigurationArea->hide();
    tools->addWidget(m_modelConfigurationArea);
    column->addLayout(tools);

    // The text stays empty until updateSection() runs at the end of the constructor.
    m_sectionTitle = makeLabel(QString(), Theme::font(12, QFont::Medium), Theme::secondary(), this);
    column->addLayout(padded(m_sectionTitle, QMargins(23, 25, 23, 9)));

    // In a box of its own, so that hiding it also hides its padding.
    m_emptyBox = new QWidget(this);
    m_emptyText = makeLabel(QString(), Theme::font(12), Theme::secondary(), m_emptyBox);
    auto *emptyLayout = new QVBoxLayout(m_emptyBox);
    // 15 is the side inset used throughout the column and 9 equals SidebarRowPainter::padding,
    // which puts the text 24 pixels in from both sides.
    emptyLayout->setContentsMargins(15 + 9, 10, 15 + 9, 10);
    emptyLayout->addWidget(m_emptyText);
    column->addWidget(m_emptyBox);

    // Must be created before the queryChanged connection below. Slots run in the order they were
    // connected, so the rows are already reloaded when updateSection() counts them.
    m_listModel = new TaskListModel(m_model, this);
    m_list = new TaskListView(this);
    m_list->setModel(m_listModel);
    m_list->setAccessibleName(QStringLiteral("任务"));
    // Return and Space arrive here as well, since the list emits clicked() for them.
    connect(m_list, &QAbstractItemView::clicked, this, [this](const QModelIndex &index) {
        m_model.setSelection(m_listModel->idAt(index.row()));
        m_model.setNotice(std::nullopt);
    });
    connect(m_list, &QWidget::customContextMenuRequested, this, &TaskSidebar::showTaskMenu);
    // The stretch gives the list all spare height and so keeps the settings entry at the bottom.
    column->addWidget(m_list, 1);

    column->addWidget(new ColumnLine(Qt::Horizontal, this));
    m_settings = new SidebarEntry(QStringLiteral("设置"), QStringLiteral("gearshape"), this);
    connect(m_settings, &QAbstractButton::clicked, this,
        [this] { m_model.setSheet(AppModel::Sheet::settings()); });
    auto *settingsRow = new QHBoxLayout;
    settingsRow->setContentsMargins(15, 11, 15, 11);
    settingsRow->addWidget(m_settings);
    column->addLayout(settingsRow);

    // A change while running moves the focus into the field. The constructor's own call passes
    // false, so creating the sidebar takes no focus.
    connect(&m_model, &AppModel::searchVisibleChanged, this, [this] { updateSearch(true); });
    // Typed text comes back here as the same query. Setting it again would throw the cursor to the
    // end of the line, hence the comparison. The handler matters for queries changed elsewhere,
    // such as by closeSearch().
    connect(&m_model, &AppModel::queryChanged, this, [this] {
        if (m_searchEdit->text() != m_model.query())
            m_searchEdit->setText(m_model.query());
        updateSection();
    });
    // The list model changes its number of rows only in a reset, so this signal is enough to keep
    // the empty message right.
    connect(m_listModel, &QAbstractItemModel::modelReset, this, &TaskSidebar::updateSection);
    // The open task is the list's selection for assistive technologies.
    connect(&m_model, &AppModel::selectionChanged, this, &TaskSidebar::updateListSelection);
    // A reset also empties the selection model, so the open task has to be selected again.
    connect(m_listModel, &QAbstractItemModel::modelReset, this, &TaskSidebar::updateListSelection);
    updateListSelection();
    updateSearch(false);
    updateSection();
}

// Qt would drop this connection only in the QObject destructor, after m_focusBeforeSearch and the
// other members are gone. The lambda that uses them has to be cut off here.
TaskSidebar::~TaskSidebar()
{
    // The focus moves while the children go; by then this is no sidebar.
    disconnect(m_focusWatch);
}

QWidget *TaskSidebar::makeHeader()
{
    auto *header = new QWidget(this);
    auto *row = new QHBoxLayout(header);
    row->setContentsMargins(22, 22, 22, 24);
    row->setSpacing(11);
    row->addWidget(new VelkinMark(header), 0, Qt::AlignVCenter);
    auto *name = makeLabel(QStringLiteral("维尔金"), Theme::font(22, QFont::Bold), Theme::label(), header);
    row->addWidget(name, 0, Qt::AlignVCenter);
    row->addStretch(1);
    return header;
}

// Also sets m_searchEdit, m_closeSearch and m_focusWatch. The caller must store the returned frame
// in m_searchField, which the focus lambda reads.
QWidget *TaskSidebar::makeSearchField()
{
    auto *field = new SearchFieldFrame(this);
    auto *row = new QHBoxLayout(field);
    row->setContentsMargins(9, 9, 9, 9);
    row->setSpacing(8);
    auto *glass = new SymbolView(QStringLiteral("magnifyingglass"), 13, field);
    glass->setColour(Theme::secondary());
    row->addWidget(glass);

    m_searchEdit = new QLineEdit(field);
    m_searchEdit->setFrame(false);
    m_searchEdit->setPlaceholderText(QStringLiteral("搜索任务"));
    m_searchEdit->setAccessibleName(QStringLiteral("搜索任务"));
    m_searchEdit->setFont(Theme::font(13));
    m_searchEdit->setAttribute(Qt::WA_MacShowFocusRect, false);
    QPalette palette = m_searchEdit->palette();
    palette.setColor(QPalette::Base, Qt::transparent);
    palette.setColor(QPalette::Text, Theme::label());
    palette.setColor(QPalette::PlaceholderText, Theme::secondary());
    m_searchEdit->setPalette(palette);
    // Lets eventFilter() see Escape, Down and Return before the line edit does.
    m_searchEdit->installEventFilter(this);
    // A widget is remembered only if it lies outside the field, so going from the close button
    // back to the text keeps the earlier one. The same holds when no widget had the focus before.
    m_focusWatch = connect(qApp, &QApplication::focusChanged, this, [this](QWidget *old, QWidget *now) {
        if (now == m_searchEdit && old && !m_searchField->isAncestorOf(old))
            m_focusBeforeSearch = old;
    });
    // textEdited is emitted for typing but not for setText(), so the queryChanged handler cannot
    // set off a loop.
    connect(
        m_searchEdit, &QLineEdit::textEdited, this, [this](const QString &text) { m_model.setQuery(text); });
    row->addWidget(m_searchEdit, 1);

    m_closeSearch = new SymbolButton(QStringLiteral("xmark.circle.fill"), 13, Theme::secondary(), field);
    m_closeSearch->setAccessibleName(QStringLiteral("关闭搜索"));
    connect(m_closeSearch, &QAbstractButton::clicked, this, &TaskSidebar::closeSearch);
    row->addWidget(m_closeSearch);
    return field;
}

bool TaskSidebar::eventFilter(QObject *watched, QEvent *event)
{
    // Qt sends ShortcutOverride ahead of KeyPress. Accepting it for Escape keeps a shortcut on
    // that key from taking it, and the KeyPress that follows closes the search.
    if (watched == m_searchEdit
        && (event->type() == QEvent::KeyPress || event->type() == QEvent::ShortcutOverride)) {
        auto *key = static_cast<QKeyEvent *>(event);
        if (key->key() == Qt::Key_Escape && key->modifiers() == Qt::NoModifier) {
            if (event->type() == QEvent::KeyPress)
                closeSearch();
            event->accept();
            return true;
        }
        // Down goes on into the results, as in a list of suggestions.
        if (key->key() == Qt::Key_Down && key->modifiers() == Qt::NoModifier
            && event->type() == QEvent::KeyPress && m_listModel->rowCount() > 0) {
            // Given as a Tab move, so the list handles it like any arrival by keyboard, and its
            // focusInEvent() makes the first row current if none is.
            m_list->setFocus(Qt::TabFocusReason);
            return true;
        }
        // Shift picks the direction, and the keypad flag is let through because the keypad's Enter
        // carries it. Both are masked out before the test: Shift+Return leaves no modifier and
        // steps back, while Ctrl+Return leaves Ctrl and goes on to the line edit. Without an open
        // task there is nothing to step through.
        if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) && event->type() == QEvent::KeyPress
            && (key->modifiers() & ~(Qt::ShiftModifier | Qt::KeypadModifier)) == Qt::NoModifier
            && m_model.selection()) {
            emit findStepRequested(!(key->modifiers() & Qt::ShiftModifier));
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void TaskSidebar::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), Theme::panel());
}

void TaskSidebar::closeSearch()
{
    // Hiding leads to updateSearch(), which gives the focus back. The cleared query then returns
    // through queryChanged, which empties the line edit and resets the section title.
    m_model.setSearchVisible(false);
    m_model.setQuery(QString());
}

void TaskSidebar::showNewTask()
{
    // Nothing is created at this point: a new task begins as the state with no task selected.
    m_model.setSelection(std::nullopt);
    m_model.setNotice(std::nullopt);
}

void TaskSidebar::toggleModelConfiguration()
{
    // This state lives in the sidebar, not in the application model. Collapsing only hides the
    // area, so the widgets inside it are kept for the next time.
    m_showsModelConfiguration = !m_showsModelConfiguration;
    m_modelConfigurationEntry->setSelected(m_showsModelConfiguration);
    m_modelConfigurationEntry->setAccessory(
        m_showsModelConfiguration ? QStringLiteral("chevron.down") : QStringLiteral("chevron.right"));
    m_modelConfigurationEntry->setAccessibleValue(
        m_showsModelConfiguration ? QStringLiteral("已展开") : QStringLiteral("已收起"));
    m_modelConfigurationArea->setVisible(m_showsModelConfiguration);
}

void TaskSidebar::updateSearch(bool moveFocus)
{
    const bool visible = m_model.searchVisible();
    // Read before anything is hidden, because Qt moves the focus on by itself when the widget
    // holding it disappears.
    QWidget *focused = QApplication::focusWidget();
    // If the person has already moved the focus elsewhere, it stays there.
    if (!visible && focused && m_searchField->isAncestorOf(focused)) {
        // The focus goes back where it was, never nowhere.
        QWidget *back = m_focusBeforeSearch;
        // Used up here, so a later close cannot go back to a widget remembered for this one.
        m_focusBeforeSearch.clear();
        // The widget may have been hidden, disabled or moved to another window since. The QPointer
        // is null if it was deleted. In all these cases the editor is asked to take the focus
        // instead.
        if (back && back->isVisible() && back->isEnabled() && back->window() == window()) {
            back->setFocus(Qt::OtherFocusReason);
        } else {
            m_searchEdit->clearFocus();
            emit focusEditorRequested();
        }
    }
    m_searchEntry->setVisible(!visible);
    m_searchField->setVisible(visible);
    // Covers a query that was set before the sidebar existed. Later changes come in through
    // queryChanged.
    if (visible && m_searchEdit->text() != m_model.query())
        m_searchEdit->setText(m_model.query());
    // Comes after the field is shown, since a hidden widget does not take the focus at once.
    if (visible && moveFocus)
        m_searchEdit->setFocus(Qt::ShortcutFocusReason);
}

void TaskSidebar::updateListSelection()
{
    const std::optional<QUuid> selected = m_model.selection();
    // -1 stands both for no open task and for an open task that the search has filtered out.
    // Either way the list ends up with no selection.
    const int row = selected ? m_listModel->rowOf(*selected) : -1;
    if (row < 0)
        m_list->selectionModel()->clearSelection();
    else
        m_list->selectionModel()->select(m_listModel->index(row), QItemSelectionModel::ClearAndSelect);
}

void TaskSidebar::updateSection()
{
    // The raw text decides: a query of spaces is a search, though it filters nothing.
    const bool searching = !m_model.query().isEmpty();
    m_sectionTitle->setText(searching ? QStringLiteral("搜索结果") : QStringLiteral("最近任务"));
    // Counts the rows after filtering, so a search without matches shows the message too.
    const bool empty = m_listModel->rowCount() == 0;
    m_emptyText->setText(searching ? QStringLiteral("没有匹配的任务") : QStringLiteral("暂无任务"));
    m_emptyBox->setVisible(empty);
}

// The actions hold the task's id, not the task, because the list may change while the menu is
// open.
QMenu *TaskSidebar::makeTaskMenu(const QUuid &taskID, QWidget *parent)
{
    auto *menu = new QMenu(parent);
    QAction *exportTask
        = menu->addAction(Symbols::icon(QStringLiteral("doc.text"), Theme::label()), QStringLiteral("导出…"));
    connect(exportTask, &QAction::triggered, this,
        [this, taskID] { TaskExporter(m_model, window()).exportTask(taskID); });
    QAction *remove = menu->addAction(
        Symbols::icon(QStringLiteral("trash"), Theme::error()), QStringLiteral("删除任务…"));
    // Checked once, when the menu is built. A run that starts or ends while it is open does not
    // change the action.
    remove->setEnabled(!m_model.isRunning(taskID));
    connect(remove, &QAction::triggered, this, [this, taskID] {
        // Looks the task up again for its current title. If it has left the list in the meantime,
        // nothing happens.
        for (const TaskDocument &task : m_model.tasks()) {
            if (task.id == taskID) {
                confirmDeletion(task);
                return;
            }
        }
    });
    return menu;
}

void TaskSidebar::showTaskMenu(const QPoint &position)
{
    // A right click in a gap or in the side padding gives no index and so no menu. The position is
    // in viewport coordinates, which is why the viewport maps it to the screen below.
    const QModelIndex index = m_list->indexAt(position);
    if (!index.isValid())
        return;
    QMenu *menu = makeTaskMenu(m_listModel->idAt(index.row()), this);
    // popup() returns at once, so the menu has to delete itself when it closes. Otherwise closed
    // menus would pile up as children of the sidebar.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(m_list->viewport()->mapToGlobal(position));
}

void TaskSidebar::confirmDeletion(const TaskDocument &task)
{
    // While an alert is open, further requests are dropped and the first one stays in charge.
    if (m_deleteAlert)
        return;
    // The copy is what taskToDelete() reports until the alert is finished.
    m_taskToDelete = task;
    auto *alert = new QMessageBox(window());
    alert->setWindowTitle(QStringLiteral("删除任务？"));
    alert->setText(QStringLiteral("删除任务？"));
    alert->setInformativeText(
        QStringLiteral("「") + task.title + QStringLiteral("」的本机对话记录将被移除。"));
    alert->setIcon(QMessageBox::NoIcon);
    // The title is the person's own text, never markup.
    for (QLabel *label : alert->findChildren<QLabel *>())
        label->setTextFormat(Qt::PlainText);
    QPushButton *cancel = alert->addButton(QStringLiteral("取消"), QMessageBox::RejectRole);
    QPushButton *remove = alert->addButton(QStringLiteral("删除"), QMessageBox::DestructiveRole);
    // Return and Escape both cancel, so deleting takes a deliberate choice of the other button.
    alert->setDefaultButton(cancel);
    alert->setEscapeButton(cancel);
    alert->setWindowModality(Qt::WindowModal);
    // Wide enough that a long title wraps over a few lines, not a narrow column.
    if (auto *grid = qobject_cast<QGridLayout *>(alert->layout()))
        grid->addItem(new QSpacerItem(340, 0, QSizePolicy::Minimum, QSizePolicy::Fixed), grid->rowCount(), 0,
            1, grid->columnCount());
    // Marks the alert as open for the check at the top. It is cleared again in the finished
    // handler.
    m_deleteAlert = alert;
    DialogFocus::returnToParent(alert);
    // The reference may no longer be valid when the answer comes, so the handler keeps its own id.
    const QUuid id = task.id;
    // Closing the alert in any way other than the delete button counts as no. The alert is still
    // emitting this signal, so it is released with deleteLater(). The deletion comes last, when
    // the sidebar's own state is already cleared for whatever the model's signals set off.
    connect(alert, &QMessageBox::finished, this, [this, alert, remove, id] {
        const bool confirmed = alert->clickedButton() == remove;
        m_deleteAlert = nullptr;
        m_taskToDelete.reset();
        alert->deleteLater();
        if (confirmed)
            m_model.deleteTask(id);
    });
    // open() does not wait for the answer. It blocks only this window, and the result arrives
    // through finished.
    alert->open();
}
