#include "FirstFrame.h"

#include <QEvent>
#include <QTimer>
#include <QWidget>
#include <QWindow>

namespace {

// Sees the window's expose before the widget side paints for it; the call
// that follows then runs after that paint.
class ExposeWatch : public QObject
{
public:
    ExposeWatch(QWindow *window, std::function<void()> done) : QObject(window), m_done(std::move(done))
    {
        window->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Expose && static_cast<QWindow *>(watched)->isExposed()) {
            watched->removeEventFilter(this);
            QTimer::singleShot(0, this, [this] {
                m_done();
                deleteLater();
            });
        }
        return false;
    }

private:
    std::function<void()> m_done;
};

} // namespace

void FirstFrame::whenPainted(QWidget *window, std::function<void()> done)
{
    window->createWinId();
    QWindow *handle = window->windowHandle();
    if (handle->isExposed()) {
        // Painted already, or about to be from a paint already asked for.
        QTimer::singleShot(0, handle, std::move(done));
        return;
    }
    new ExposeWatch(handle, std::move(done));
}
