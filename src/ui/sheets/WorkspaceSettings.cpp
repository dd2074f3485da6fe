/*
 * Fills one dialog with one of two bodies, a list of work folders or a note above the proxy block,
 * chosen once in the constructor from the sheet's kind. For the folder list, model signals lead to
 * showFolders, which throws the rows away and builds them anew, then locks them if needed, sets
 * the Tab order and fits the height. A click on a row writes the folder to the model and closes
 * the dialog. Members of the body that was not chosen stay null, so code shared by both has to
 * check them.
 */
#include "ui/sheets/WorkspaceSettings.h"

#include "ui/sheets/ProxySettingsBlock.h"
#include "ui/sheets/SheetParts.h"
#include "ui/style/LiteralText.h"
#include "ui/style/PlainToolTip.h"
#include "ui/style/ScrollIndicator.h"
#include "ui/style/SurfaceStyle.h"
#include "ui/style/SymbolView.h"
#include "ui/style/Theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

namespace {
// The path without the slash that marks a folder location.
QString folderPath(const QUrl &folder)
{
    QString path = folder.isLocalFile() ? folder.toLocalFile() : folder.toString();
    while (path.size() > 1 && path.endsWith(QLatin1Char('/')))
        path.chop(1);
    return path;
}

QString lastComponent(const QString &path)
{
    // With "/home/a" the last slash is at 5 and mid(6) gives "a". Without a slash lastIndexOf is
    // -1, so mid(0) keeps the whole text; for "/" the name is empty and the path itself is
    // returned.
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    const QString name = path.mid(slash + 1);
    return name.isEmpty() ? path : name;
}
} // namespace

WorkspaceSettings::WorkspaceSettings(AppModel &model, const AppModel::Sheet &sheet, QWidget *parent)
    : QDialog(parent), m_model(model), m_sheet(sheet)
{
    const bool workspaces = sheet.kind() == AppModel::Sheet::Kind::workspaces;
    const QString title = workspaces ? QStringLiteral("工作空间") : QStringLiteral("设置");
    setWindowTitle(title);
    m_column = SheetParts::column(this, sheetWidth, 24, 15);
    m_column->addWidget(SheetParts::title(title, this));
    if (workspaces)
        addWorkspaceItems();
    else
        addSettingsItems();
    addButtons();
    // showFolders already ran inside addWorkspaceItems, but orderTabs returned at once there
    // because m_done did not exist yet.
    if (workspaces)
        orderTabs();
    SheetParts::fitHeight(this);
}

WorkspaceSettings::~WorkspaceSettings() = default;

void WorkspaceSettings::addWorkspaceItems()
{
    m_empty = SheetParts::note(QStringLiteral("还没有选过工作文件夹。"), Theme::secondary(), this);
    m_column->addWidget(m_empty);

    m_scroll = new QScrollArea(this);
    m_scroll->setFrameShape(QFrame::NoFrame);
    // The list takes the viewport's width, so its rows stretch with the sheet and only vertical
    // scrolling is needed.
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_scroll->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // The rows take the focus; the list itself is no extra Tab stop.
    m_scroll->setFocusPolicy(Qt::NoFocus);
    m_scroll->viewport()->setAutoFillBackground(false);
    ScrollIndicator::apply(m_scroll);
    m_list = new QWidget(m_scroll);
    m_list->setAutoFillBackground(false);
    m_rows = new QVBoxLayout(m_list);
    m_rows->setContentsMargins(0, 0, 0, 0);
    m_rows->setSpacing(9);
    m_scroll->setWidget(m_list);
    m_column->addWidget(m_scroll);

    m_choose = SheetParts::button(QStringLiteral("选择文件夹…"), this);
    connect(m_choose, &QPushButton::clicked, &m_model, &AppModel::chooseFolder);
    m_column->addWidget(m_choose, 0, Qt::AlignLeft);

    m_column->addWidget(SheetParts::note(QStringLiteral("Codex 会在所选目录工作。为 DeepSeek 或 WorkBuddy "
                                                        "提供资料时，可在输入框内添加参考文件。"),
        Theme::secondary(), this));

    // The list and its check mark follow the folders, the selection and the
    // selected task's folder; the locks follow the runs.
    for (auto signal :
        { &AppModel::dataChanged, &AppModel::selectionChanged, &AppModel::defaultFolderChanged })
        connect(&m_model, signal, this, &WorkspaceSettings::showFolders);
    connect(&m_model, &AppModel::runsChanged, this, &WorkspaceSettings::showBusy);
    // Runs last, since it touches m_empty, m_scroll, m_rows and m_choose, which have to exist by
    // then.
    showFolders();
}

void WorkspaceSettings::addSettingsItems()
{
    m_column->addWidget(
        SheetParts::note(QStringLiteral("任务历史保存在本机。DeepSeek 和 WorkBuddy 凭据保存在系统密钥环。"),
            Theme::secondary(), this));
    m_proxy = new ProxySettingsBlock(m_model, this);
    connect(m_proxy, &ProxySettingsBlock::resized, this, [this] { SheetParts::fitHeight(this); });
    m_column->addWidget(m_proxy);
}

