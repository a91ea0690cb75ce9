#!/usr/bin/env bash
# The desktop programs end to end, as a user meets them: on a real X server (Xvfb) with a real
# session bus, keys typed into the real windows with xdotool.
#   1. vornex-encrypt on a folder; while its passphrase dialog is up a second vornex-encrypt
#      hands its folder to the running one and ends at once;
#   2. the passphrase typed twice, Enter: the archive is made; only then does the second
#      request's dialog come, and its archive follows;
#   3. vornex-decrypt on the archive gives back the same files; the programs end by themselves;
#   4. SIGTERM during a dialog cancels it, and the program ends normally;
#   5. the passphrase field edits like a line edit: Alt+R and Alt+P move between the fields
#      (typing nothing), Ctrl+A and typing replace what was there;
#   6. SIGTERM while the program waits for the preferences (no algorithm chosen) ends it.
# Exits 77 (skipped) where Xvfb, xdotool or a session bus cannot be had.
set -u
BIN=${1:?usage: desktop_test.sh BIN_FOLDER}
BIN=$(cd "$BIN" && pwd)
SKIP=77

. "$(dirname "$0")/desktop_session.sh"
[ "${2:-}" = --inside ] || desktop_session_enter "$0" "$BIN"

desktop_session_scratch
desktop_session_home
# An algorithm is chosen; archives come back whole without the member list.
echo '{"eAlgorithm": 1, "dAllItems": true}' >"$XDG_CONFIG_HOME/vornex/com.vornexsoft.json"

mkdir -p "$work/data/Reports/sub" "$work/data/Second" "$work/out"
printf 'quarterly figures\n' >"$work/data/Reports/q1.txt"
head -c 300000 /dev/urandom >"$work/data/Reports/sub/scan.bin"
printf 'with a space\n' >"$work/data/Reports/sub/a name.txt"
printf 'second request\n' >"$work/data/Second/note.txt"

# The visible window titled exactly $1 that is not $2, if any.
window() {
    xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | grep -vx "${2:-none}" | head -1
}
has_window() { [ -n "$(window "$@")" ]; }
# Types the passphrase into the dialog's fields (twice when $3 is 2) and presses Enter.
answer() {
    local w=$1 pass=$2 fields=$3
    xdotool windowactivate --sync "$w" 2>/dev/null || xdotool windowfocus --sync "$w"
    xdotool type --delay 10 "$pass"
    if [ "$fields" = 2 ]; then
        xdotool key Tab
        xdotool type --delay 10 "$pass"
    fi
    xdotool key Return
}
is_archive() { [ "$(dd if="$1" bs=1 skip=20 count=3 2>/dev/null)" = VNX ]; }
running() { kill -0 "$1" 2>/dev/null; }

pass='correct horse 7'

# 1. The first request, and a second start while its passphrase dialog is up.
"$BIN/vornex-encrypt" "$work/data/Reports" &
first=$!
pids+=($first)
wait_for 20 has_window "Vornex Encrypt" || die "vornex-encrypt showed no passphrase dialog"
w1=$(window "Vornex Encrypt")
(cd "$work/data" && exec "$BIN/vornex-encrypt" Second) &
second=$!
pids+=($second)
wait_for 10 eval '! running $second' || say "the second vornex-encrypt did not hand over and end"
wait "$second" || say "the second vornex-encrypt ended with status $?"
[ -z "$(window "Vornex Encrypt" "$w1")" ] || say "the second request opened a dialog of its own"

# 2. The first request's passphrase; only then the second's dialog.
answer "$w1" "$pass" 2
wait_for 30 has_window "Vornex Encrypt" "$w1" || die "the second request's dialog did not come"
w2=$(window "Vornex Encrypt" "$w1")
is_archive "$work/data/Reports.vxa" || say "the second dialog came before the first archive was made"
answer "$w2" "other pass" 2
wait_for 30 eval '! running $first' || die "vornex-encrypt did not end after its work"
wait "$first" || say "vornex-encrypt ended with status $?"
is_archive "$work/data/Reports.vxa" || say "no archive of the first request"
is_archive "$work/data/Second.vxa" || say "no archive of the second request"
[ -e "$work/data/Reports/q1.txt" ] || say "the originals are gone"

