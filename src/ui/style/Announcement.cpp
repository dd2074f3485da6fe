/*
 * Gives marked labels an alert interface through an accessibility factory, and sends the events
 * that make a screen reader speak them. markAlert() comes first, since the factory recognises a
 * label by the property it sets.
 */
#include "ui/style/Announcement.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QLabel>
#include <QVariant>

namespace {
const char *const alertProperty = "velkinAlert";

class AlertAccessible : public QAccessibleWidget
{
public:
    explicit AlertAccessible(QLabel *label) : QAccessibleWidget(label, QAccessible::AlertMessage) { }
    QString text(QAccessible::Text t) const override
    {
        // Read from the label on each query, so the name follows the text without being stored.
        if (t == QAccessible::Name)
            return static_cast<QLabel *>(widget())->text();
        return QAccessibleWidget::text(t);
    }
};

QAccessibleInterface *alertFactory(const QString &, QObject *object)
{
    auto *label = qobject_cast<QLabel *>(object);
    if (label && label->property(alertProperty).toBool())
        return new AlertAccessible(label);
    return nullptr;
}
} // namespace

void Announcement::markAlert(QLabel *line)
{
    static const bool installed = [] {
        QAccessible::installFactory(alertFactory);
        return true;
    }();
    Q_UNUSED(installed);
    line->setProperty(alertProperty, true);
}

void Announcement::announce(QLabel *line)
{
    // isVisible() is also false while an ancestor is hidden, so show the line before announcing
    // it.
    if (line->text().isEmpty() || !line->isVisible())
        return;
    // The name change goes first, so a client can refresh the name before handling the alert.
    QAccessibleEvent name(line, QAccessible::NameChanged);
    QAccessible::updateAccessibility(&name);
    QAccessibleEvent alert(line, QAccessible::Alert);
    QAccessible::updateAccessibility(&alert);
}
