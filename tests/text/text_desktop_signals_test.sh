#!/usr/bin/env bash
# Vornex Text on a real X server (Xvfb) with a real session bus, stopped by SIGINT, SIGTERM and
# SIGHUP at the passphrase window of Encrypt Clipboard and of Decrypt Clipboard: the text of a
# saved document is copied, a second start hands the clipboard command to the running program,
# and the signal comes once the window is up. The program runs under strace: it must
# end, create no file at all (no open with O_CREAT or O_TMPFILE, no creat, mkdir, link, rename
# or mknod) and leave nothing of the text in its folders.
# Exits 77 (skipped) where Xvfb, xdotool, a session bus or strace is missing.
set -u
BIN=${1:?usage: text_desktop_signals_test.sh BIN_FOLDER}
BIN=$(cd "$BIN" && pwd)

. "$(dirname "$0")/../desktop/desktop_session.sh"
if [ "${2:-}" != --inside ]; then
    strace -f -qq -o /dev/null true 2>/dev/null || { echo "SKIP: strace cannot trace here"; exit 77; }
    desktop_session_enter "$0" "$BIN" strace
fi

desktop_session_scratch
desktop_session_home
echo '{"eAlgorithm": 7}' >"$XDG_CONFIG_HOME/vornex/com.vornexsoft.json"
export TMPDIR=$work/tmp
mkdir -p "$TMPDIR"
marker=CLIPBOARD-MARKER-41d9
# The document whose text is copied: saved, so that the program may end when asked to.
mkdir -p "$work/doc"
printf 'Meet at noon. %s\n' "$marker" >"$work/doc/source.txt"
pass='desk pass 3'

window() { xdotool search --onlyvisible --name "^$1" 2>/dev/null | head -1; }
has_window() { [ -n "$(window "$1")" ]; }
focus() {
    xdotool windowactivate --sync "$1" 2>/dev/null || xdotool windowfocus --sync "$1"
    sleep 0.3
}
creating='O_CREAT|O_TMPFILE|\b(creat|mkdir|mkdirat|link|linkat|symlink|symlinkat|rename|renameat|renameat2|mknod|mknodat)\('

# run SIGNAL COMMAND: COMMAND is encrypt or decrypt.
run() {
    local sig=$1 command=$2 name="$2 clipboard, SIG$1 at the passphrase window"
    local log=$work/trace-$1-$2 tracer app title
    strace -f -qq -o "$log" -e trace=%file "$BIN/vornex-text" "$work/doc/source.txt" &
    tracer=$!
    pids+=($tracer)
    wait_for 20 has_window source.txt || { say "$name: no document window"; return; }
    for _ in $(seq 50); do
        app=$(cat "/proc/$tracer/task/$tracer/children" 2>/dev/null | cut -d' ' -f1)
        [ -n "$app" ] && break
        sleep 0.1
    done
    focus "$(window source.txt)"
    xdotool key ctrl+a ctrl+c
    sleep 0.3
    if [ "$command" = decrypt ]; then
        # The block first, through the real dialog, as the clipboard's new text.
        "$BIN/vornex-text" --encrypt-clipboard &
        local handing=$!
        wait_for 20 has_window "Encrypt Text" || { say "$name: no Encrypt Text window"; return; }
        focus "$(window 'Encrypt Text')"
        xdotool type --delay 10 "$pass"
        xdotool key Tab
        xdotool type --delay 10 "$pass"
        xdotool key Return
        wait "$handing" || { say "$name: the block was not made"; return; }
        title="Decrypt Text"
    else
        title="Encrypt Text"
    fi
    "$BIN/vornex-text" --$command-clipboard >/dev/null 2>&1 &
    local handed=$!
    pids+=($handed)
    wait_for 20 has_window "$title" || { say "$name: no $title window"; return; }
    kill -"$sig" "$app"
    wait_for 30 eval '! running $app' || {
        say "$name: the program did not end ($(tr '\0' ' ' </proc/$app/cmdline; grep State /proc/$app/status))"
        xdotool search --onlyvisible --name . getwindowname %@ 2>/dev/null | sed "s/^/  window: /"
        kill -9 "$app"
    }
    wait "$tracer" 2>/dev/null
    wait_for 30 eval '! running $handed' || say "$name: the second start did not end"
    local created
    # A call that failed made nothing (Qt's mkdir of the existing runtime folder).
    created=$(grep -E "$creating" "$log" | grep -v '= -1 ' | head -3)
    [ -z "$created" ] || say "$name: files created: $created"
    local found
    found=$(grep -rlsF "$marker" "$HOME" "$XDG_CONFIG_HOME" "$XDG_RUNTIME_DIR" "$TMPDIR" /dev/shm |
        head -3)
    [ -z "$found" ] || say "$name: the text is in $found"
}

for sig in ${VX_SIGNALS:-INT TERM HUP}; do
    for command in encrypt decrypt; do
        run "$sig" "$command"
    done
done

[ $fail = 0 ] && echo "Vornex Text stopped by signals: all passed"
exit $fail
