#!/usr/bin/env bash
# vornex-wipe-reserve, the administrator's helper of `vornex wipe free-space --reserve`: it takes
# nothing but the mount point of an ext2/3/4 volume, refuses to run as anyone but root, and as
# root overwrites the free space the reserve kept from a user (a volume of its own, in a mount
# namespace of its own).
#   reserve_test.sh VORNEX HELPER
set -u
V=$1 H=$2
if [ "$(id -u)" = 0 ] && [ -z "${VX_RESERVE_NS:-}" ] && command -v unshare >/dev/null; then
    VX_RESERVE_NS=1 exec unshare -m --propagation private "$0" "$@"
fi
work=$(mktemp -d)
cleanup() {
    mountpoint -q "$work/vol" && umount -l "$work/vol"
    rm -rf "$work"
}
trap cleanup EXIT
fail=0
check() { # description, expected status, actual status
    if [ "$2" != "$3" ]; then echo "FAIL: $1 (status $3, expected $2)"; fail=1; fi
}
expect() { # description, pattern, file
    grep -q -- "$2" "$3" || { echo "FAIL: $1: no \"$2\" in:"; cat "$3"; fail=1; }
}
cd "$work"

"$H" >out 2>err
check "no mount point" 2 $?
"$H" --passes 99 /tmp >out 2>err
check "passes out of range" 2 $?
"$V" wipe slack --reserve "$work" >out 2>err </dev/null
check "--reserve with slack" 2 $?
expect "--reserve with slack" "belongs to wipe free-space" err

if [ "$(id -u)" != 0 ]; then
    "$H" / >out 2>err
    check "run by a user" 1 $?
    expect "run by a user" "only the administrator" err
    echo "note: not root; the reserve itself is tried only as root"
    exit $fail
fi
if runuser -u nobody -- test -x "$H" 2>/dev/null; then
    runuser -u nobody -- "$H" / >out 2>err
    check "run by a user" 1 $?
    expect "run by a user" "only the administrator" err
fi

mkdir vol plain
"$H" "$work/plain" >out 2>err
check "a folder that is no mount point" 1 $?
expect "a folder that is no mount point" "is not the mount point of a volume" err
mount -t tmpfs -o size=4m tmpfs vol
"$H" "$work/vol" >out 2>err
check "a tmpfs" 1 $?
expect "a tmpfs" "only ext2, ext3 and ext4 keep blocks for the superuser" err
umount vol
"$H" "$work/vol/." >out 2>err
check "a name that is not the mount point's own" 1 $?

# A volume whose reserve holds the only copy of a deleted file's blocks.
truncate -s 16M img
mkfs.ext4 -q -m 10 -F img >/dev/null 2>&1 || { echo "note: no mkfs.ext4; skipped"; exit $fail; }
mount -o loop img vol || { echo "note: no loop device; skipped"; exit $fail; }
marker=VORNEX-RESERVE-MARKER-
yes "$marker" 2>/dev/null | head -c 16M >vol/secret 2>/dev/null
sync
rm vol/secret
umount vol
found=$(grep -a -o "$marker" img | wc -l)
[ "$found" -gt 0 ] || { echo "FAIL: the deleted file never reached the image"; fail=1; }
mount -o loop img vol
"$H" --passes 1 "$work/vol" >out 2>err
status=$?
[ "$status" = 0 ] || [ "$status" = 4 ] || { echo "FAIL: the reserve wipe (status $status)"; cat err; fail=1; }
expect "the reserve wipe" "of free space overwritten, the superuser's reserve included" out
[ -e /var/lib/vornex/wipe-reserve.record ] && { echo "FAIL: the record stayed"; fail=1; }
ls -A vol | grep -q vorx && { echo "FAIL: the fill file stayed"; fail=1; }
umount vol
left=$(grep -a -o "$marker" img | wc -l)
# The reserve is a tenth of the volume: a wipe that did not reach it leaves at least a tenth of
# the markers. What ext4 keeps even from root, the helper names as out of reach (status 4).
[ $((left * 10)) -lt "$found" ] || { echo "FAIL: $left markers of $found survived the reserve wipe"; fail=1; }
[ "$left" = 0 ] || [ "$status" = 4 ] || { echo "FAIL: $left markers left, and no word of it"; fail=1; }

# A run killed outright leaves its record; the next run removes the fill file it names.
mount -o loop img vol
mkdir -p /var/lib/vornex
: >vol/_temp0000abcd.vorx
echo "$work/vol/_temp0000abcd.vorx" >/var/lib/vornex/wipe-reserve.record
"$H" --passes 1 "$work/vol" >out 2>err
expect "a leftover fill file" "removed the fill file an interrupted run left behind" err
[ -e vol/_temp0000abcd.vorx ] && { echo "FAIL: the leftover stayed"; fail=1; }
exit $fail
