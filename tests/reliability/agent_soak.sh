#!/usr/bin/env bash
# The agent soaked: the real vornex-sentry runs for MINUTES minutes (30 by default) on an X
# server and a session bus of its own, with a daily check in every one of those minutes that
# securely deletes a scratch file made for it. At the end: every check ran and was logged once,
# no scratch file is left, and the agent's resident memory grew by no more than 2 MiB after its
# first run. By hand (not in CI): tests/reliability/agent_soak.sh build/bin [MINUTES]
set -u
BIN=${1:?usage: agent_soak.sh BIN_FOLDER [MINUTES]}
BIN=$(cd "$BIN" && pwd)
MINUTES=${2:-30}
SKIP=77

. "$(dirname "$0")/../desktop/desktop_session.sh"
[ "${3:-}" = --inside ] || { set -- "$BIN" "$MINUTES"; exec_inside=1; }
if [ "${exec_inside:-0}" = 1 ]; then
    for tool in xdotool dbus-run-session python3; do
        command -v "$tool" >/dev/null || { echo "SKIP: $tool is missing"; exit $SKIP; }
    done
    exec dbus-run-session -- "$DESKTOP_SESSION_DIR/with_x_server.sh" "$0" "$BIN" "$MINUTES" \
        --inside
fi

desktop_session_scratch
desktop_session_home
export TZ=UTC XDG_STATE_HOME=$work/state
log=$XDG_STATE_HOME/vornex/"Vornex Sentry.log"
mkdir -p "$work/scratch"

# One daily check per minute, from the minute after next on; each deletes its own file.
start=$(( ($(date +%s) / 60 + 2) * 60 ))
python3 - "$start" "$MINUTES" "$work/scratch" "$XDG_CONFIG_HOME/vornex/com.vornexsoft.json" <<'PY'
import json, sys, time
start, minutes, scratch, out = int(sys.argv[1]), int(sys.argv[2]), sys.argv[3], sys.argv[4]
checks = []
for n in range(minutes):
    t = time.gmtime(start + 60 * n)
    hour = t.tm_hour % 12 or 12
    checks.append({"Description": f"soak {n}", "checkTime": 1, "dailyHour": hour,
                   "dailyMinute": t.tm_min, "dailyPM": int(t.tm_hour >= 12), "autoLogoff": 0,
                   "wipeOptions": {"wipeKind": 2, "wipeAllMem": 0, "clearHistory": 0,
                                   "clearDetails": 0, "stdFiles": [], "thorFiles": [],
                                   "filesOrDirs": [f"{scratch}/soak-{n}.txt"]}})
json.dump({"eAlgorithm": 1, "sdOverwriteHD": 1, "ksChecks": checks}, open(out, "w"))
PY
for ((n = 0; n < MINUTES; n++)); do
    head -c 20000 /dev/urandom >"$work/scratch/soak-$n.txt"
done

"$BIN/vornex-sentry" &
agent=$!
pids+=($agent)
rss() { awk '/^VmRSS/ { print $2 }' "/proc/$1/status" 2>/dev/null; }
first_rss=
for ((n = 0; n < MINUTES; n++)); do
    # Some seconds into the minute after the check's.
    now=$(date +%s)
    until=$((start + 60 * n + 70))
    [ "$until" -gt "$now" ] && sleep $((until - now))
    running "$agent" || die "the agent ended after $n checks"
    [ -e "$work/scratch/soak-$n.txt" ] && say "check $n left its file"
    [ -z "$first_rss" ] && first_rss=$(rss "$agent")
    echo "minute $n: rss $(rss "$agent") KiB"
done
last_rss=$(rss "$agent")
kill -TERM "$agent"
wait "$agent" || say "the agent ended with $?"

runs=$(grep -c "Vornex Sentry X Version 3.1 was run" "$log" 2>/dev/null || echo 0)
[ "$runs" = "$MINUTES" ] || say "$runs runs logged, not $MINUTES"
left=$(ls "$work/scratch" | wc -l)
[ "$left" = 0 ] || say "$left scratch files left"
growth=$((last_rss - first_rss))
echo "checks: $MINUTES; runs logged: $runs; files left: $left; rss after the first run" \
     "$first_rss KiB, at the end $last_rss KiB (growth $growth KiB)"
[ "$growth" -le 2048 ] || say "resident memory grew by $growth KiB"
[ $fail = 0 ] && echo "agent soak: all passed"
exit $fail
