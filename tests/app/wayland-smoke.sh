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
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)

command -v weston >/dev/null || { echo "SKIP: weston is not installed"; exit 77; }
plugins=$(qtpaths6 --query QT_INSTALL_PLUGINS 2>/dev/null || echo /usr/lib/x86_64-linux-gnu/qt6/plugins)
[[ -e $plugins/platforms/libqwayland-generic.so ]] || { echo "SKIP: Qt's Wayland plugin is not installed"; exit 77; }

fail() { echo "FAIL: $*" >&2; exit 1; }

work=$(mktemp -d -t velkin-wayland.XXXXXX)
chmod 700 "$work"
weston_pid=
app_pid=
render_pid=
cleanup() {
  [[ -n $app_pid ]] && kill -9 "$app_pid" 2>/dev/null || true
  [[ -n $render_pid ]] && kill -9 "$render_pid" 2>/dev/null || true
  [[ -n $weston_pid ]] && kill "$weston_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# A home of its own, holding one task so that the sidebar shows an entry.
export HOME=$work/home XDG_DATA_HOME=$work/home/data XDG_CONFIG_HOME=$work/home/config
export XDG_RUNTIME_DIR=$work/runtime
mkdir -p "$XDG_DATA_HOME/Velkin" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
cp "$here/../tools/fixtures/markdown-reply.json" "$XDG_DATA_HOME/Velkin/tasks.json"

# Pixman draws into memory, so the screenshot holds real pixels; --debug
# offers the screenshot protocol.
weston --backend=headless-backend.so --use-pixman --socket=velkin-wayland --width=1400 --height=900 \
  --idle-time=0 --debug >"$work/weston.log" 2>&1 &
weston_pid=$!
for _ in $(seq 100); do [[ -S $XDG_RUNTIME_DIR/velkin-wayland ]] && break; sleep 0.1; done
[[ -S $XDG_RUNTIME_DIR/velkin-wayland ]] || { cat "$work/weston.log"; fail "weston did not start"; }

unset DISPLAY
export WAYLAND_DISPLAY=velkin-wayland QT_QPA_PLATFORM=wayland
# The protocol log tells what the program asked of the compositor.
WAYLAND_DEBUG=1 "$app" >"$work/app.out" 2>"$work/app.log" &
app_pid=$!
framed=
for _ in $(seq 300); do
  if grep -qE -- '-> wl_surface@[0-9]+\.attach\(wl_buffer@' "$work/app.log"; then framed=1; break; fi
  kill -0 "$app_pid" 2>/dev/null || { tail -20 "$work/app.log"; fail "the program ended before its first frame"; }
  sleep 0.1
done
[[ -n $framed ]] || fail "no frame was committed within 30 s"
grep -qE -- '-> xdg_wm_base@[0-9]+\.get_xdg_surface' "$work/app.log" || fail "the window is not an xdg-shell surface"
grep -qE -- '-> xdg_toplevel@[0-9]+\.set_title\("维尔金"\)' "$work/app.log" || fail "the window was not titled 维尔金"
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

kill -TERM "$app_pid"
status=0
for _ in $(seq 50); do kill -0 "$app_pid" 2>/dev/null || break; sleep 0.1; done
kill -0 "$app_pid" 2>/dev/null && fail "SIGTERM did not end the program within 5 s"
wait "$app_pid" || status=$?
app_pid=
((status == 0)) || fail "the program ended with status $status after SIGTERM"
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
for _ in $(seq 300); do
  grep -q '^shown$' "$work/wayland.layout" && break
  kill -0 "$render_pid" 2>/dev/null || { tail -20 "$work/sheet.log"; fail "the sheet's window ended early"; }
  sleep 0.1
done
grep -q '^shown$' "$work/wayland.layout" || fail "the sheet was not shown within 30 s"
main=$(grep -oE -- '-> xdg_toplevel@[0-9]+\.set_title\("维尔金"\)' "$work/sheet.log" | grep -oE 'xdg_toplevel@[0-9]+' | head -1)
sheet=$(grep -oE -- '-> xdg_toplevel@[0-9]+\.set_title\("设置"\)' "$work/sheet.log" | grep -oE 'xdg_toplevel@[0-9]+' | head -1)
[[ -n $main && -n $sheet ]] || fail "the window or its sheet is not an xdg-shell toplevel"
grep -qF -- "-> $sheet.set_parent($main)" "$work/sheet.log" || fail "the sheet is not a child window of the main one"
echo "the sheet is a child window of the main one"
sed '/^shown$/d' "$work/wayland.layout" >"$work/wayland.regions"
diff "$work/x11.layout" "$work/wayland.regions" || fail "the regions lie elsewhere on Wayland than on $reference"
echo "the regions and the sheet's size are those on $reference: $(tr '\n' ';' <"$work/x11.layout")"
sleep 1
rm -f "$out"/wayland-screenshot-*.png
(cd "$out" && timeout 20 weston-screenshooter) || fail "weston-screenshooter failed"
mv "$(ls "$out"/wayland-screenshot-*.png)" "$out/wayland-sheet.png"
echo "screenshot: $out/wayland-sheet.png"
kill -TERM "$render_pid"
wait "$render_pid" 2>/dev/null || true
render_pid=
echo "PASS"
