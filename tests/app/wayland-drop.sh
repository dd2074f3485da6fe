#!/usr/bin/env bash
# Files dropped on the composer from another program on Wayland: sway, nested
# in an X server of the test's own so that it has a pointer, tiles the program
# and a window that drags a file side by side; the pointer, moved through that
# X server, drags the file from one onto the other's composer, which must take
# it. The screen is kept in the output folder for looking at.
# Exits 77 (skipped) when sway, jq, Xvfb, xdotool or Qt's Wayland plugin is
# not installed.
#   usage: wayland-drop.sh <velkin program> <drag-source program> <velkin-render program> <output folder>
set -euo pipefail
usage="usage: wayland-drop.sh <velkin program> <drag-source program> <velkin-render program> <output folder>"
app=${1:?$usage}
source_tool=${2:?$usage}
render=${3:?$usage}
out=${4:?$usage}
fixture=$(cd "$(dirname "${BASH_SOURCE[0]}")/../tools/fixtures" && pwd)/markdown-reply.json

source "$(dirname "${BASH_SOURCE[0]}")/wayland-support.sh"
require sway swaymsg jq Xvfb xdotool
begin_work drop
# An X server open to the user sway runs as, and on it two windows side by
# side, each wide enough for the program, without borders.
start_private_x 2400x900 -ac
start_sway x11 'output X11-1 resolution 2400x900' 'default_border none' 'focus_follows_mouse no'
program_home "$fixture"
printf '拖进来的参考文件\n' >"$work/notes.txt"

# Where sway put the window of this application id: "x y width height".
placed() { swaymsg -t get_tree | jq -r --arg id "$1" '.. | objects | select(.app_id? == $id) | .rect | "\(.x) \(.y) \(.width) \(.height)"'; }
await_placed() { # app id
  is_placed() { [[ -n $(placed "$1") ]]; }
  await "no window of $1 showed within 30 s" is_placed "$1"
}

QT_QPA_PLATFORM=wayland background "$app" >"$work/app.out" 2>"$work/app.log"
await_placed org.velkin.Velkin
QT_QPA_PLATFORM=wayland background "$source_tool" "$work/notes.txt" >"$work/source.out" 2>"$work/source.log"
await_placed drag-source
sleep 1 # both have drawn at their tiled sizes
read -r ax ay aw ah < <(placed org.velkin.Velkin)
read -r sx sy sw sh < <(placed drag-source)
echo "the program at ${ax},${ay} ${aw}x${ah}, the drag source at ${sx},${sy} ${sw}x${sh}"

# From the middle of the drag source onto the composer, near the program's
# bottom edge in the middle column, in steps as a hand moves.
from_x=$((sx + sw / 2)) from_y=$((sy + sh / 2))
to_x=$((ax + aw * 45 / 100)) to_y=$((ay + ah - 100))
xdotool mousemove $from_x $from_y
sleep 0.3
xdotool mousedown 1
sleep 0.3
for step in 1 2 3 4 5 6 7 8; do
  xdotool mousemove $((from_x + (to_x - from_x) * step / 8)) $((from_y + (to_y - from_y) * step / 8))
  sleep 0.1
done
sleep 0.5
xdotool mouseup 1
await "the drag did not end" grep -q '^dropped' "$work/source.out"
mkdir -p "$out"
QT_QPA_PLATFORM=xcb "$render" --grab-screen "$out/wayland-drop.png" >/dev/null 2>&1 || true
grep -qx 'dropped copy' "$work/source.out" \
  || fail "the composer did not take the dropped file ($(cat "$work/source.out"))"
echo "the composer took the file dropped from another program; screen: $out/wayland-drop.png"
echo "PASS"
