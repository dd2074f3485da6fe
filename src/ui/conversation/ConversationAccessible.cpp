/*
 * Presents a painted conversation as an accessible list by creating one small interface per shown
 * row, filed under a key made of the row's kind and message id. Requests by index, point or row
 * number end in rowItem, which drops interfaces whose rows are gone, then reuses or registers one.
 * Child indexes skip the rows that are not items, so counting, fetching and finding an index must
 * apply the same isItemRow test. Content and geometry are read from the view at the time of
 * asking; the list itself holds just the registered ids and the row generation they were last
 * swept at.
 */
#include "ui/conversation/ConversationAccessible.h"

#include "ui/conversation/ConversationView.h"

#include <QPointer>
#include <QPushButton>
#include <QWindow>

namespace {
using RowKind = ConversationView::RowKind;

// Identifies a row apart from its position. Messages share one kind, so they need their id; every
// other kind occurs at most once, so a null id is enough and the live row keeps its key when a
// message is inserted above it.
QPair<int, QUuid> keyOf(const ConversationView &view, int row)
{
    const RowKind kind = view.rowKind(row);
    return { int(kind), kind == RowKind::message ? view.messageID(row) : QUuid() };
}

// One painted row. It finds its row again on every question, starting where
// it last was, and is invalid once the row is gone.
class ConversationRowAccessible : public QAccessibleInterface
{
public:
    ConversationRowAccessible(ConversationView *view, const QPair<int, QUuid> &key, int row)
        : m_view(view), m_key(key), m_hint(row)
    { }

    bool isValid() const override { return row() >= 0; }
    // No QObject stands behind a painted row. indexOfChild relies on this null to tell a row from
    // the button.
    QObject *object() const override { return nullptr; }
    QWindow *window() const override { return m_view ? m_view->window()->windowHandle() : nullptr; }
    QAccessibleInterface *childAt(int, int) const override { return nullptr; }
    QAccessibleInterface *parent() const override
    {
        return m_view ? QAccessible::queryAccessibleInterface(m_view.data()) : nullptr;
    }
    QAccessibleInterface *child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface *) const override { return -1; }

    QString text(QAccessible::Text t) const override
    {
        const int at = row();
        // The row can vanish while a client still holds this item, so it is looked up before the
        // view is touched. A negative result also covers a destroyed view.
        if (at < 0)
            return {};
        const ConversationView::Spoken spoken = m_view->spokenRow(at);
        switch (t) {
        case QAccessible::Name:
            return spoken.name;
        case QAccessible::Value:
            return spoken.text;
        case QAccessible::Description:
            return spoken.detail.isEmpty() ? spoken.text : spoken.text + QLatin1Char('\n') + spoken.detail;
        default:
            return {};
        }
    }
    void setText(QAccessible::Text, const QString &) override { }

    QRect rect() const override
    {
        const int at = row();
        if (at < 0)
            return {};
        const QRect rect = m_view->rowRect(at);
        // rowRect is in viewport coordinates and clients expect screen ones. Moving the corner is
        // enough, since the size stays the same.
        return { m_view->viewport()->mapToGlobal(rect.topLeft()), rect.size() };
    }

    QAccessible::Role role() const override { return QAccessible::ListItem; }

    QAccessible::State state() const override
    {
        QAccessible::State state;
        const int at = row();
        if (at < 0) {
            state.invalid = true;
            return state;
        }
        state.readOnly = true;
        state.invisible = !m_view->isVisible();
        // Rows scrolled out of view stay in the list and can still be read; they are only marked
        // as offscreen.
        state.offscreen = !m_view->rowRect(at).intersects(m_view->viewport()->rect());
        state.busy = m_view->rowKind(at) == RowKind::waiting;
        state.selectableText = m_view->rowKind(at) != RowKind::waiting;
        return state;
    }

    // Tries the remembered position first, then scans for the key. With a hint of 4 and two
    // messages inserted above, row 4 now has another key, the scan finds row 6 and stores it, and
    // the next question is answered at once.
    int row() const
    {
        if (!m_view)
            return -1;
        if (m_hint >= 0 && m_hint < m_view->rowCount() && keyOf(*m_view, m_hint) == m_key)
            return m_hint;
        for (int row = 0; row < m_view->rowCount(); ++row) {
            if (keyOf(*m_view, row) == m_key)
                return m_hint = row;
        }
        return -1;
    }

private:
    QPointer<ConversationView> m_view;
    QPair<int, QUuid> m_key;
    mutable int m_hint;
};
} // namespace

ConversationAccessible::ConversationAccessible(ConversationView *view)
    : QAccessibleWidget(view, QAccessible::List)
{ }

ConversationAccessible::~ConversationAccessible()
{
    // The registered interfaces live in Qt's cache, so they are deleted through their ids, which
    // removes them there too.
    for (const QAccessible::Id id : std::as_const(m_items))
        QAccessible::deleteAccessibleInterface(id);
}

QAccessibleInterface *ConversationAccessible::factory(const QString &, QObject *object)
{
    if (auto *view = qobject_cast<ConversationView *>(object))
        return new ConversationAccessible(view);
    // Null lets Qt go on to its other factories.
    return nullptr;
}

