# Shared by scripts/run and scripts/demo (sourced, not run): starts the local stand-ins of
# tests/standin (backend with a demo account, AI gateway, route server) on 127.0.0.1, exports the
# environment that points the program at them, runs the program and stops the stand-ins with it.
# Needs build_dir set.

# start_standins FOLDER [--data DATA]: the stand-ins' printed environment goes to FOLDER/standin.env
# (this run's only; with DATA the Rovozi lines are also added to DATA/rovozi-codes.txt, kept). Until
# they serve it goes to a file of this run beside it, so that stand-ins that do not start (another
# one holds DATA) leave the standin.env of the running ones as it was.
start_standins() {
  local folder=$1
  shift
  mkdir -p "$folder"
  standin_env="$folder/standin.env"
  standin_starting=$(mktemp "$folder/standin.env.XXXXXX")
  trap stop_standins EXIT
  # The Rovozi codes and new account ids are shown on the console as they come.
  "$build_dir/bin/corvanti-standin" --codes-to-stderr "$@" > "$standin_starting" &
  standin_pid=$!
  for _ in $(seq 300); do
    grep -q '^# demo account' "$standin_starting" && break
    kill -0 "$standin_pid" 2>/dev/null || break
    sleep 0.1
  done
  if ! grep -q '^# demo account' "$standin_starting"; then
    echo "the local stand-ins did not start" >&2
    exit 1
  fi
  # The stand-ins go on writing their Rovozi lines into the file under its new name.
  mv -f "$standin_starting" "$standin_env"
  standin_starting=
  export_standins "$standin_env"
}

# wake_running_program [RUNTIME_DIR]: asks a Corvanti.Windows of this user that runs already to show
# its window, over its single-instance socket (in RUNTIME_DIR as XDG_RUNTIME_DIR, else in the
# temporary folder, as the program finds it); true when a running program took the line.
wake_running_program() {
  local runtime=${1:-} socket
  if [ -n "$runtime" ] && [ -d "$runtime" ]; then
    socket="$runtime/Corvanti.Windows"
  else
    socket="${TMPDIR:-/tmp}/Corvanti.Windows-$(id -u)"
  fi
  [ -S "$socket" ] && command -v socat >/dev/null || return 1
  printf 'ACTIVATE\r\n' | socat -u -T 2 - "UNIX-CONNECT:$socket" 2>/dev/null
}

# use_standins FILE: the stand-ins another run started (its standin.env), without starting any.
use_standins() {
  standin_env=$1
  if ! grep -q '^# demo account' "$standin_env" 2>/dev/null; then
    echo "no running stand-ins are described in $standin_env" >&2
    exit 1
  fi
  export_standins "$standin_env"
}

export_standins() {
  while IFS='=' read -r name value; do
    case "$name" in CORVANTI_* | ROVOZI_*) export "$name=$value" ;; esac
  done < "$1"
  demo_login=$(sed -n 's/^# demo account: //p' "$1")
}

# The stand-ins get 10 s to stop after TERM; one that is still running then is killed, and says so.
# The wait is a loop of this shell (no helper process that could outlive the script), and a second
# call (the exit trap after run_program) finds nothing left to stop.
stop_standins() {
  local pid=${standin_pid:-}
  standin_pid=
  if [ -n "${standin_starting:-}" ]; then
    rm -f "$standin_starting"
    standin_starting=
  fi
  if [ -n "$pid" ]; then
    kill -TERM "$pid" 2>/dev/null || true
    local bound=${CORVANTI_STANDIN_STOP_BOUND:-10}
    local turns=$(( bound * 10 ))
    while [ "$turns" -gt 0 ] && kill -0 "$pid" 2>/dev/null; do
      sleep 0.1
      turns=$(( turns - 1 ))
    done
    if kill -0 "$pid" 2>/dev/null; then
      echo "the local stand-ins did not stop within $bound s after TERM: killed" >&2
      kill -KILL "$pid" 2>/dev/null || true
    fi
    wait "$pid" 2>/dev/null || true
  fi
  stop_following
}

# follow_codes FILE: shows the Rovozi lines of another run's stand-ins (their standin.env) here as
# they come, until stop_following.
follow_codes() {
  tail -n +1 -s 0.2 -f "$1" > >(grep --line-buffered '^# Rovozi') &
  follower_pid=$!
}

stop_following() {
  local pid=${follower_pid:-}
  follower_pid=
  if [ -n "$pid" ]; then
    kill -TERM "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  fi
}

# run_program ARGS...: the program in the background so that a TERM, INT or HUP to this script
# reaches it; returns with the program's exit status once it has ended.
run_program() {
  "$build_dir/bin/Corvanti.Windows" "$@" &
  local program=$!
  trap 'kill -TERM '"$program"' 2>/dev/null || true' TERM INT HUP
  local status=0
  while :; do
    status=0
    wait "$program" || status=$?
    # A signal handled by the trap ends the wait early; the program is still ending then.
    kill -0 "$program" 2>/dev/null || break
  done
  trap - TERM INT HUP
  stop_standins
  return "$status"
}
