#!/usr/bin/env bash
# The installed package, as a person gets it: builds the Debian package from a
# build tree, checks its desktop entry and metainfo, installs it with apt (so
# its dependencies resolve), starts the installed program with a throw-away
# home under the test session's X display, and purges it again, checking that
# no file of it remains. The installed program also starts natively on Wayland,
# under the Wayland check's headless weston (where weston is installed). Needs root (or sudo without a password); exits 77
# (skipped) without.
#   usage: package-smoke.sh <build folder>
set -euo pipefail
build=$(cd "${1:?usage: package-smoke.sh <build folder>}" && pwd)

sudo_cmd=()
if [[ $(id -u) -ne 0 ]]; then
  if ! sudo -n true 2>/dev/null; then
    echo "SKIP: installing a package needs root or sudo without a password"
    exit 77
  fi
  sudo_cmd=(sudo -n)
fi
apt_get() { "${sudo_cmd[@]}" env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=300 "$@"; }

fail() { echo "FAIL: $*" >&2; exit 1; }

work=$(mktemp -d -t velkin-package.XXXXXX)
app_pid=
installed_here=
cleanup() {
  [[ -n $app_pid ]] && kill -9 "$app_pid" 2>/dev/null || true
  [[ -n $installed_here ]] && apt_get purge -y -qq velkin >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap cleanup EXIT

# --- the package ---------------------------------------------------------------
(cd "$work" && cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work/out" >"$work/cpack.log") \
  || { cat "$work/cpack.log"; fail "cpack could not build the package"; }
deb=$(ls "$work"/out/velkin_*.deb)
echo "built $(basename "$deb")"

fields=$(dpkg-deb -f "$deb" Depends Recommends Suggests)
echo "$fields"
for needed in libqt6widgets6 libqt6dbus6 libqt6svg6 libsecret-1-0 fonts-noto-cjk qt6-qpa-plugins qt6-translations-l10n; do
  grep -q "^Depends:.*$needed" <<<"$fields" || fail "Depends lacks $needed"
done
grep -q '^Recommends:.*gnome-keyring' <<<"$fields" || fail "Recommends lacks a Secret Service provider"
for wanted in qt6-wayland fcitx5-frontend-qt6; do
  grep -q "^Recommends:.*$wanted" <<<"$fields" || fail "Recommends lacks $wanted"
done

# Debian's own checks: no errors; the warnings are shown.
if command -v lintian >/dev/null; then
  lintian --tag-display-limit 0 "$deb" >"$work/lintian.log" 2>&1 || true
  grep -E '^[EW]: ' "$work/lintian.log" || echo "lintian: no errors or warnings"
  ! grep -q '^E: ' "$work/lintian.log" || fail "lintian found errors"
fi

# The entry and metainfo as packaged.
dpkg-deb -x "$deb" "$work/tree"
desktop=$(ls "$work"/tree/usr/share/applications/*.desktop)
desktop-file-validate "$desktop" || fail "desktop-file-validate refused $(basename "$desktop")"
appstreamcli validate --no-net "$work"/tree/usr/share/metainfo/*.metainfo.xml >"$work/appstream.log" 2>&1 \
  || { cat "$work/appstream.log"; fail "appstreamcli refused the metainfo"; }
! grep -E '^[EW]: ' "$work/appstream.log" || fail "appstreamcli warned about the metainfo"
icon=$(sed -n 's/^Icon=//p' "$desktop")
wm_class=$(sed -n 's/^StartupWMClass=//p' "$desktop")
for size in 16 24 32 48 64 128 256 512; do
  [[ -f $work/tree/usr/share/icons/hicolor/${size}x${size}/apps/$icon.png ]] || fail "no ${size}px icon"
done
[[ -f $work/tree/usr/share/icons/hicolor/scalable/apps/$icon.svg ]] || fail "no scalable icon"

# --- installed -----------------------------------------------------------------
apt_get install -y -qq "$deb" >"$work/apt.log" 2>&1 || { cat "$work/apt.log"; fail "apt-get install"; }
installed_here=1
installed=$(dpkg -L velkin)

home=$work/home
mkdir -p "$home"/{data,config,cache,runtime}
chmod 700 "$home/runtime"
(
  cd "$home"
  exec env -i PATH=/usr/bin:/bin DISPLAY="$DISPLAY" HOME="$home" LANG=C.UTF-8 \
    DBUS_SESSION_BUS_ADDRESS="${DBUS_SESSION_BUS_ADDRESS:-}" XAUTHORITY="${XAUTHORITY:-}" \
    XDG_DATA_HOME="$home/data" XDG_CONFIG_HOME="$home/config" XDG_CACHE_HOME="$home/cache" \
    XDG_RUNTIME_DIR="$home/runtime" VELKIN_REPORT_RESOURCES=1 velkin
) >"$work/app.out" 2>"$work/app.err" &
app_pid=$!

window=$(timeout 30 xdotool search --sync --onlyvisible --pid "$app_pid" | head -1) || true
[[ -n $window ]] || { cat "$work/app.err"; fail "the installed program mapped no window"; }
echo "window $window mapped"
properties=$(xprop -id "$window" WM_CLASS _NET_WM_ICON)
grep -q "^WM_CLASS.*\"$wm_class\"" <<<"$properties" || fail "WM_CLASS is not $wm_class"
grep -q 'Icon (' <<<"$properties" || fail "the window has no icon"

for _ in $(seq 100); do grep -q '^mascot' "$work/app.out" && break; sleep 0.1; done
cat "$work/app.out"
grep -qx 'bundle /usr/share/velkin/Velkin_Velkin.bundle' "$work/app.out" \
  || fail "the bundle was not found in the installed data folder"
grep -Eq '^skills [1-9][0-9]*$' "$work/app.out" || fail "the skill catalog did not load"
grep -Eq '^mascot [1-9][0-9]*x[1-9][0-9]*$' "$work/app.out" || fail "the mascot did not load"
if grep -v '^dbus-daemon' "$work/app.err" | grep -q .; then
  cat "$work/app.err"
  fail "the program wrote errors"
fi

kill "$app_pid"
wait "$app_pid" 2>/dev/null || true
app_pid=

# The installed program on Wayland: first frame, hand-over, SIGTERM.
status=0
bash "$(dirname "${BASH_SOURCE[0]}")/../app/wayland-smoke.sh" /usr/bin/velkin "$work/wayland" \
  "$build/bin/velkin-render" >"$work/wayland.log" 2>&1 || status=$?
if ((status == 77)); then
  echo "not on Wayland: $(tail -1 "$work/wayland.log")"
elif ((status != 0)); then
  cat "$work/wayland.log"
  fail "the installed program failed on Wayland"
else
  echo "the installed program runs natively on Wayland"
fi

# --- purged --------------------------------------------------------------------
apt_get purge -y -qq velkin >"$work/apt.log" 2>&1 || { cat "$work/apt.log"; fail "apt-get purge"; }
installed_here=
left=()
while IFS= read -r path; do
  [[ -z $path || $path == /. ]] && continue
  if [[ -f $path || -L $path ]]; then left+=("$path"); fi
  # Folders of our own (no other package shares them) must be gone too.
  if [[ -d $path ]] && ! dpkg -S "$path" >/dev/null 2>&1 \
    && [[ -z $(ls -A "$path" 2>/dev/null) || $path == */velkin* ]]; then
    left+=("$path/")
  fi
done <<<"$installed"
((${#left[@]} == 0)) || fail "left behind after purge: ${left[*]}"
echo "PASS: package built, installed, started and purged without leftovers"
