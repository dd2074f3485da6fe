/*
 * Shows the model's work folder on a button and opens a menu that changes it. Menu entries only
 * call the model; the button follows when a model signal runs refresh(), which reads the folder
 * back. The menu is built anew for each opening, so its entries and their enabled states are those
 * of that moment.
 */
#include "ui/composer/FolderMenu.h"

#include "model/AppModel.h"
#include "platform/FileViewer.h"
#include "ui/style/LiteralText.h"
#include "ui/style/PlainToolTip.h"
#include "ui/style/Theme.h"

#include <QMenu>

namespace {
// Trailing slashes go, so that the last component is never empty because of them: "/home/work//"
// becomes "/home/work". The size check leaves a lone "/" as it is.
QString displayPath(const QUrl &folder)
{
    QString path = folder.isLocalFile() ? folder.toLocalFile() : folder.toDisplayString();
    while (path.size() > 1 && path.endsWith(QLatin1Char('/')))
        path.chop(1);
    return path;
}
} // namespace

FolderMenu::FolderMenu(AppModel &model, QWidget *parent) : SurfaceStyle(Kind::plain, parent), m_model(model)
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setMaximumWidth(maximumWidth);
    // Reached by Tab only, so a click does not take the focus from the editor.
    setFocusPolicy(Qt::TabFocus);
    connect(this, &QAbstractButton::clicked, this, &FolderMenu::showMenu);
    for (auto signal :
        { &AppModel::selectionChanged, &AppModel::dataChanged, &AppModel::defaultFolderChanged })
        connect(&m_model, signal, this, &FolderMenu::refresh);
    refresh();
}

// For "/home/work" the last slash is at 5, so the name starts at 6: "work". Without a slash
// lastIndexOf() gives -1, and the whole text is the name.
QString FolderMenu::folderName(const QUrl &folder)
{
    const QString path = displayPath(folder);
    return path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
}

// The Fixed policy makes this hint the actual width: a natural 240 becomes 185, while 120 stays
// 120.
QSize FolderMenu::sizeHint() const
{
    const QSize natural = SurfaceStyle::sizeHint();
    return { qMin(natural.width(), maximumWidth), natural.height() };
}

void FolderMenu::refresh()
{
    const std::optional<QUrl> folder = m_model.folder();
    Label label;
    label.symbol = QStringLiteral("folder");
    label.symbolSize = 12;
    label.text = folder ? folderName(*folder) : QStringLiteral("选择文件夹");
    label.font = Theme::font(12);
    label.spacing = 5;
    label.padding = QMarginsF(6, 6, 6, 6);
    label.leading = true;
    setLabel(label);
    // Qt reads an ampersand in a button's or action's text as a mnemonic mark, and folder names
    // may contain one; hence the detour through LiteralText.
    setText(LiteralText::forButton(label.text));
    setToolTip(folder ? PlainToolTip::from(displayPath(*folder)) : QStringLiteral("选择本地工作文件夹"));
}

QMenu *FolderMenu::makeMenu(QWidget *parent)
{
    const bool busy = m_model.selection() && m_model.isRunning(*m_model.selection());
    auto *menu = new QMenu(parent);
    QAction *choose = menu->addAction(QStringLiteral("选择文件夹…"));
    choose->setEnabled(!busy);
    connect(choose, &QAction::triggered, this, [this] { m_model.chooseFolder(); });
    for (const QUrl &remembered : m_model.data().folders) {
        QAction *item = menu->addAction(LiteralText::forButton(folderName(remembered)));
        item->setToolTip(PlainToolTip::from(displayPath(remembered)));
        item->setEnabled(!busy);
        // Captures the folder by value, because the entry is triggered long after the loop's
        // reference has ended.
        connect(item, &QAction::triggered, this, [this, remembered] { m_model.setFolder(remembered); });
    }
    if (const std::optional<QUrl> folder = m_model.folder()) {
        menu->addSeparator();
        // Looking is harmless while the task runs.
        QAction *reveal = menu->addAction(QStringLiteral("在文件管理器中显示"));
        connect(reveal, &QAction::triggered, this, [folder] { FileViewer::reveal(*folder); });
        QAction *clear = menu->addAction(QStringLiteral("取消选择"));
        clear->setEnabled(!busy);
        connect(clear, &QAction::triggered, this, [this] { m_model.setFolder(std::nullopt); });
    }
    return menu;
}

// popup() returns at once, so the menu must live on the heap and delete itself on closing;
// otherwise each click would leave another child behind. It opens at the button's bottom left
// corner.
void FolderMenu::showMenu()
{
    QMenu *menu = makeMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(mapToGlobal(QPoint(0, height())));
}
