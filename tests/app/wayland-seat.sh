#!/usr/bin/env bash
# The program on Wayland with a keyboard and a pointer: weston nested in an X
# server of the test's own (weston's headless output has no seat), input sent
# through that X server. A task is found and opened by keys, a reply copied
# with Ctrl+A and Ctrl+C must be on the Wayland clipboard, and Ctrl+, must
# open the settings sheet as a child window, which Escape closes.
# Exits 77 (skipped) when weston, Xvfb, xdotool, wl-clipboard or Qt's Wayland
# plugin is not installed.
#   usage: wayland-seat.sh <velkin program>
set -euo pipefail
app=${1:?usage: wayland-seat.sh <velkin program>}
fixture=$(cd "$(dirname "${BASH_SOURCE[0]}")/../tools/fixtures" && pwd)/markdown-reply.json

source "$(dirname "${BASH_SOURCE[0]}")/wayland-support.sh"
require weston Xvfb xdotool wl-paste
begin_work seat
start_private_x 1400x900
program_home "$fixture"

# The kiosk shell gives the window the whole output, so places in it are
# known; a child window goes on top of it.
background weston --backend=x11-backend.so --shell=kiosk-shell.so --use-pixman --width=1400 --height=900 \
  --socket=velkin-seat --idle-time=0 >"$work/weston.log" 2>&1
for _ in $(seq 100); do [[ -S $XDG_RUNTIME_DIR/velkin-seat ]] && break; sleep 0.1; done
[[ -S $XDG_RUNTIME_DIR/velkin-seat ]] || { cat "$work/weston.log"; fail "weston did not start"; }
export WAYLAND_DISPLAY=velkin-seat

WAYLAND_DEBUG=1 QT_QPA_PLATFORM=wayland "$app" >"$work/app.out" 2>"$work/app.log" &
app_pid=$!
pids+=($app_pid)
framed=
for _ in $(seq 300); do
  if grep -qE -- '-> wl_surface@[0-9]+\.attach\(wl_buffer@' "$work/app.log"; then framed=1; break; fi
  kill -0 "$app_pid" 2>/dev/null || { tail -20 "$work/app.log"; fail "the program ended before its first frame"; }
  sleep 0.1
done
[[ -n $framed ]] || fail "no frame was committed within 30 s"
sleep 1

# Whether the protocol log shows a toplevel with this title.
# Qt adds the application's name to a window's own title.
titled() { grep -qE -- "-> xdg_toplevel@[0-9]+\\.set_title\\(\"$1( — 维尔金)?\"\\)" "$work/app.log"; }
await() { # what, command...
  local what=$1
  shift
  for _ in $(seq 100); do
    "$@" && return 0
    sleep 0.1
  done
  fail "$what"
}

# The pointer over the window gives it the keyboard. The task is found and
# opened by keys, the conversation clicked and its reply copied.
xdotool mousemove 700 450 click 1
sleep 0.3
xdotool key ctrl+f
sleep 0.3
xdotool type --delay 50 'csv'
sleep 0.5
xdotool key Down Return
sleep 1
xdotool mousemove 700 450 click 1
sleep 0.3
xdotool key ctrl+a ctrl+c
pasted() { timeout 5 wl-paste --no-newline >"$work/pasted" 2>/dev/null && grep -q '读取' "$work/pasted"; }
await "the copied reply is not on the Wayland clipboard (it holds: $(head -c 200 "$work/pasted" 2>/dev/null))" pasted
echo "Ctrl+C put the reply on the Wayland clipboard: $(head -1 "$work/pasted")"

# The settings sheet by its shortcut, a child window of the main one. The
# clipboard reader had the keyboard for a moment: a click gives it back.
xdotool mousemove 700 450 click 1
sleep 0.3
xdotool key ctrl+comma
await "Ctrl+, opened no sheet" titled "设置"
main=$(grep -oE -- '-> xdg_toplevel@[0-9]+\.set_title\("维尔金"\)' "$work/app.log" | grep -oE 'xdg_toplevel@[0-9]+' | head -1)
sheet=$(grep -oE -- '-> xdg_toplevel@[0-9]+\.set_title\("设置( — 维尔金)?"\)' "$work/app.log" | grep -oE 'xdg_toplevel@[0-9]+' | tail -1)
grep -qF -- "-> $sheet.set_parent($main)" "$work/app.log" || fail "the sheet is not a child window of the main one"
sleep 0.5
xdotool key Escape
closed() { grep -qF -- "-> $sheet.destroy()" "$work/app.log"; }
await "Escape did not close the sheet" closed
echo "Ctrl+, opened the settings sheet as a child window, and Escape closed it"

kill -TERM "$app_pid"
status=0
wait "$app_pid" || status=$?
((status == 0)) || fail "the program ended with status $status after SIGTERM"
echo "PASS"
