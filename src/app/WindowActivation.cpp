#include "WindowActivation.h"

#include <QGuiApplication>
#include <QWidget>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <xcb/xcb.h>

namespace {

// Qt asks the X server for the keyboard with the time of the last X event
// this process saw. A window that sat idle while the person clicked elsewhere
// holds an older time than the focus change, and the server ignores the
// request. Asking "as of now" is honest here: a person just started us.
void takeX11Focus(xcb_connection_t *connection, QWidget *window)
{
    const xcb_void_cookie_t cookie = xcb_set_input_focus_checked(
        connection, XCB_INPUT_FOCUS_PARENT, xcb_window_t(window->winId()), XCB_CURRENT_TIME);
    // Checked and dropped here: a window not yet mapped refuses the focus,
    // and Qt's own request then takes over once it is.
    std::free(xcb_request_check(connection, cookie));
}

xcb_atom_t atom(xcb_connection_t *connection, const char *name)
{
    xcb_intern_atom_reply_t *reply = xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 0, uint16_t(std::strlen(name)), name), nullptr);
    const xcb_atom_t result = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(reply);
    return result;
}

xcb_window_t rootOf(xcb_connection_t *connection, xcb_window_t window)
{
    xcb_query_tree_reply_t *tree
        = xcb_query_tree_reply(connection, xcb_query_tree(connection, window), nullptr);
    const xcb_window_t root = tree ? tree->root : xcb_window_t(XCB_WINDOW_NONE);
    std::free(tree);
    return root;
}

// Launchers end their ids with "_TIME" and the X time of the click or key
// that started us.
std::optional<xcb_timestamp_t> launchTime(QByteArrayView id)
{
    const qsizetype at = id.lastIndexOf(QByteArrayView("_TIME"));
    if (at < 0)
        return std::nullopt;
    bool ok = false;
    const qulonglong time = id.sliced(at + 5).toULongLong(&ok);
    if (!ok || time == 0 || time > 0xffffffffULL)
        return std::nullopt;
    return xcb_timestamp_t(time);
}

// The window manager's way to activate a window on a person's behalf: with
// the launch time, a manager that prevents focus stealing sees a fresh
// request rather than this process's last, older event.
void requestActivation(
    xcb_connection_t *connection, xcb_window_t root, xcb_window_t window, xcb_timestamp_t time)
{
    xcb_client_message_event_t event {};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = window;
    event.type = atom(connection, "_NET_ACTIVE_WINDOW");
    event.data.data32[0] = 1; // from an application
    event.data.data32[1] = time;
    xcb_send_event(connection, 0, root,
        XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
        reinterpret_cast<const char *>(&event));
}

// Startup notification messages go to the root window in pieces of 20 bytes,
// the first of one type and the rest of another, ending with a zero byte.
void sendLaunchMessage(
    xcb_connection_t *connection, xcb_window_t root, xcb_window_t window, QByteArray message)
{
    message.append('\0');
    const xcb_atom_t begin = atom(connection, "_NET_STARTUP_INFO_BEGIN");
    const xcb_atom_t more = atom(connection, "_NET_STARTUP_INFO");
    for (qsizetype at = 0; at < message.size(); at += 20) {
        xcb_client_message_event_t event {};
        event.response_type = XCB_CLIENT_MESSAGE;
        event.format = 8;
        event.window = window;
        event.type = at == 0 ? begin : more;
        std::memcpy(
            event.data.data8, message.constData() + at, size_t(qMin<qsizetype>(20, message.size() - at)));
        xcb_send_event(
            connection, 0, root, XCB_EVENT_MASK_PROPERTY_CHANGE, reinterpret_cast<const char *>(&event));
    }
}

} // namespace

QByteArray WindowActivation::launchDoneMessage(const QByteArray &launchId)
{
    // A value with a space, quote or backslash is quoted, the last two escaped.
    QByteArray value = launchId;
    if (value.contains(' ') || value.contains('"') || value.contains('\\')) {
        value.replace('\\', "\\\\").replace('"', "\\\"");
        value = '"' + value + '"';
    }
    return "remove: ID=" + value;
}

void WindowActivation::bringForward(QWidget *window, const QByteArray &launchId)
{
    const bool wasMinimized = window->isMinimized();
    if (wasMinimized)
        window->setWindowState(window->windowState() & ~Qt::WindowMinimized);
    window->show();
    window->raise();
    // Qt's Wayland shell hands the compositor the token it finds here.
    if (!launchId.isEmpty() && QGuiApplication::platformName() == QLatin1String("wayland"))
        qputenv("XDG_ACTIVATION_TOKEN", launchId);
    window->activateWindow();

    auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    if (!x11 || !x11->connection())
        return;
    xcb_connection_t *connection = x11->connection();
    const auto id = xcb_window_t(window->winId());
    if (!wasMinimized && window->isVisible() && !window->isMinimized())
        takeX11Focus(connection, window);
    if (launchId.isEmpty())
        return;
    const xcb_window_t root = rootOf(connection, id);
    if (root == XCB_WINDOW_NONE)
        return;
    if (const std::optional<xcb_timestamp_t> time = launchTime(launchId))
        requestActivation(connection, root, id, *time);
    sendLaunchMessage(connection, root, id, launchDoneMessage(launchId));
    xcb_flush(connection);
}
