#!/usr/bin/env bash
# Vornex Wipe end to end, as a user meets it: on a real X server (Xvfb) with a real session bus,
# keys typed into its window with xdotool, over a small ext4 image mounted on a loop device.
#   1. a volume mounted while the program runs appears in its table; chosen by typing its name
#      and wiped in the standard mode, its free space no longer holds what a deleted file left
#      there (the image is scanned), and the window is idle again;
#   2. quitting during a long wipe asks; "Yes" ends the wipe and the program, and no fill file
#      or record is left;
#   3. asked to end (SIGTERM) during a wipe, the program cancels it and ends normally.
# Every wait has a limit in time and every outside tool a time-out; should the run still outlast
# its budget, it shows what it was waiting for and each thread of the program before it ends.
# Exits 77 (skipped) without root, mkfs.ext4, Xvfb, xdotool or a session bus.
set -u
BIN=${1:?usage: wipe_desktop_test.sh BIN_FOLDER}
BIN=$(cd "$BIN" && pwd)
SKIP=77

. "$(dirname "$0")/../desktop/desktop_session.sh"
if [ "${2:-}" != --inside ]; then
    if [ "$(id -u)" != 0 ]; then
        echo "SKIP: needs root to mount test volumes"
        exit $SKIP
    fi
    # What it mounts is seen by no other program and goes with it, also when run by hand.
    if [ -z "${VX_WIPE_DESKTOP_NAMESPACE:-}" ]; then
        unshare --mount --propagation private true 2>/dev/null ||
            { echo "SKIP: no mount namespace of its own (unshare)"; exit $SKIP; }
        VX_WIPE_DESKTOP_NAMESPACE=1 exec unshare --mount --propagation private -- "$0" "$@"
    fi
    desktop_session_enter "$0" "$BIN" mkfs.ext4 mount
fi

