#!/usr/bin/env bash
# End-to-end runs of "vornex wipe": slack that never follows a link, memory that needs --yes in
# batch mode and holds no more than its control group allows, and, on small volumes of its own
# (root only), free space with the superuser's reserve, a killed wipe recovered at the next
# start, and the warning where old data may survive.
set -u
V=$1
work=$(mktemp -d)
mounted=()
cleanup() {
    for ((i = ${#mounted[@]} - 1; i >= 0; i--)); do umount -l "${mounted[i]}" 2>/dev/null; done
    rm -rf "$work"
}
trap cleanup EXIT
export XDG_CONFIG_HOME=$work/config
record=$XDG_CONFIG_HOME/vornex/com.vornexsoft.temp.json
cd "$work"
fail=0
check() { # description, expected status, actual status
    if [ "$2" != "$3" ]; then echo "FAIL: $1 (status $3, expected $2)"; fail=1; fi
}
expect() { # description, pattern, file
    grep -q -- "$2" "$3" || { echo "FAIL: $1: no \"$2\" in:"; cat "$3"; fail=1; }
}

# Slack: links are neither followed nor wiped, a pipe is never opened; both make it incomplete.
mkdir -p sel/sub && echo alpha >sel/a && echo outside >outside && ln -s "$work/outside" sel/sub/l
mkfifo sel/fifo
before=$(stat -c %Z.%z outside)
timeout 20 "$V" wipe slack sel >out 2>err </dev/null
check "wipe slack with a link and a pipe" 4 $?
expect "wipe slack" "slack of 1 file(s) overwritten" out
expect "wipe slack" "2 item(s) left alone: 1 link(s), 1 pipe" err
[ "$(stat -c %Z.%z outside)" = "$before" ] || { echo "FAIL: slack written through a link"; fail=1; }

# Slack of a log a program holds open for appending: left as it was, named, incomplete; once
# closed it is wiped and every line the program wrote is still there.
printf 'line 1\nline 2\n' >app.log
exec 7>>app.log
timeout 20 "$V" wipe slack app.log >out 2>err </dev/null
check "wipe slack of a file open elsewhere" 4 $?
expect "wipe slack of a file open elsewhere" "app.log: The file is in use by another program" err
echo "line 3" >&7
exec 7>&-
timeout 20 "$V" wipe slack app.log >out 2>err </dev/null
check "wipe slack of the closed file" 0 $?
[ "$(cat app.log)" = "$(printf 'line 1\nline 2\nline 3')" ] || { echo "FAIL: lines lost"; fail=1; }

# Memory: batch mode starts nothing without --yes.
"$V" wipe memory --batch 2>err </dev/null
check "wipe memory without --yes" 3 $?
expect "wipe memory without --yes" "--yes" err

# Volumes of their own: root and mount only.
if [ "$(id -u)" != 0 ] || ! { mkdir -p t && mount -t tmpfs -o size=400m,mode=0755 tmpfs t; } 2>/dev/null; then
    echo "note: not root or cannot mount a tmpfs; the volume and memory runs are skipped"
    exit $fail
fi
mounted+=("$work/t")
chmod 755 "$work"

# Memory in a control group of 256 MiB: the wipe takes what fits and says how much.
cgpath=$(awk -F: '$2 ~ /(^|,)memory(,|$)/ {print $3}' /proc/self/cgroup)
cgmount=$(findmnt -rn -t cgroup -O memory -o TARGET 2>/dev/null | head -1)
cg=$cgmount$cgpath/vornex-wipe-test-$$
if [ -n "$cgmount" ] && mkdir "$cg" 2>/dev/null; then
    echo $((256 << 20)) >"$cg/memory.limit_in_bytes"
    bash -c 'echo $$ >"$1/cgroup.procs" && exec "$2" wipe memory --batch --yes' _ "$cg" "$V" \
        >out 2>err </dev/null
    check "wipe memory --yes in 256 MiB" 0 $?
    held=$(sed -n 's/^\([0-9]*\) bytes .* of memory overwritten$/\1/p' out)
    [ -n "$held" ] && [ "$held" -gt 0 ] && [ "$held" -le $((192 << 20)) ] ||
        { echo "FAIL: memory overwritten: $(cat out) $(cat err)"; fail=1; }
    rmdir "$cg"
else
    echo "note: no cgroup v1 memory hierarchy to make a group in; the memory run is skipped"
fi

# A free-space wipe killed mid-fill leaves its file and record. The next batch run keeps both
# and says so (3); with --yes the file goes, then the record.
mkdir -p t/vol && mount -t tmpfs -o size=200m tmpfs t/vol && mounted+=("$work/t/vol")
"$V" prefs set sdOverwriteHD 35
"$V" wipe free-space --batch t/vol >/dev/null 2>&1 </dev/null &
pid=$!
for _ in $(seq 100); do
    leftover=$(ls t/vol/_temp*.vorx 2>/dev/null)
    [ -n "$leftover" ] && [ "$(stat -c %s "$leftover")" -gt 0 ] && break
    sleep 0.1
done
kill -9 $pid
wait $pid 2>/dev/null
"$V" prefs set sdOverwriteHD 1
[ -n "$leftover" ] && grep -q "$(basename "$leftover")" "$record" ||
    { echo "FAIL: the killed wipe left no file or no record"; fail=1; }
"$V" wipe free-space --batch t/vol >/dev/null 2>err </dev/null
check "free-space after a killed wipe, batch without --yes" 3 $?
expect "kept leftover" "kept: $work/$leftover" err
[ -f "$leftover" ] && grep -q "$(basename "$leftover")" "$record" ||
    { echo "FAIL: batch run without --yes did not keep file and record"; fail=1; }
"$V" wipe free-space --batch --yes t/vol >out 2>err </dev/null
check "free-space --yes after a killed wipe" 0 $?
[ -z "$(ls t/vol)" ] && ! grep -q _temp "$record" ||
    { echo "FAIL: --yes left the file or its record"; ls t/vol; cat "$record"; fail=1; }
expect "free-space --yes" "$(( 200 << 20 )) bytes .* of free space overwritten" out

# ext4 keeps 5 % for the superuser: another user is told exactly that much stayed out of reach
# (4); root reaches it, and the free blocks are trimmed.
mkdir -p t/e && truncate -s 64M t/ext4.img && mkfs.ext4 -q -F -m 5 t/ext4.img &&
    mount -o loop t/ext4.img t/e && mounted+=("$work/t/e") && chmod 1777 t/e || {
    echo "note: cannot make or mount an ext4 image; the reserve run is skipped"
    exit $fail
}
read -r free avail size < <(stat -f -c '%f %a %S' t/e)
reserve=$(((free - avail) * size))
mkdir -m 777 nobody-config
asNobody() { setpriv --reuid=nobody --regid=nogroup --clear-groups "$@"; }
# The build may lie in a folder only its owner can read (a home folder): the other user runs a
# copy of the program and its libraries from here.
NV=("$V")
if ! asNobody "$V" --help >/dev/null 2>&1; then
    mkdir -p other && cp "$V" other/ &&
        ldd "$V" | awk '$3 ~ /libvornex/ { print $3 }' | xargs -r cp -t other/ &&
        chmod -R a+rX other
    NV=(env "LD_LIBRARY_PATH=$work/other" "$work/other/$(basename "$V")")
fi
if asNobody "${NV[@]}" --help >/dev/null 2>&1; then
    XDG_CONFIG_HOME=$work/nobody-config asNobody "${NV[@]}" wipe free-space --batch t/e \
        >out 2>err </dev/null
    check "free-space on ext4 as another user" 4 $?
    expect "reserve as another user" "$reserve bytes .* out of reach: reserved for the superuser" err
else
    echo "note: user nobody cannot run vornex even from a copy in $work; the run as another" \
        "user is skipped"
fi
"$V" wipe free-space --batch t/e >out 2>err </dev/null
status=$?
! grep -q "reserved for the superuser" err || { echo "FAIL: root told of a reserve"; fail=1; }
# ext4 keeps a few blocks even from root, and says so.
check "free-space on ext4 as root" 4 $status
expect "root on ext4" "even from the superuser" err
expect "root on ext4" "free blocks trimmed" out

# btrfs: the warning, and the wipe goes on.
mkdir -p t/b && truncate -s 128M t/btrfs.img
if mkfs.btrfs -q t/btrfs.img >/dev/null 2>&1 && mount -o loop t/btrfs.img t/b; then
    mounted+=("$work/t/b")
    "$V" wipe free-space --batch t/b >out 2>err </dev/null
    check "free-space on btrfs" 0 $?
    expect "btrfs warning" "Warning: old data may survive this wipe" err
    expect "btrfs warning" "(btrfs), overwriting in place may not reach the old data" err
else
    echo "note: no btrfs here (btrfs-progs); the warning run is skipped"
fi

exit $fail