# 3. Decrypting gives the same files back.
mv "$work/data/Reports.vxa" "$work/out/"
"$BIN/vornex-decrypt" "$work/out/Reports.vxa" &
decrypt=$!
pids+=($decrypt)
wait_for 20 has_window "Vornex Decrypt" || die "vornex-decrypt showed no passphrase dialog"
answer "$(window "Vornex Decrypt")" "$pass" 1
wait_for 30 eval '! running $decrypt' || die "vornex-decrypt did not end after its work"
wait "$decrypt" || say "vornex-decrypt ended with status $?"
diff -r "$work/data/Reports" "$work/out/Reports" >/dev/null || say "decrypted files differ"

# 4. Asked to end, as when the session ends, a program cancels what it is doing and ends
#    normally rather than dying from the signal.
mkdir -p "$work/data/Third"
printf 'third\n' >"$work/data/Third/t.txt"
"$BIN/vornex-encrypt" "$work/data/Third" &
third=$!
pids+=($third)
wait_for 20 has_window "Vornex Encrypt" || die "the third vornex-encrypt showed no dialog"
kill -TERM "$third"
wait_for 10 eval '! running $third' || say "vornex-encrypt did not end when asked to"
wait "$third"
status=$?
[ $status = 0 ] || say "vornex-encrypt ended with status $status when asked to end"
[ ! -e "$work/data/Third.vxa" ] || say "an archive was made after all"

# 5. Mnemonics and select-all in the passphrase fields: the archive takes the retyped one.
mkdir -p "$work/data/Fifth" "$work/out5"
printf 'fifth\n' >"$work/data/Fifth/f.txt"
"$BIN/vornex-encrypt" "$work/data/Fifth" &
fifth=$!
pids+=($fifth)
wait_for 20 has_window "Vornex Encrypt" || die "the fifth vornex-encrypt showed no dialog"
w5=$(window "Vornex Encrypt")
xdotool windowactivate --sync "$w5" 2>/dev/null || xdotool windowfocus --sync "$w5"
xdotool type --delay 10 abc
xdotool key alt+r
xdotool type --delay 10 abc
xdotool key alt+p ctrl+a
xdotool type --delay 10 xyz
xdotool key alt+r ctrl+a
xdotool type --delay 10 xyz
xdotool key Return
wait_for 30 eval '! running $fifth' || die "vornex-encrypt did not end after the fifth request"
wait "$fifth" || say "the fifth vornex-encrypt ended with status $?"
is_archive "$work/data/Fifth.vxa" || say "no archive of the fifth request"
mv "$work/data/Fifth.vxa" "$work/out5/"
"$BIN/vornex-decrypt" "$work/out5/Fifth.vxa" &
decrypt5=$!
pids+=($decrypt5)
wait_for 20 has_window "Vornex Decrypt" || die "vornex-decrypt showed no dialog for the fifth archive"
answer "$(window "Vornex Decrypt")" xyz 1
wait_for 30 eval '! running $decrypt5' || die "vornex-decrypt did not end after the fifth archive"
wait "$decrypt5" || say "the passphrase typed after Ctrl+A was not the archive's (status $?)"
diff -r "$work/data/Fifth" "$work/out5/Fifth" >/dev/null 2>&1 ||
    say "the fifth archive did not come back with the retyped passphrase"

# 6. No algorithm chosen: the program asks for one, opens the preferences and waits; asked to
#    end meanwhile, it ends (it used to spin at full speed for ever).
echo '{"dAllItems": true}' >"$XDG_CONFIG_HOME/vornex/com.vornexsoft.json"
mkdir -p "$work/data/Sixth"
printf 'sixth\n' >"$work/data/Sixth/s.txt"
"$BIN/vornex-encrypt" "$work/data/Sixth" &
sixth=$!
pids+=($sixth)
wait_for 20 has_window "Vornex Encrypt" || die "the sixth vornex-encrypt showed no question"
xdotool windowactivate --sync "$(window "Vornex Encrypt")" 2>/dev/null || true
xdotool key Return
wait_for 30 has_window "Vornex Preferences" || die "the preferences did not open"
for p in $(xdotool search --onlyvisible --name "^Vornex Preferences\$" getwindowpid %@ 2>/dev/null); do
    pids+=($p)
done
kill -TERM "$sixth"
wait_for 10 eval '! running $sixth' || say "vornex-encrypt waiting for the preferences did not end"
[ ! -e "$work/data/Sixth.vxa" ] || say "an archive was made without an algorithm"

[ $fail = 0 ] && echo "desktop programs end to end: all passed"
exit $fail
