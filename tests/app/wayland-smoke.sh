#!/usr/bin/env bash
# The program on Wayland, natively: under a headless weston of its own (and no
# X display to fall back on), the window opens through Qt's Wayland plugin on
# the xdg-shell and commits its first frame; the compositor's own screenshot
# of it is kept in the output folder for looking at; a second start hands
# over to the first and ends; SIGTERM then ends the first with status 0.
# Then the window presents a sheet, which must be a child window of the main
# one, and its regions must lie where they lie on X11 (or, without an X
# display, on Qt's offscreen platform).
# Exits 77 (skipped) when weston or Qt's Wayland plugin is not installed.
#   usage: wayland-smoke.sh <velkin program> <output folder> <velkin-render program>
set -euo pipefail
app=${1:?usage: wayland-smoke.sh <velkin program> <output folder>}
out=${2:?usage: wayland-smoke.sh <velkin program> <output folder>}
render=${3:?usage: wayland-smoke.sh <velkin program> <output folder> <velkin-render program>}
fixture=$(cd "$(dirname "${BASH_SOURCE[0]}")/../tools/fixtures" && pwd)/markdown-reply.json
x11_display=${DISPLAY:-}

source "$(dirname "${BASH_SOURCE[0]}")/wayland-support.sh"
require weston weston-screenshooter
begin_work wayland
# A home of its own, holding one task so that the sidebar shows an entry.
program_home "$fixture"

# Pixman draws into memory, so the screenshot holds real pixels; --debug
# offers the screenshot protocol.
background weston --backend=headless-backend.so --use-pixman --socket=velkin-wayland --width=1400 \
  --height=900 --idle-time=0 --debug >"$work/weston.log" 2>&1
for _ in $(seq 100); do [[ -S $XDG_RUNTIME_DIR/velkin-wayland ]] && break; sleep 0.1; done
[[ -S $XDG_RUNTIME_DIR/velkin-wayland ]] || { cat "$work/weston.log"; fail "weston did not start"; }

unset DISPLAY
export WAYLAND_DISPLAY=velkin-wayland QT_QPA_PLATFORM=wayland
# The protocol log tells what the program asked of the compositor.
WAYLAND_DEBUG=1 "$app" >"$work/app.out" 2>"$work/app.log" &
app_pid=$!
pids+=($app_pid)
await_first_frame "$app_pid" "$work/app.log"
grep -qE -- '-> xdg_wm_base@[0-9]+\.get_xdg_surface' "$work/app.log" || fail "the window is not an xdg-shell surface"
[[ -n $(toplevel "$work/app.log" '维尔金') ]] || fail "the window was not titled 维尔金"
echo "first frame committed natively on Wayland"

# The compositor's view of it, for a person to compare with the X11 rendering.
sleep 1
mkdir -p "$out"
rm -f "$out"/wayland-screenshot-*.png
(cd "$out" && timeout 20 weston-screenshooter) || fail "weston-screenshooter failed"
shot=$(ls "$out"/wayland-screenshot-*.png)
mv "$shot" "$out/wayland-window.png"
(($(stat -c %s "$out/wayland-window.png") > 50000)) || fail "the screenshot is nearly empty"
echo "screenshot: $out/wayland-window.png"

# A second start, as the launcher makes it, hands over and ends.
XDG_ACTIVATION_TOKEN=wayland-smoke timeout 20 "$app" >"$work/second.out" 2>&1 \
  || { cat "$work/second.out"; fail "the second start did not end cleanly"; }
kill -0 "$app_pid" 2>/dev/null || fail "the first program ended when the second started"
echo "a second start handed over to the first"

end_with_sigterm "$app_pid"
echo "SIGTERM ended the program with status 0"

# The same window on X11 as the reference for where its regions lie.
layout=(--tasks "$fixture" --select 0 --size 1260x800 --present settings --layout)
if [[ -n $x11_display ]]; then
  reference=X11
  DISPLAY=$x11_display QT_QPA_PLATFORM=xcb "$render" "${layout[@]}" --out "$work/x11.png" >"$work/x11.layout" \
    2>"$work/x11.log" || { cat "$work/x11.log"; fail "the window could not be laid out on X11"; }
else
  reference=offscreen
  QT_QPA_PLATFORM=offscreen "$render" "${layout[@]}" --out "$work/x11.png" >"$work/x11.layout" 2>/dev/null \
    || fail "the window could not be laid out offscreen"
fi

# On Wayland it presents the settings sheet as the application does.
WAYLAND_DEBUG=1 "$render" "${layout[@]}" --stay --out "$work/wayland.png" >"$work/wayland.layout" \
  2>"$work/sheet.log" &
render_pid=$!
pids+=($render_pid)
for _ in $(seq 300); do
  grep -q '^shown$' "$work/wayland.layout" && break
  kill -0 "$render_pid" 2>/dev/null || { tail -20 "$work/sheet.log"; fail "the sheet's window ended early"; }
  sleep 0.1
done
grep -q '^shown$' "$work/wayland.layout" || fail "the sheet was not shown within 30 s"
expect_child "$work/sheet.log" 设置
echo "the sheet is a child window of the main one"
sed '/^shown$/d' "$work/wayland.layout" >"$work/wayland.regions"
diff "$work/x11.layout" "$work/wayland.regions" || fail "the regions lie elsewhere on Wayland than on $reference"
echo "the regions and the sheet's size are those on $reference: $(tr '\n' ';' <"$work/x11.layout")"
sleep 1
rm -f "$out"/wayland-screenshot-*.png
(cd "$out" && timeout 20 weston-screenshooter) || fail "weston-screenshooter failed"
mv "$(ls "$out"/wayland-screenshot-*.png)" "$out/wayland-sheet.png"
echo "screenshot: $out/wayland-sheet.png"
echo "PASS"
