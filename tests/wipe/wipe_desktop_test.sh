#!/usr/bin/env bash
# Vornex Wipe end to end, as a user meets it: on a real X server (Xvfb) with a real session bus,
# keys typed into its window with xdotool, over a small ext4 image mounted on a loop device.
#   1. a volume mounted while the program runs appears in its table; chosen by typing its name
#      and wiped in the standard mode, its free space no longer holds what a deleted file left
#      there (the image is scanned), and the window is idle again;
#   2. quitting during a long wipe asks; "Yes" ends the wipe and the program, and no fill file
#      or record is left;
#   3. asked to end (SIGTERM) during a wipe, the program cancels it and ends normally.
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
    desktop_session_enter "$0" "$BIN" mkfs.ext4 mount
fi

work=$(mktemp -d)
pids=()
cleanup() {
    for pid in "${pids[@]}"; do kill -9 "$pid" 2>/dev/null && wait "$pid" 2>/dev/null; done
    umount "$work/vol" 2>/dev/null
    umount "$work" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT
# The images live in memory, so overwriting in place reaches their old data (no warning).
mount -t tmpfs -o size=96m tmpfs "$work" || { echo "SKIP: mounting a tmpfs is not permitted"; exit $SKIP; }
desktop_session_home
mkdir -p "$work/vol"
# What earlier work left to be written goes to disk first: the wipe's worker has the idle I/O
# class and would wait behind it.
sync
passes() { echo "{\"sdOverwriteHD\": $1}" >"$XDG_CONFIG_HOME/vornex/com.vornexsoft.json"; }

# The visible windows whose title matches $1 (an extended regular expression), one id a line.
windows() { xdotool search --onlyvisible --name "$1" 2>/dev/null; }
# Exactly one window titled $1 (the main window, no alert over it).
alone() { [ "$(windows "^$1\$" | wc -l)" = 1 ]; }
keys() {
    xdotool windowactivate --sync "$1" 2>/dev/null || xdotool windowfocus --sync "$1"
    shift
    xdotool "$@"
}
markers() { grep -c -a -F "$1" "$work/vol.img"; }
# What the program is doing: its windows, and where each of its threads waits.
diagnose() {
    echo "windows: $(for w in $(xdotool search --onlyvisible --name . 2>/dev/null); do
        printf '"%s" ' "$(xdotool getwindowname "$w")"; done)"
    for t in /proc/"$program"/task/*; do
        echo "thread $(cat "$t/comm"): state $(awk '{print $3}' "$t/stat"), nice \
$(awk '{print $19}' "$t/stat"), waits in $(cat "$t/wchan" 2>/dev/null)"
    done
}
fills() { ls "$work/vol"/_temp*.vorx 2>/dev/null | wc -l; }
record_empty() {
    local f=$XDG_CONFIG_HOME/vornex/com.vornexsoft.temp.json
    [ ! -s "$f" ] || ! grep -q vorx "$f"
}
start() {
    "$BIN/vornex-wipe" &
    program=$!
    pids+=($program)
    wait_for 20 alone "Vornex Wipe" || die "vornex-wipe showed no window"
    main=$(windows "^Vornex Wipe\$" | head -1)
}
# Chooses the test's volume in the table by typing its name, and presses Start.
wipe_volume() {
    keys "$main" key alt+s alt+v
    xdotool type --delay 20 "$work/vol"
    sleep 0.5
    keys "$main" key alt+r
}

passes 1
# Big enough that a wipe of 35 passes (the most the settings allow) is still under way when it
# is interrupted below.
truncate -s 64M "$work/vol.img"
# 4 KiB blocks, as mkfs.ext4 makes them for volumes of a usable size: on an image this small it
# would choose 1 KiB blocks, of which ext4 never gives a file the last free one.
mkfs.ext4 -q -F -m 0 -b 4096 "$work/vol.img" || { echo "SKIP: mkfs.ext4 failed"; exit $SKIP; }

# 1. Mounted after the start, chosen by name, wiped.
start
mount -o loop "$work/vol.img" "$work/vol" || { echo "SKIP: mounting a loop device is not permitted"; exit $SKIP; }
# Every free block within reach: none kept back even from the superuser.
device=$(awk -v m="$work/vol" '$2 == m { print $1 }' /proc/mounts)
echo 0 >"/sys/fs/ext4/${device##*/}/reserved_clusters" || die "the reserved clusters cannot be set"
marker='<<vornex desktop wipe marker>>'
for ((i = 0; i < 2000; i++)); do echo "$marker"; done >"$work/vol/deleted"
sync
rm "$work/vol/deleted"
sync
[ "$(markers "$marker")" -gt 100 ] || die "the marker did not reach the image"
sleep 0.5
wipe_volume
# The end: the marker gone from the image, the window idle again without a message.
# The wipe works at the idle I/O class: on a busy machine it waits for the disk to be free.
wiped() { sync; [ "$(markers "$marker")" = 0 ] && [ "$(fills)" = 0 ] && alone "Vornex Wipe"; }
wait_for 90 wiped || say "not wiped: the marker $(markers "$marker") times in the image, \
$(windows "^Vornex Wipe$" | wc -l) window(s) titled Vornex Wipe"

# 2. Quitting during a long wipe.
passes 35
wipe_volume
wait_for 20 eval '[ -n "$(windows "^Wiping [0-9]+%")" ]' || die "the wipe did not start"
keys "$(windows "^Wiping ")" key ctrl+q
wait_for 10 eval '[ -n "$(windows "^Vornex Wipe$")" ]' || { diagnose; die "no question before quitting"; }
# What the question found: kept for a failure below.
before=$(diagnose)
keys "$(windows "^Vornex Wipe$" | head -1)" key Return
# The worker stops at the end of the write under way, which at the idle I/O class may wait.
wait_for 90 eval '! running $program' ||
    { echo "before Return: $before"; diagnose; die "vornex-wipe did not end after Yes"; }
wait "$program" || say "vornex-wipe ended with status $? after Yes"
[ "$(fills)" = 0 ] || say "a fill file was left after quitting"
record_empty || say "the record of the fill file was left after quitting"

# 3. SIGTERM during a wipe.
start
wipe_volume
wait_for 20 eval '[ -n "$(windows "^Wiping [0-9]+%")" ]' || die "the second wipe did not start"
kill -TERM "$program"
wait_for 90 eval '! running $program' || die "vornex-wipe did not end when asked to"
wait "$program"
status=$?
[ $status = 0 ] || say "vornex-wipe ended with status $status when asked to end"
[ "$(fills)" = 0 ] || say "a fill file was left after SIGTERM"
record_empty || say "the record of the fill file was left after SIGTERM"

[ $fail = 0 ] && echo "Vornex Wipe end to end: all passed"
exit $fail
