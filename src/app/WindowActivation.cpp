#include "WindowActivation.h"

#include <QGuiApplication>
#include <QWidget>
#include <cstdlib>
#include <xcb/xcb.h>

namespace {

// Qt asks the X server for the keyboard with the time of the last X event
// this process saw. A window that sat idle while the person clicked elsewhere
// holds an older time than the focus change, and the server ignores the
// request. Asking "as of now" is honest here: a person just started us.
void takeX11Focus(QWidget *window)
{
    auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    if (!x11 || !x11->connection() || !window->isVisible() || window->isMinimized())
        return;
    xcb_connection_t *connection = x11->connection();
    const xcb_void_cookie_t cookie = xcb_set_input_focus_checked(
        connection, XCB_INPUT_FOCUS_PARENT, xcb_window_t(window->winId()), XCB_CURRENT_TIME);
    // Checked and dropped here: a window not yet mapped refuses the focus,
    // and Qt's own request then takes over once it is.
    std::free(xcb_request_check(connection, cookie));
}

} // namespace

void WindowActivation::bringForward(QWidget *window)
{
    const bool wasMinimized = window->isMinimized();
    if (wasMinimized)
        window->setWindowState(window->windowState() & ~Qt::WindowMinimized);
    window->show();
    window->raise();
    window->activateWindow();
    if (!wasMinimized)
        takeX11Focus(window);
}
