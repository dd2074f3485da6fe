// Asks the Wayland compositor for an activation token, as a launcher does
// before it starts a program, and prints it. Test tool, not installed.
//   usage: activation-token [APP-ID]
#include "xdg-activation-v1-client-protocol.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <wayland-client.h>

namespace {

// Both are filled in by listeners, which run only while main() is inside a roundtrip or dispatch.
xdg_activation_v1 *activation = nullptr;
std::string token;

// Called once for each global the compositor offers; the interface is bound at version 1, which
// suffices for requesting tokens.
void announced(void *, wl_registry *registry, uint32_t name, const char *interface, uint32_t)
{
    if (std::strcmp(interface, xdg_activation_v1_interface.name) == 0)
        activation = static_cast<xdg_activation_v1 *>(
            wl_registry_bind(registry, name, &xdg_activation_v1_interface, 1));
}

// Must exist although it does nothing, because libwayland aborts on an event that has no handler.
void withdrawn(void *, wl_registry *, uint32_t) { }

// Copies the text, which is valid only during the callback.
void granted(void *, xdg_activation_token_v1 *, const char *value) { token = value; }

const wl_registry_listener registryListener { announced, withdrawn };
const xdg_activation_token_v1_listener tokenListener { granted };

} // namespace

int main(int argc, char **argv)
{
    wl_display *display = wl_display_connect(nullptr);
    if (!display) {
        std::fputs("activation-token: cannot connect to the compositor\n", stderr);
        return 1;
    }
    wl_registry_add_listener(wl_display_get_registry(display), &registryListener, nullptr);
    // Returns after the compositor has handled the registry request, so its globals have been
    // announced and a null pointer means the interface is absent.
    wl_display_roundtrip(display);
    if (!activation) {
        std::fputs("activation-token: the compositor offers no xdg_activation_v1\n", stderr);
        return 1;
    }
    xdg_activation_token_v1 *request = xdg_activation_v1_get_activation_token(activation);
    xdg_activation_token_v1_add_listener(request, &tokenListener, nullptr);
    if (argc > 1)
        xdg_activation_token_v1_set_app_id(request, argv[1]);
    // Sends off the request as set up so far, so the app id has to come before it.
    xdg_activation_token_v1_commit(request);
    // Each dispatch sends pending requests and blocks for events. The loop ends with a token or
    // with a lost connection, which leaves the token empty and the exit code 1.
    while (token.empty() && wl_display_dispatch(display) != -1) {
    }
    wl_display_disconnect(display);
    if (token.empty())
        return 1;
    std::puts(token.c_str());
    return 0;
}