work=$(mktemp -d)
pids=()
cleanup() {
    local pid
    for pid in "${pids[@]}"; do kill -9 "$pid" 2>/dev/null && wait "$pid" 2>/dev/null; done
    timeout 60 umount "$work/vol" 2>/dev/null
    timeout 60 umount "$work" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 1' TERM
# The images live in memory, so overwriting in place reaches their old data (no warning).
mount -t tmpfs -o size=96m tmpfs "$work" || { echo "SKIP: mounting a tmpfs is not permitted"; exit $SKIP; }
desktop_session_home
mkdir -p "$work/vol"
# What earlier work left to be written goes to disk first: the wipe's worker has the idle I/O
# class and would wait behind it.
timeout 60 sync
passes() { echo "{\"sdOverwriteHD\": $1}" >"$XDG_CONFIG_HOME/vornex/com.vornexsoft.json"; }

xdo() { timeout 20 xdotool "$@"; }
# The visible windows whose title matches $1 (an extended regular expression), one id a line.
windows() { xdo search --onlyvisible --name "$1" 2>/dev/null; }
# Exactly one window titled $1 (the main window, no alert over it).
alone() { [ "$(windows "^$1\$" | wc -l)" = 1 ]; }
keys() {
    xdo windowactivate --sync "$1" 2>/dev/null || xdo windowfocus --sync "$1"
    shift
    xdo "$@"
}
# The test volume's writes in its image; only that file system is flushed, not the machine's.
flushed() { timeout 60 sync -f "$work/vol"; }
markers() { grep -c -a -F "$1" "$work/vol.img"; }
# Every process of the run (from the session bus's launcher down), with what each waits in.
process_tree() {
    local pid children all=
    children=$(awk '{print $4}' /proc/$PPID/stat)
    while [ -n "$children" ]; do
        all="$all $children"
        children=$(for pid in $children; do cat /proc/"$pid"/task/*/children 2>/dev/null; done)
    done
    ps -o pid,ppid,stat,wchan:28,etime,args -p "$(echo $all | tr ' ' ,)"
}
# What the program is doing: its windows, and where each of its threads waits.
diagnose() {
    echo "windows: $(for w in $(xdo search --onlyvisible --name . 2>/dev/null); do
        printf '"%s" ' "$(xdo getwindowname "$w")"; done)"
    local t stat
    for t in /proc/"$program"/task/*; do
        # The fields after the name, which may hold spaces and parentheses.
        stat=$(sed 's/.*) //' "$t/stat" 2>/dev/null)
        echo "thread $(cat "$t/comm" 2>/dev/null): state $(echo "$stat" | awk '{print $1}'), nice \
$(echo "$stat" | awk '{print $17}'), waits in $(cat "$t/wchan" 2>/dev/null)"
    done
}
# Started in the background: once the run has taken $1 seconds, which is short of the time the
# harness gives it, what it waits for and the program's threads, and the run ends with a failure.
watchdog() {
    local i p
    # In short steps: a sleep outliving this subshell would hold the run's output open.
    for ((i = 0; i < $1; i++)); do sleep 1; done
    echo "FAIL: still running after $1 s"
    process_tree
    p=$(cat "$work/program" 2>/dev/null)
    if [ -n "$p" ]; then
        program=$p diagnose
        if command -v gdb >/dev/null; then
            timeout 60 gdb -batch -p "$p" -ex 'thread apply all bt' 2>&1 | grep -v '^\[New LWP'
        fi
    fi
    kill -TERM $$
}
fills() { ls "$work/vol"/_temp*.vorx 2>/dev/null | wc -l; }
record_empty() {
    local f=$XDG_CONFIG_HOME/vornex/com.vornexsoft.temp.json
    [ ! -s "$f" ] || ! grep -q vorx "$f"
}
start() {
    "$BIN/vornex-wipe" &
    program=$!
    echo "$program" >"$work/program"
    pids+=($program)
    wait_for 60 alone "Vornex Wipe" || die "vornex-wipe showed no window"
    main=$(windows "^Vornex Wipe\$" | head -1)
}
# Chooses the test's volume in the table by typing its name, and presses Start.
wipe_volume() {
    keys "$main" key alt+s alt+v
    xdo type --delay 20 "$work/vol"
    sleep 0.5
    keys "$main" key alt+r
}

watchdog 450 &
pids+=($!)
passes 1
# Big enough that a wipe of 35 passes (the most the settings allow) is still under way when it
# is interrupted below.
truncate -s 64M "$work/vol.img"
# 4 KiB blocks, as mkfs.ext4 makes them for volumes of a usable size: on an image this small it
# would choose 1 KiB blocks, of which ext4 never gives a file the last free one.
timeout 60 mkfs.ext4 -q -F -m 0 -b 4096 "$work/vol.img" || { echo "SKIP: mkfs.ext4 failed"; exit $SKIP; }

# 1. Mounted after the start, chosen by name, wiped.
start
timeout 60 mount -o loop "$work/vol.img" "$work/vol" ||
    { echo "SKIP: mounting a loop device is not permitted"; exit $SKIP; }
# Every free block within reach: none kept back even from the superuser.
device=$(awk -v m="$work/vol" '$2 == m { print $1 }' /proc/mounts)
echo 0 >"/sys/fs/ext4/${device##*/}/reserved_clusters" || die "the reserved clusters cannot be set"
marker='<<vornex desktop wipe marker>>'
for ((i = 0; i < 2000; i++)); do echo "$marker"; done >"$work/vol/deleted"
flushed
rm "$work/vol/deleted"
flushed
[ "$(markers "$marker")" -gt 100 ] || die "the marker did not reach the image"
sleep 0.5
wipe_volume
# The end: the window idle again without a message, then the marker gone from the image. The
# image is looked at only once the window is idle: scanning it meanwhile would take the time of
# a worker that runs at the lowest priority.
wiped() { alone "Vornex Wipe" && [ "$(fills)" = 0 ] && flushed && [ "$(markers "$marker")" = 0 ]; }
# The worker runs at nice 19: on a machine busy with other work it gets little of the CPU.
wait_for 180 wiped || die "not wiped: the marker $(markers "$marker") times in the image, \
windows: $(diagnose | head -1)"

# 2. Quitting during a long wipe.
passes 35
wipe_volume
wait_for 30 eval '[ -n "$(windows "^Wiping [0-9]+%")" ]' || die "the wipe did not start"
keys "$(windows "^Wiping " | head -1)" key ctrl+q
# The question: the window titled Vornex Wipe that is not the main window (whose title is that
# too once the wipe is over).
question() { windows "^Vornex Wipe\$" | grep -vx "$main" | head -1; }
wait_for 20 eval '[ -n "$(question)" ]' || { diagnose; die "no question before quitting"; }
# What the question found: kept for a failure below.
before=$(diagnose)
keys "$(question)" key Return
# The worker stops at the end of the write under way, which at the idle I/O class may wait.
wait_for 90 eval '! running $program' ||
    { echo "before Return: $before"; diagnose; die "vornex-wipe did not end after Yes"; }
wait "$program" || say "vornex-wipe ended with status $? after Yes"
[ "$(fills)" = 0 ] || say "a fill file was left after quitting"
record_empty || say "the record of the fill file was left after quitting"

# 3. SIGTERM during a wipe.
start
wipe_volume
wait_for 30 eval '[ -n "$(windows "^Wiping [0-9]+%")" ]' || die "the second wipe did not start"
kill -TERM "$program"
wait_for 90 eval '! running $program' || { diagnose; die "vornex-wipe did not end when asked to"; }
wait "$program"
status=$?
[ $status = 0 ] || say "vornex-wipe ended with status $status when asked to end"
[ "$(fills)" = 0 ] || say "a fill file was left after SIGTERM"
record_empty || say "the record of the fill file was left after SIGTERM"

[ $fail = 0 ] && echo "Vornex Wipe end to end: all passed"
exit $fail
