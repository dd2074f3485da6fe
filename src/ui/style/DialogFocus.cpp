/*
 * Reactivates the parent's window when a dialog finishes, if that window is still on screen.
 */
#include "ui/style/DialogFocus.h"

#include <QDialog>
#include <QPointer>

void DialogFocus::returnToParent(QDialog *dialog)
{
    QWidget *parent = dialog->parentWidget();
    if (!parent)
        return;
    // The QPointer becomes null if the window is destroyed first.
    QObject::connect(dialog, &QDialog::finished, parent, [window = QPointer<QWidget>(parent->window())] {
        if (window && window->isVisible() && !window->isMinimized())
            window->activateWindow();
    });
}
