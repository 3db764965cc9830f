# Shared by the window test scripts: a private Xvfb on a free display, a
# scratch directory, and helpers to wait for things. Source it; it cleans up
# after itself when the script exits.
set -euo pipefail

work=$(mktemp -d -t sq-window-test.XXXXXX)
pids=()
# Every process started is ended and gone before the scratch directory is
# removed, so none of them writes into it afterwards (a game still saving a
# file would leave the directory behind); one that will not end on SIGTERM
# within 5 s is killed. A pid is signalled only while it is still this
# script's child: one that ended earlier (a game the test ended itself) may
# have been given by now to a process of another test.
ours() { [ "$(ps -o ppid= -p "$1" 2>/dev/null | tr -d ' ')" = "$$" ]; }
cleanup() {
  local pid i
  for pid in "${pids[@]}"; do ours "$pid" && kill "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do
    for ((i = 0; i < 100; i++)); do ours "$pid" && kill -0 "$pid" 2>/dev/null || break; sleep 0.05; done
    ours "$pid" && kill -KILL "$pid" 2>/dev/null || true
  done
  wait 2>/dev/null || true
  rm -rf "$work" || { sleep 0.2; rm -rf "$work"; }
}
trap cleanup EXIT
# The games keep their best times and their caches in the scratch folder,
# never the home's, and take their screenshots' folder from each test: the
# home and the config folder (where user-dirs.dirs names the pictures
# folder) are the scratch folder's too.
export XDG_DATA_HOME="$work/data" XDG_CACHE_HOME="$work/cache" XDG_CONFIG_HOME="$work/config" HOME="$work/home"
mkdir -p "$HOME"
unset XDG_PICTURES_DIR

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

# Starts Xvfb with a desktop of $1 (default 1600x1200); it picks a free
# display itself and tells us which. A script may start another one later:
# DISPLAY (and $xvfb_pid) then name the newest. The server keeps its state when its last
# client leaves (-noreset): a keyboard layout set before the game starts
# stays in force.
start_xvfb() {
  rm -f "$work/display"
  Xvfb -displayfd 3 -screen 0 "${1:-1600x1200}x24" -nolisten tcp -noreset 3>"$work/display" >"$work/xvfb.log" 2>&1 &
  xvfb_pid=$!
  pids+=($xvfb_pid)
  for _ in $(seq 100); do
    [ -s "$work/display" ] && break
    sleep 0.05
  done
  [ -s "$work/display" ] || fail "Xvfb did not start: $(cat "$work/xvfb.log")"
  export DISPLAY=":$(cat "$work/display")"
  # A client that can talk to the server, before the game is started on it.
  wait_for 'xdpyinfo >/dev/null 2>&1' 10 || fail "Xvfb on $DISPLAY takes no clients: $(cat "$work/xvfb.log")"
}

# Waits up to $2 seconds (default 10) for the command in $1 to succeed.
wait_for() {
  local tries=$(( ${2:-10} * 20 ))
  for _ in $(seq "$tries"); do
    eval "$1" && return 0
    sleep 0.05
  done
  return 1
}

# The id of the game's window, once it is shown.
find_window() {
  local id=""
  wait_for '[ -n "$(xdotool search --name "^Shimmerquestling$" 2>/dev/null | head -1)" ]' 20 ||
    fail "no window titled Shimmerquestling$( [ -s "$work/stderr" ] && printf ' (the game said: %s)' "$(cat "$work/stderr")")"
  id=$(xdotool search --name '^Shimmerquestling$' | head -1)
  echo "$id"
}
