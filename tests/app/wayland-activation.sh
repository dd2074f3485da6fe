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
  for _ in $(seq 100); do
    [[ $(focused) == "$1" ]] && return 0
    sleep 0.1
  done
  fail "$2 does not have the focus (it is on \"$(focused)\")"
}

WAYLAND_DEBUG=1 "$app" >"$work/app.out" 2>"$work/app.log" &
app_pid=$!
pids+=($app_pid)
app_id=
for _ in $(seq 300); do
  app_id=$(grep -oE -- '-> xdg_toplevel@[0-9]+\.set_app_id\("[^"]+"\)' "$work/app.log" | head -1 | sed -E 's/.*\("(.*)"\)/\1/' || true)
  [[ -n $app_id ]] && break
  kill -0 "$app_pid" 2>/dev/null || { tail -20 "$work/app.log"; fail "the program ended before its window showed"; }
  sleep 0.1
done
[[ -n $app_id ]] || fail "the program's window did not show within 30 s"
await_focus "$app_id" "the program's new window"
echo "the program's window ($app_id) has the focus"

# Another program's window takes the focus.
background "$render" --tasks "$fixture" --size 800x600 --stay --out "$work/other.png" >"$work/other.out" 2>&1
for _ in $(seq 300); do
  other=$(focused)
  [[ -n $other && $other != "$app_id" ]] && break
  sleep 0.1
done
[[ -n $other && $other != "$app_id" ]] || fail "the other window did not take the focus"
echo "another window ($other) took the focus"

# The launcher's token goes with the second start, which hands over and ends.
token=$("$token_tool" "$app_id") || fail "sway gave no activation token"
XDG_ACTIVATION_TOKEN=$token timeout 20 "$app" >"$work/second.out" 2>&1 \
  || { cat "$work/second.out"; fail "the second start did not end cleanly"; }
grep -qF -- ".activate(\"$token\", wl_surface@" "$work/app.log" \
  || fail "the running copy did not hand the launcher's token to the compositor"
await_focus "$app_id" "the running copy's window, after the second start,"
echo "a second start with the launcher's token raised the running copy's window"

kill -TERM "$app_pid"
status=0
wait "$app_pid" || status=$?
((status == 0)) || fail "the program ended with status $status after SIGTERM"
echo "PASS"
