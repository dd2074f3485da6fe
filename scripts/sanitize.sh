#!/usr/bin/env bash
# Builds the tests a second time with AddressSanitizer and UndefinedBehavior-
# Sanitizer (scripts/sanitizers/build.sh, the build the fuzz targets use too)
# and runs them, two at a time.
#   bash scripts/sanitize.sh [ctest arguments...]
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${VELKIN_SANITIZE_BUILD_DIR:-$root/build-sanitize}
bash "$root/scripts/sanitizers/build.sh" "$build" velkin_tests

source "$root/scripts/sanitizers/options.sh"
# package_smoke packs the build tree into the Debian package and installs it
# system-wide: a sanitizer build must never become the installed program, and
# the normal run already covers it. wayland_smoke checks Qt's Wayland plugin
# and the compositor, not code of ours that the X11 tests do not run;
# wayland_activation, wayland_seat and wayland_drop likewise: the hand-over
# between two starts, copying, sheets and drops run under the sanitizers in
# their own tests.
exec bash "$root/scripts/with-test-session.sh" \
  ctest --test-dir "$build" --output-on-failure --no-tests=error -j2 \
  -E '^(package_smoke|wayland_smoke|wayland_activation|wayland_seat|wayland_drop)$' "$@"
