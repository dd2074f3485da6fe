# Sourced by the Wayland tests that bring their own X server or sway.

fail() { echo "FAIL: $*" >&2; exit 1; }

# Exits 77 (skipped) unless every program named and Qt's Wayland plugin are installed.
require() {
  for program in "$@"; do
    command -v "$program" >/dev/null || { echo "SKIP: $program is not installed"; exit 77; }
  done
  local plugins
  plugins=$(qtpaths6 --query QT_INSTALL_PLUGINS 2>/dev/null || echo /usr/lib/x86_64-linux-gnu/qt6/plugins)
  [[ -e $plugins/platforms/libqwayland-generic.so ]] || { echo "SKIP: Qt's Wayland plugin is not installed"; exit 77; }
}

# begin_work NAME: a work folder in $work, removed at exit with every process
# whose pid is added to the array pids.
begin_work() {
  work=$(mktemp -d -t "velkin-$1.XXXXXX")
  chmod 700 "$work"
  pids=()
  trap 'for pid in "${pids[@]}"; do kill -9 "$pid" 2>/dev/null || true; done; rm -rf "$work"' EXIT
}

# Runs a program in the background until the test ends, quietly.
background() {
  "$@" &
  pids+=($!)
  disown $!
}

# start_private_x WxH [Xvfb options]: an X server of the test's own, so that no
# other test's window takes its input; exports DISPLAY.
start_private_x() {
  local geometry=$1
  shift
  exec 3>"$work/display"
  background Xvfb -displayfd 3 -screen 0 "${geometry}x24" -nolisten tcp "$@" >"$work/xvfb.log" 2>&1
  exec 3>&-
  for _ in $(seq 100); do [[ -s $work/display ]] && break; sleep 0.1; done
  [[ -s $work/display ]] || fail "Xvfb did not start"
  export DISPLAY=:$(head -1 "$work/display")
}

# program_home FIXTURE: the program's own home and runtime folder, its task
# file a copy of FIXTURE.
program_home() {
  export HOME=$work/home XDG_DATA_HOME=$work/home/data XDG_CONFIG_HOME=$work/home/config
  export XDG_RUNTIME_DIR=$work/runtime
  mkdir -p "$XDG_DATA_HOME/Velkin" "$XDG_RUNTIME_DIR"
  chmod 700 "$XDG_RUNTIME_DIR"
  cp "$1" "$XDG_DATA_HOME/Velkin/tasks.json"
}

# start_sway BACKEND CONFIG-LINE...: a sway of the test's own (headless, or x11
# on $DISPLAY, which must let nobody in: Xvfb -ac, and which then gives it a
# keyboard and a pointer); exports WAYLAND_DISPLAY (its socket's path) and
# SWAYSOCK. sway refuses to run as root: there it runs as nobody, in a runtime
# folder of nobody's, which the work folder around it lets nobody reach.
start_sway() {
  local backend=$1
  shift
  local runtime=$work/sway
  mkdir -p "$runtime"
  chmod 700 "$runtime"
  local as_sway=()
  if [[ $(id -u) -eq 0 ]]; then
    chmod 711 "$work"
    chown nobody "$runtime"
    as_sway=(setpriv --reuid=nobody --regid=nogroup --clear-groups)
  fi
  printf '%s\n' "$@" >"$work/sway.conf"
  chmod 644 "$work/sway.conf"
  local display=(-u DISPLAY)
  [[ $backend == x11 ]] && display=(DISPLAY="$DISPLAY")
  background env -u WAYLAND_DISPLAY "${display[@]}" HOME="$runtime" XDG_RUNTIME_DIR="$runtime" \
    WLR_BACKENDS="$backend" WLR_LIBINPUT_NO_DEVICES=1 WLR_RENDERER=pixman "${as_sway[@]}" \
    sway -c "$work/sway.conf" >"$work/sway.log" 2>&1
  local socket=
  for _ in $(seq 100); do
    socket=$(find "$runtime" -maxdepth 1 -type s -name 'wayland-*' | head -1)
    [[ -n $socket ]] && break
    sleep 0.1
  done
  [[ -n $socket ]] || { cat "$work/sway.log"; fail "sway did not start"; }
  export WAYLAND_DISPLAY=$socket
  SWAYSOCK=$(find "$runtime" -maxdepth 1 -type s -name 'sway-ipc.*' | head -1)
  export SWAYSOCK
}

# await WHAT COMMAND...: waits up to 30 s for COMMAND to succeed, else fails
# saying WHAT, and what COMMAND last left in await_detail.
await() {
  local what=$1
  shift
  await_detail=
  for _ in $(seq 300); do
    "$@" && return 0
    sleep 0.1
  done
  fail "$what${await_detail:+ ($await_detail)}"
}

# await_first_frame PID LOG: waits for the program, which logs its Wayland
# requests to LOG (WAYLAND_DEBUG=1), to commit its first frame.
await_first_frame() {
  local pid=$1 log=$2
  for _ in $(seq 300); do
    grep -qE -- '-> wl_surface@[0-9]+\.attach\(wl_buffer@' "$log" && return 0
    kill -0 "$pid" 2>/dev/null || { tail -20 "$log"; fail "the program ended before its first frame"; }
    sleep 0.1
  done
  fail "no frame was committed within 30 s"
}

# toplevel LOG TITLE: the newest xdg toplevel given this title (an extended
# pattern), or nothing. Qt may add the application's name to a window's title.
toplevel() {
  grep -oE -- "-> xdg_toplevel@[0-9]+\\.set_title\\(\"$2( — 维尔金)?\"\\)" "$1" \
    | grep -oE 'xdg_toplevel@[0-9]+' | tail -1 || true
}

# expect_child LOG SHEET-TITLE: the toplevel so titled must be a child window
# of the main one ("维尔金").
expect_child() {
  local main sheet
  main=$(toplevel "$1" '维尔金')
  sheet=$(toplevel "$1" "$2")
  [[ -n $main && -n $sheet ]] || fail "the window or its sheet is not an xdg-shell toplevel"
  grep -qF -- "-> $sheet.set_parent($main)" "$1" || fail "the sheet is not a child window of the main one"
}

# end_with_sigterm PID: SIGTERM must end the program within 5 s, with status 0.
end_with_sigterm() {
  local pid=$1 status=0
  kill -TERM "$pid"
  for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
  kill -0 "$pid" 2>/dev/null && fail "SIGTERM did not end the program within 5 s"
  wait "$pid" || status=$?
  ((status == 0)) || fail "the program ended with status $status after SIGTERM"
}
