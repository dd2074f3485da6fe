#!/usr/bin/env bash
# Installs every Debian package the build and the tests need. Safe to run again:
# packages that are already installed are skipped.
set -euo pipefail

packages=(
  # build
  build-essential cmake ninja-build pkg-config
  qt6-base-dev qt6-base-dev-tools qt6-svg-dev qt6-pdf-dev qcoro-qt6-dev
  libsecret-1-dev libsimdjson-dev libfontconfig-dev libmd4c-dev
  # launch: X11 window activation, packaging and its checks
  libxcb1-dev dpkg-dev appstream desktop-file-utils lintian xdotool x11-utils
  # run
  fonts-noto-cjk fcitx5-frontend-qt6 qt6-qpa-plugins libqt6svg6
  # Qt's own texts (file panel, context menus, standard buttons) in Chinese
  qt6-translations-l10n
  # tests
  gnome-keyring dbus dbus-x11 xvfb xauth libsecret-tools qpdf
  # the accessibility bus, which the tests turn on to hear what the views announce
  at-spi2-core
  # the input-method test: a real pinyin input method driven through the X server
  fcitx5 fcitx5-chinese-addons xdotool
  # and IBus with its pinyin engine, the other input method of Debian's desktops
  ibus ibus-libpinyin
  # the program on Wayland, natively, under a headless compositor; sway offers
  # window activation, which weston lacks, and the test asks it for a token
  # through a small Wayland client of ours; wl-clipboard reads what was copied
  qt6-wayland weston sway jq libwayland-dev libwayland-bin wayland-protocols wl-clipboard
)

# The tests against the real Codex CLI install it with npm. Only when npm is
# absent: a node from elsewhere (NodeSource) ships its own npm and conflicts
# with Debian's.
if ! command -v npm >/dev/null; then
  packages+=(nodejs npm)
fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if ((${#missing[@]})); then
  echo "Installing: ${missing[*]}"
  sudo_cmd=()
  if [[ $(id -u) -ne 0 ]]; then sudo_cmd=(sudo); fi
  export DEBIAN_FRONTEND=noninteractive
  "${sudo_cmd[@]}" apt-get update -qq
  "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
