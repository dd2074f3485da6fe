#!/usr/bin/env bash
# Installs what is missing, builds the application and starts it.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${VELKIN_BUILD_DIR:-$root/build}
bash "$root/scripts/setup.sh"
VELKIN_BUILD_DIR=$build bash "$root/scripts/build.sh" --target velkin --target velkin_bundle
exec "$build/bin/velkin" "$@"
