#!/usr/bin/env bash
# Vornex Text end to end, as a user meets it: on a real X server (Xvfb) with a real session bus,
# keys typed into the real windows with xdotool.
#   1. vornex-text opens an RTF file; saved at once, it is written in the program's own form;
#   2. another program has the document's RTF encrypted through the session-bus service; the
#      passphrase is typed into the real dialog;
#   3. the block is opened as a new document through the service and saved under a new name;
#      the program ends when its windows are closed;
#   4. vornex-text opens the saved block; Decrypt Text with the passphrase, then Save: the file
#      is the document of step 1, byte for byte;
#   5. a second start hands its file to the running instance and ends.
# Exits 77 (skipped) where Xvfb, xdotool, a session bus or Python's D-Bus module is missing.
set -u
BIN=${1:?usage: text_desktop_test.sh BIN_FOLDER}
BIN=$(cd "$BIN" && pwd)
SKIP=77
PYTHON=/usr/bin/python3

. "$(dirname "$0")/../desktop/desktop_session.sh"
if [ "${2:-}" != --inside ]; then
    "$PYTHON" -c 'import dbus' 2>/dev/null || { echo "SKIP: python3-dbus is missing"; exit $SKIP; }
    desktop_session_enter "$0" "$BIN"
fi

desktop_session_scratch
desktop_session_home
echo '{"eAlgorithm": 7, "sdOverwriteHD": 1}' >"$XDG_CONFIG_HOME/vornex/com.vornexsoft.json"

# The visible window whose title begins with $1.
window() { xdotool search --onlyvisible --name "^$1" 2>/dev/null | head -1; }
has_window() { [ -n "$(window "$1")" ]; }
focus() {
    xdotool windowactivate --sync "$1" 2>/dev/null || xdotool windowfocus --sync "$1"
    sleep 0.3
}
# Types the passphrase into the dialog titled $1 (twice when $2 is 2) and presses Enter.
answer() {
    wait_for 20 has_window "$1" || die "no dialog \"$1\""
    focus "$(window "$1")"
    xdotool type --delay 10 "$pass"
    if [ "$2" = 2 ]; then
        xdotool key Tab
        xdotool type --delay 10 "$pass"
    fi
    xdotool key Return
}
# A call of the service, from another program: method, argument, file for the first answer.
bus_call() {
    "$PYTHON" - "$@" <<'EOF'
import sys, dbus
method, argument, out = sys.argv[1], sys.argv[2], sys.argv[3]
proxy = dbus.SessionBus().get_object("com.vornexsoft.Text", "/com/vornexsoft/Text")
call = proxy.get_dbus_method(method, "com.vornexsoft.Text")
with open(argument, encoding="utf-8") as f:
    result = call(f.read(), timeout=120)
with open(out, "w", encoding="utf-8", newline="") as f:
    f.write(result if isinstance(result, str) else "")
EOF
}

pass='river 7 bank'
cat >"$work/doc.rtf" <<'EOF'
{\rtf1\ansi\ansicpg1252\deff0\uc1
{\fonttbl{\f0\fnil DejaVu Sans;}{\f1\fmodern\fprq1 DejaVu Sans Mono;}}
{\colortbl;\red200\green0\blue0;}
\pard\qc{\f0\fs32\b\cf1 Meet at noon}\par
\pard\qr{\f0\fs24\i by the river}{\f0\fs24  \u8364\'80 5 \u-10179?\u-8704?}\par
\pard\ql{\f1\fs20 .line that begins with a dot}\par
}
EOF

# 1. The file, saved at once in the program's own form.
"$BIN/vornex-text" "$work/doc.rtf" &
app=$!
pids+=($app)
wait_for 20 has_window "doc.rtf" || die "vornex-text showed no window for doc.rtf"
focus "$(window doc.rtf)"
xdotool key ctrl+s
wait_for 10 grep -q 'Meet at noon' "$work/doc.rtf" || die "not saved"
sleep 0.5
cp "$work/doc.rtf" "$work/canonical.rtf"
grep -q '\\qc' "$work/canonical.rtf" || say "the centred paragraph lost its alignment"
grep -q '\\cf1' "$work/canonical.rtf" || say "the red text lost its colour"

# 2. Encrypted through the service, the passphrase typed into the real dialog.
bus_call Encrypt "$work/canonical.rtf" "$work/block.txt" &
caller=$!
answer "Encrypt Text" 2
wait_for 30 eval '! running $caller' || die "the Encrypt call did not return"
wait "$caller" || say "the Encrypt call failed"
grep -q -- '-----BEGIN VORNEX TEXT 3.1 MESSAGE-----' "$work/block.txt" || die "no block came back"

# 3. The block as a new document, saved under a name of its own; closing every window ends it.
bus_call OpenSelection "$work/block.txt" "$work/none.txt" || say "OpenSelection failed"
wait_for 20 has_window "Untitled" || die "no new document for the block"
focus "$(window Untitled)"
xdotool key ctrl+shift+s
wait_for 20 has_window "Save As" || die "no save panel"
focus "$(window 'Save As')"
xdotool key ctrl+a
xdotool type --delay 5 "$work/secret.rtf"
xdotool key Return
wait_for 20 test -s "$work/secret.rtf" || die "the block was not saved"
# The panel gone and the window renamed, or the key may reach the panel on its way out.
wait_for 20 eval '! has_window "Save As"' || die "the save panel stayed"
wait_for 20 has_window secret.rtf || die "the window did not take the file's name"
focus "$(window secret.rtf)"
xdotool key ctrl+q
wait_for 20 eval '! running $app' || die "vornex-text did not end when its windows closed"
wait "$app" || say "vornex-text ended with status $?"

# 4. Opened again and decrypted: the document of step 1, byte for byte.
"$BIN/vornex-text" "$work/secret.rtf" &
app=$!
pids+=($app)
wait_for 20 has_window "secret.rtf" || die "vornex-text showed no window for secret.rtf"
focus "$(window secret.rtf)"
xdotool key ctrl+shift+d
answer "Decrypt Text" 1
sleep 1
focus "$(window secret.rtf)"
xdotool key ctrl+s
wait_for 20 grep -q 'Meet at noon' "$work/secret.rtf" || die "the decrypted text was not saved"
sleep 0.5
cmp -s "$work/secret.rtf" "$work/canonical.rtf" ||
    say "decrypted document differs: $(diff "$work/canonical.rtf" "$work/secret.rtf" | head -5)"

# 5. A second start hands its file over and ends at once.
cp "$work/canonical.rtf" "$work/second.rtf"
timeout 20 "$BIN/vornex-text" "$work/second.rtf" || say "the second start did not hand over"
wait_for 20 has_window "second.rtf" || say "the running instance did not open the second file"
focus "$(window secret.rtf)"
xdotool key ctrl+q
wait_for 20 eval '! running $app' || die "vornex-text did not end"
wait "$app" || say "vornex-text ended with status $?"

[ $fail = 0 ] && echo "Vornex Text end to end: all passed"
exit $fail
