#pragma once

#include <QAccessibleWidget>
#include <QHash>
#include <QUuid>

class ConversationView;

// Tells assistive technology what the painted conversation shows: a list with
// one item per row (each message, the live reply, the waiting row and the
// problem line of the resume block), then the resume button. Items keep their
// identity while their row exists, so a growing live reply stays one item.
class ConversationAccessible : public QAccessibleWidget
{
public:
    explicit ConversationAccessible(ConversationView *view);
    ~ConversationAccessible() override;

    // Returns the interface for a ConversationView; installed once as a factory.
    static QAccessibleInterface *factory(const QString &className, QObject *object);

    int childCount() const override;
    QAccessibleInterface *child(int index) const override;
    int indexOfChild(const QAccessibleInterface *child) const override;
    QAccessibleInterface *childAt(int x, int y) const override;

    // The item of a row, made on first use; null for the "latest" anchor.
    QAccessibleInterface *rowItem(int row) const;

private:
    ConversationView *view() const;
    // Rows shown as items: all but the anchor and an empty resume row.
    bool isItemRow(int row) const;
    int itemRowCount() const;
    bool hasButton() const;
    void forgetStaleItems() const;

    mutable QHash<QPair<int, QUuid>, QAccessible::Id> m_items;
    mutable quint64 m_generation = 0;
};
