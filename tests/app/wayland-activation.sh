#!/usr/bin/env bash
# A second start raises the first window on Wayland: under a headless sway of
# its own (a compositor that offers xdg_activation_v1), another window takes
# the focus; a launcher's token, asked of the compositor as a launcher asks
# for one, goes with a second start, which hands it to the running copy; the
# compositor must then give the running copy's window the focus back.
# Exits 77 (skipped) when sway, jq or the Wayland pieces are not installed.
#   usage: wayland-activation.sh <velkin program> <velkin-render program> <activation-token program>
set -euo pipefail
usage="usage: wayland-activation.sh <velkin program> <velkin-render program> <activation-token program>"
app=${1:?$usage}
render=${2:?$usage}
token_tool=${3:-}
fixture=$(cd "$(dirname "${BASH_SOURCE[0]}")/../tools/fixtures" && pwd)/markdown-reply.json

source "$(dirname "${BASH_SOURCE[0]}")/wayland-support.sh"
require sway swaymsg jq
[[ -n $token_tool && -x $token_tool ]] || { echo "SKIP: the activation-token tool was not built"; exit 77; }
begin_work activation
# Activation focuses the window, as most desktops do, instead of marking it.
start_sway headless 'focus_on_window_activation focus'
program_home "$fixture"
unset DISPLAY
export QT_QPA_PLATFORM=wayland

# The application id of the window that has the focus, or nothing.
focused() { swaymsg -t get_tree | jq -r '[.. | objects | select(.focused? == true) | .app_id // empty][0] // empty'; }
await_focus() { # app id, what it is
  has_focus() {
    local now
    now=$(focused)
    await_detail="it is on \"$now\""
    [[ $now == "$1" ]]
  }
  await "$2 does not have the focus" has_focus "$1"
}

WAYLAND_DEBUG=1 "$app" >"$work/app.out" 2>"$work/app.log" &
app_pid=$!
pids+=($app_pid)
await_first_frame "$app_pid" "$work/app.log"
app_id=$(grep -oE -- '-> xdg_toplevel@[0-9]+\.set_app_id\("[^"]+"\)' "$work/app.log" | head -1 \
  | sed -E 's/.*\("(.*)"\)/\1/' || true)
[[ -n $app_id ]] || fail "the program's window has no application id"
await_focus "$app_id" "the program's new window"
echo "the program's window ($app_id) has the focus"

# Another program's window takes the focus.
background "$render" --tasks "$fixture" --size 800x600 --stay --out "$work/other.png" >"$work/other.out" 2>&1
taken() {
  other=$(focused)
  [[ -n $other && $other != "$app_id" ]]
}
await "the other window did not take the focus" taken
echo "another window ($other) took the focus"

# The launcher's token goes with the second start, which hands over and ends.
token=$("$token_tool" "$app_id") || fail "sway gave no activation token"
XDG_ACTIVATION_TOKEN=$token timeout 20 "$app" >"$work/second.out" 2>&1 \
  || { cat "$work/second.out"; fail "the second start did not end cleanly"; }
grep -qF -- ".activate(\"$token\", wl_surface@" "$work/app.log" \
  || fail "the running copy did not hand the launcher's token to the compositor"
await_focus "$app_id" "the running copy's window, after the second start,"
echo "a second start with the launcher's token raised the running copy's window"

end_with_sigterm "$app_pid"
echo "PASS"
