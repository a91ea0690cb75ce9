# Shared by the end-to-end scripts of the desktop programs; sourced, never run. Each script runs
# twice: outside, desktop_session_enter checks the tools and starts it again inside a session
# bus and an X server of its own (with_x_server.sh, which says 77 without one); inside, a
# scratch folder holds a user of its own.
DESKTOP_SESSION_DIR=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
fail=0
pids=()

# desktop_session_enter SCRIPT BIN [TOOL...]: exits 77 (skipped) when a tool is missing.
desktop_session_enter() {
    local script=$1 bin=$2 tool
    shift 2
    for tool in xdotool dbus-run-session "$@"; do
        if ! command -v "$tool" >/dev/null; then
            echo "SKIP: $tool is missing (scripts/install-deps.sh installs it)"
            exit 77
        fi
    done
    exec dbus-run-session -- "$DESKTOP_SESSION_DIR/with_x_server.sh" "$script" "$bin" --inside
}

# The scratch folder $work, removed at the end with the programs started into pids.
desktop_session_scratch() {
    work=$(mktemp -d)
    trap desktop_session_cleanup EXIT
}
desktop_session_cleanup() {
    local pid
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null; done
    rm -rf "$work"
}

# A user of our own: home, settings and runtime folder inside $work.
desktop_session_home() {
    export HOME=$work/home XDG_CONFIG_HOME=$work/config XDG_RUNTIME_DIR=$work/run
    mkdir -p "$HOME" "$XDG_CONFIG_HOME/vornex" "$XDG_RUNTIME_DIR"
    chmod 700 "$XDG_RUNTIME_DIR"
    # Qt and the X libraries keep caches until the very end of the process.
    export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0"
}

say() { echo "FAIL: $*"; fail=1; }
die() {
    echo "FAIL: $*"
    timeout 20 xdotool search --onlyvisible --name . getwindowname %@ 2>/dev/null |
        sed 's/^/  window: /'
    exit 1
}
# Waits (at most $1 seconds) until the command after it succeeds. The limit is one of time, not
# of tries: on a busy machine each try may itself take a second.
wait_for() {
    local deadline=$((SECONDS + $1))
    shift
    while :; do
        "$@" && return 0
        [ "$SECONDS" -lt "$deadline" ] || return 1
        sleep 0.1
    done
}
running() { kill -0 "$1" 2>/dev/null; }