void WorkspaceSettings::addButtons()
{
    auto *row = new QHBoxLayout;
    row->addStretch(1);
    m_done = SheetParts::button(QStringLiteral("完成"), this);
    SheetParts::makeDefault(m_done);
    // The proxy is saved on the way out; a refusal keeps the sheet open.
    connect(m_done, &QPushButton::clicked, this, [this] {
        // Only the settings section has a proxy block; the folder list closes straight away.
        if (!m_proxy || m_proxy->save())
            accept();
    });
    row->addWidget(m_done);
    m_column->addLayout(row);
}

void WorkspaceSettings::showFolders()
{
    const QList<QUrl> &folders = m_model.data().folders;
    const std::optional<QUrl> current = m_model.folder();
    // Later, not now: the row being clicked may be what changed the model.
    while (QLayoutItem *item = m_rows->takeAt(0)) {
        // The stretch at the end comes out of the layout too but has no widget; its item is freed
        // like the others, since takeAt hands over ownership.
        if (QWidget *row = item->widget()) {
            row->hide();
            row->deleteLater();
        }
        delete item;
    }
    for (const QUrl &folder : folders) {
        QWidget *row = makeFolderRow(folder, current && *current == folder);
        m_rows->addWidget(row);
        row->show(); // now, not when the layout gets round to it
    }
    // Takes up spare height below the rows, so they stay packed at the top.
    m_rows->addStretch(1);
    m_empty->setVisible(folders.isEmpty());

    // As tall as the rows, up to the limit; beyond it the list scrolls.
    m_list->adjustSize();
    // Rows adding up to 90 give a list 90 high, rows adding up to 400 give 220.
    const int rowsHeight = folders.isEmpty() ? 0 : m_rows->sizeHint().height();
    m_scroll->setFixedHeight(std::min(rowsHeight, listHeightLimit));
    // New rows start enabled, so the lock has to be put on them again after each rebuild.
    showBusy();
    orderTabs();
    SheetParts::fitHeight(this);
}

void WorkspaceSettings::orderTabs()
{
    // The rows are made after the buttons (and again on every change); Tab
    // still follows the screen: the rows, then "选择文件夹…", then "完成".
    if (!m_done)
        return;
    QList<QWidget *> order;
    for (int i = 0; i < m_rows->count(); ++i) {
        if (QWidget *row = m_rows->itemAt(i)->widget())
            order.append(row);
    }
    order << m_choose << m_done;
    // Links neighbours pairwise: two rows give first to second, second to m_choose, m_choose to
    // m_done.
    for (qsizetype i = 1; i < order.size(); ++i)
        setTabOrder(order[i - 1], order[i]);
}

QWidget *WorkspaceSettings::makeFolderRow(const QUrl &folder, bool current)
{
    const QString path = folderPath(folder);
    auto *row = new SurfaceStyle(SurfaceStyle::Kind::plain, m_list);
    row->setText(LiteralText::forButton(lastComponent(path)));
    row->setAccessibleName(lastComponent(path));
    row->setToolTip(PlainToolTip::from(path));
    row->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    row->setAccessibleValue(current ? QStringLiteral("已选择") : QString());

    auto *content = new QHBoxLayout(row);
    content->setContentsMargins(8, 8, 8, 8);
    content->setSpacing(6);
    content->addWidget(new SymbolView(QStringLiteral("folder"), 13, row), 0, Qt::AlignVCenter);
    auto *name = new QLabel(lastComponent(path), row);
    name->setTextFormat(Qt::PlainText);
    // Lets clicks on the name reach the row button underneath.
    name->setAttribute(Qt::WA_TransparentForMouseEvents);
    // A long name is cut at the sheet's edge; the tooltip holds the whole path.
    name->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    content->addWidget(name, 1, Qt::AlignVCenter);
    if (current) {
        auto *check = new SymbolView(QStringLiteral("checkmark"), 13, row);
        check->setObjectName(QStringLiteral("checkmark"));
        content->addWidget(check, 0, Qt::AlignVCenter);
    }
    // The folder is captured by value, because the row may outlive the list entry it was made
    // from. If setFolder triggers showFolders, this row is only hidden and deleted later, so
    // accept() still runs in a live handler.
    connect(row, &QAbstractButton::clicked, this, [this, folder] {
        m_model.setFolder(folder);
        accept();
    });
    return row;
}

void WorkspaceSettings::showBusy()
{
    const bool busy = selectedTaskIsRunning();
    for (int i = 0; i < m_rows->count(); ++i) {
        if (QWidget *row = m_rows->itemAt(i)->widget())
            row->setEnabled(!busy);
    }
    m_choose->setEnabled(!busy);
}

bool WorkspaceSettings::selectedTaskIsRunning() const
{
    // With no task selected nothing counts as running, and the folders stay open to change.
    const std::optional<QUuid> &selection = m_model.selection();
    return selection && m_model.isRunning(*selection);
}
