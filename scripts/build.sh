#!/usr/bin/env bash
# Configures and builds into $VELKIN_BUILD_DIR (default: build/ in the checkout).
# Arguments are passed to the build step, for example: --target velkin
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${VELKIN_BUILD_DIR:-$root/build}
cmake -S "$root" -B "$build" -G Ninja -DVELKIN_WERROR=ON >/dev/null
cmake --build "$build" "$@"
