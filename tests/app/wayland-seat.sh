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
await_first_frame "$app_pid" "$work/app.log"
sleep 1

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
pasted() {
  timeout 5 wl-paste --no-newline >"$work/pasted" 2>/dev/null || true
  await_detail="it holds: $(head -c 200 "$work/pasted")"
  grep -q '读取' "$work/pasted"
}
await "the copied reply is not on the Wayland clipboard" pasted
echo "Ctrl+C put the reply on the Wayland clipboard: $(head -1 "$work/pasted")"

# The settings sheet by its shortcut, a child window of the main one. The
# clipboard reader had the keyboard for a moment: a click gives it back.
xdotool mousemove 700 450 click 1
sleep 0.3
xdotool key ctrl+comma
sheet_shown() { [[ -n $(toplevel "$work/app.log" 设置) ]]; }
await "Ctrl+, opened no sheet" sheet_shown
expect_child "$work/app.log" 设置
sheet=$(toplevel "$work/app.log" 设置)
sleep 0.5
xdotool key Escape
closed() { grep -qF -- "-> $sheet.destroy()" "$work/app.log"; }
await "Escape did not close the sheet" closed
echo "Ctrl+, opened the settings sheet as a child window, and Escape closed it"

end_with_sigterm "$app_pid"
echo "PASS"
