#!/usr/bin/env bash
# End-to-end runs of the vornex binary in batch mode: every question answered by a flag, or the
# command failing with a message and a non-zero status.
set -u
V=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export XDG_CONFIG_HOME=$work/config
cd "$work"
fail=0
check() { # description, expected status, actual status
    if [ "$2" != "$3" ]; then echo "FAIL: $1 (status $3, expected $2)"; fail=1; fi
}
mkdir -p data/Docs/sub && echo alpha >data/Docs/a.txt && echo beta >data/Docs/sub/b.txt
echo 'back' >'data/Docs/x\y'
printf 'correct horse\n' >pass
printf 'wrong\n' >bad

# No algorithm chosen yet and none given: batch mode says so and writes nothing.
"$V" encrypt --batch --passphrase-file pass data/Docs 2>err </dev/null
check "encrypt without algorithm" 3 $?
grep -q -- "--algorithm" err || { echo "FAIL: no hint at --algorithm"; fail=1; }
[ ! -e data/Docs.vxa ] || { echo "FAIL: archive written without algorithm"; fail=1; }

# No passphrase source in batch mode.
"$V" encrypt --batch --algorithm rc4 data/Docs 2>/dev/null </dev/null
check "encrypt without passphrase" 3 $?

"$V" encrypt --batch --algorithm cast128 --no-compress --passphrase-file pass data/Docs \
    >out 2>/dev/null </dev/null
check "encrypt" 0 $?
[ "$(cat out)" = "$work/data/Docs.vxa" ] || { echo "FAIL: archive path $(cat out)"; fail=1; }

# The archive exists now: the question needs --overwrite.
"$V" encrypt --batch --algorithm cast128 --passphrase-file pass data/Docs 2>/dev/null </dev/null
check "encrypt over existing archive" 3 $?
"$V" encrypt --batch --overwrite --algorithm blowfish --passphrase-file pass data/Docs >/dev/null \
    2>/dev/null </dev/null
check "encrypt --overwrite" 0 $?

"$V" list --batch --passphrase-fd 3 data/Docs.vxa >names 3<pass 2>/dev/null
check "list" 0 $?
grep -qx 'Docs/x\\y' names || { echo "FAIL: list lacks the backslash name"; cat names; fail=1; }
"$V" list --json --batch --passphrase-file pass data/Docs.vxa 2>/dev/null |
    python3 -c 'import json,sys; d=json.load(sys.stdin); assert {"Docs/a.txt","Docs/sub/b.txt"} <= {m["name"] for m in d}' ||
    { echo "FAIL: list --json"; fail=1; }

"$V" decrypt --batch --passphrase-file bad --into o1 data/Docs.vxa 2>err </dev/null
check "decrypt with a wrong passphrase" 1 $?
grep -q "Wrong passphrase" err || { echo "FAIL: no Wrong passphrase message"; fail=1; }

"$V" decrypt --batch --passphrase-file pass --into o1 data/Docs.vxa 2>/dev/null </dev/null
check "decrypt" 0 $?
diff -r data/Docs o1/Docs || { echo "FAIL: decrypted tree differs"; fail=1; }

# Existing files: --overwrite answers; without it batch mode refuses.
"$V" decrypt --batch --passphrase-file pass --into o1 data/Docs.vxa 2>/dev/null </dev/null
check "decrypt over existing files" 3 $?
"$V" decrypt --batch --overwrite --passphrase-file pass --into o1 --member Docs/a.txt \
    data/Docs.vxa 2>/dev/null </dev/null
check "decrypt --overwrite --member" 0 $?
"$V" decrypt --batch --passphrase-file pass --into o2 --member Docs/a.txt data/Docs.vxa \
    2>/dev/null </dev/null
check "decrypt one member" 0 $?
[ -f o2/Docs/a.txt ] && [ ! -e o2/Docs/sub ] || { echo "FAIL: --member extracted more"; fail=1; }

# Secure deletion: batch mode needs --yes.
"$V" delete --batch o1 2>/dev/null </dev/null
check "delete without --yes" 3 $?
[ -d o1 ] || { echo "FAIL: deleted without --yes"; fail=1; }
"$V" delete --batch --yes o1 2>/dev/null </dev/null
check "delete --yes" 0 $?
[ ! -e o1 ] || { echo "FAIL: o1 still there"; fail=1; }

# Encrypt with --delete removes the items after the archive is complete; in batch mode only with
# --yes.
mkdir gone && echo x >gone/f
"$V" encrypt --batch --algorithm des --delete --passphrase-file pass gone >/dev/null 2>&1 </dev/null
check "encrypt --delete without --yes" 3 $?
[ -f gone/f ] && [ ! -e gone.vxa ] || { echo "FAIL: encrypt --delete without --yes"; fail=1; }
"$V" encrypt --batch --yes --algorithm des --delete --passphrase-file pass gone >/dev/null 2>&1 \
    </dev/null
check "encrypt --delete" 0 $?
[ -f gone.vxa ] && [ ! -e gone ] || { echo "FAIL: encrypt --delete"; fail=1; }

# Never chosen: not the table's default, since encrypting would ask first.
[ "$("$V" prefs get eAlgorithm)" = "none chosen yet" ] || { echo "FAIL: prefs get unset"; fail=1; }
"$V" prefs set eAlgorithm newdes && [ "$("$V" prefs get eAlgorithm)" = "4 (newdes)" ] ||
    { echo "FAIL: prefs set/get"; fail=1; }
"$V" prefs set eCBCMode maybe 2>/dev/null
check "prefs set with a bad value" 2 $?
"$V" prefs reset && [ "$("$V" prefs get eAlgorithm)" = "1 (blowfish)" ] ||
    { echo "FAIL: prefs reset"; fail=1; }
# Numbers keep to their range, and the message gives it.
for kv in "sdOverwriteHD 2147483647" "sdOverwriteMem 0" "ktWrapChar 0"; do
    "$V" prefs set $kv 2>err
    check "prefs set $kv" 2 $?
    grep -q "a number from" err || { echo "FAIL: no range for $kv"; fail=1; }
done
"$V" prefs set ktWrapChar 64 && [ "$("$V" prefs get ktWrapChar)" = 64 ] ||
    { echo "FAIL: a wrap column in range"; fail=1; }
# Output that cannot be written is an error, as with other tools.
"$V" prefs list >/dev/full 2>/dev/null
check "prefs list to a full disk" 1 $?

"$V" wipe slack data/Docs 2>/dev/null </dev/null
check "wipe slack" 0 $?
# Free space of a small volume of its own; only where this run may mount one.
mkdir -p vol
if mount -t tmpfs -o size=3m tmpfs vol 2>/dev/null; then
    echo keep >vol/kept
    "$V" wipe free-space vol 2>/dev/null </dev/null
    check "wipe free-space" 0 $?
    [ "$(cat vol/kept)" = keep ] && [ -z "$(ls vol | grep -v '^kept$')" ] ||
        { echo "FAIL: wipe free-space left its fill file or touched a file"; fail=1; }
    ! grep -qs '_temp' "$XDG_CONFIG_HOME/vornex/com.vornexsoft.temp.json" ||
        { echo "FAIL: wipe free-space left its recovery record"; fail=1; }
    umount vol
else
    echo "note: cannot mount a tmpfs here; wipe free-space not exercised"
fi

"$V" --version | grep -q "Vornex SDK Version 3.1" || { echo "FAIL: --version"; fail=1; }
"$V" encrypt --passphrase secret x 2>/dev/null
check "no passphrase on the command line" 2 $?

exit $fail