ConversationView *ConversationAccessible::view() const
{
    return static_cast<ConversationView *>(widget());
}

bool ConversationAccessible::isItemRow(int row) const
{
    const RowKind kind = view()->rowKind(row);
    if (kind == RowKind::latest)
        return false;
    // A resume row can exist for its button alone. The button is a child of its own, so the row is
    // an item only when it has a problem line to read.
    return kind != RowKind::resume || view()->problem();
}

int ConversationAccessible::itemRowCount() const
{
    // Only the few rows after the messages can be left out.
    int count = view()->messageCount();
    // Three messages, a waiting row, a resume row with a problem and the anchor give 5. Without a
    // run or problem the same messages give 3, and a shown button becomes child 3.
    for (int row = count; row < view()->rowCount(); ++row)
        count += isItemRow(row) ? 1 : 0;
    return count;
}

bool ConversationAccessible::hasButton() const
{
    // isHidden asks about the button's own flag, so the child count does not change merely because
    // the window is not shown.
    return !view()->resumeButton()->isHidden();
}

int ConversationAccessible::childCount() const
{
    return itemRowCount() + (hasButton() ? 1 : 0);
}

QAccessibleInterface *ConversationAccessible::child(int index) const
{
    if (index < 0)
        return nullptr;
    if (index < view()->messageCount())
        return rowItem(index);
    int item = view()->messageCount();
    // Here item counts the rows that are items while row counts them all. When the loop ends, item
    // equals itemRowCount, which is the button's index.
    for (int row = item; row < view()->rowCount(); ++row) {
        if (!isItemRow(row))
            continue;
        if (item == index)
            return rowItem(row);
        ++item;
    }
    if (index == item && hasButton())
        return QAccessible::queryAccessibleInterface(view()->resumeButton());
    return nullptr;
}

int ConversationAccessible::indexOfChild(const QAccessibleInterface *child) const
{
    if (!child)
        return -1;
    if (child->object() && child->object() == view()->resumeButton())
        return hasButton() ? itemRowCount() : -1;
    const auto *item = dynamic_cast<const ConversationRowAccessible *>(child);
    if (!item)
        return -1;
    const int row = item->row();
    // The parent test turns away an item of another conversation, whose row number could otherwise
    // pass for one of this list.
    if (row < 0 || !isItemRow(row) || item->parent() != this)
        return -1;
    if (row < view()->messageCount())
        return row;
    int index = view()->messageCount();
    for (int other = index; other < row; ++other)
        index += isItemRow(other) ? 1 : 0;
    return index;
}

QAccessibleInterface *ConversationAccessible::childAt(int x, int y) const
{
    const QPoint global(x, y);
    QPushButton *button = view()->resumeButton();
    if (hasButton() && QRect(button->mapToGlobal(QPoint(0, 0)), button->size()).contains(global))
        return QAccessible::queryAccessibleInterface(button);
    const QPoint point = view()->viewport()->mapFromGlobal(global);
    if (!view()->viewport()->rect().contains(point) || view()->rowCount() == 0)
        return nullptr;
    // Rows are in order of y.
    int low = 0;
    int high = view()->rowCount() - 1;
    while (low < high) {
        // Finds the last row that starts at or above the point. The middle is rounded up because
        // with low 2 and high 3 rounding down would give 2 again, and low would never advance.
        const int middle = (low + high + 1) / 2;
        if (view()->rowRect(middle).top() <= point.y())
            low = middle;
        else
            high = middle - 1;
    }
    // The search yields some row for any point, so one that lies beside the column or between two
    // rows still has to be ruled out.
    if (!view()->rowRect(low).contains(point) || !isItemRow(low))
        return nullptr;
    return rowItem(low);
}

QAccessibleInterface *ConversationAccessible::rowItem(int row) const
{
    if (row < 0 || row >= view()->rowCount() || view()->rowKind(row) == RowKind::latest)
        return nullptr;
    // Sweeping here, just before an item may be added, keeps the ids of vanished rows from piling
    // up.
    forgetStaleItems();
    const QPair<int, QUuid> key = keyOf(*view(), row);
    if (const auto found = m_items.constFind(key); found != m_items.cend())
        return QAccessible::accessibleInterface(*found);
    auto *item = new ConversationRowAccessible(view(), key, row);
    m_items.insert(key, QAccessible::registerAccessibleInterface(item));
    return item;
}

void ConversationAccessible::forgetStaleItems() const
{
    // One sweep per generation is enough, as rows come and go only with a new one. An item whose
    // row merely moved survives, because its isValid finds the row again.
    if (m_generation == view()->rowsGeneration())
        return;
    m_generation = view()->rowsGeneration();
    for (auto it = m_items.begin(); it != m_items.end();) {
        if (QAccessible::accessibleInterface(*it)->isValid()) {
            ++it;
            continue;
        }
        QAccessible::deleteAccessibleInterface(*it);
        it = m_items.erase(it);
    }
}
