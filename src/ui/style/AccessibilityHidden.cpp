/*
 * Marks widgets with a dynamic property and installs an accessibility factory that looks for it. A
 * marked widget gets an interface with no role, text or children and an invisible state.
 */
#include "ui/style/AccessibilityHidden.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QVariant>
#include <QWidget>

namespace {
const char *const hiddenProperty = "velkinAccessibilityHidden";

class HiddenAccessible : public QAccessibleWidget
{
public:
    explicit HiddenAccessible(QWidget *widget) : QAccessibleWidget(widget, QAccessible::NoRole) { }
    QAccessible::State state() const override
    {
        QAccessible::State state = QAccessibleWidget::state();
        state.invisible = true;
        return state;
    }
    QString text(QAccessible::Text) const override { return {}; }
    int childCount() const override { return 0; }
    QAccessibleInterface *child(int) const override { return nullptr; }
};

QAccessibleInterface *hiddenFactory(const QString &, QObject *object)
{
    auto *widget = qobject_cast<QWidget *>(object);
    if (widget && widget->property(hiddenProperty).toBool())
        return new HiddenAccessible(widget);
    // Null passes the object on to the other factories and Qt's own default.
    return nullptr;
}
} // namespace

void AccessibilityHidden::apply(QWidget *widget)
{
    // The static initialiser installs the factory once per process. Qt caches interfaces, so a
    // widget should be marked before anything asks for its interface.
    static const bool installed = [] {
        QAccessible::installFactory(hiddenFactory);
        return true;
    }();
    Q_UNUSED(installed);
    widget->setProperty(hiddenProperty, true);
}

bool AccessibilityHidden::isHidden(const QWidget *widget)
{
    return widget->property(hiddenProperty).toBool();
}
