#!/usr/bin/env bash
# Runs a command the way the tests need it: inside a private D-Bus session with
# its own unlocked gnome-keyring (so the real Secret Service is exercised
# without touching a person's keyring), under a virtual X display, with every
# per-user folder pointed into a throw-away directory.
set -euo pipefail

scratch=$(mktemp -d -t velkin-session.XXXXXX)
trap 'rm -rf "$scratch"' EXIT
mkdir -p "$scratch"/{data,config,cache,runtime}
chmod 700 "$scratch/runtime"
export XDG_DATA_HOME="$scratch/data" XDG_CONFIG_HOME="$scratch/config"
export XDG_CACHE_HOME="$scratch/cache" XDG_RUNTIME_DIR="$scratch/runtime"
unset DBUS_SESSION_BUS_ADDRESS

inner='
  # An empty standard input never creates the login keyring; a newline does.
  eval "$(printf "\n" | gnome-keyring-daemon --unlock --components=secrets)"
  export GNOME_KEYRING_CONTROL
  exec xvfb-run -a -s "-screen 0 1920x1200x24 -nolisten tcp" "$@"
'
dbus-run-session -- bash -c "$inner" velkin-session "$@"
