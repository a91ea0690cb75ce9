#!/usr/bin/env bash
# Every window of the desktop programs, as a screen reader meets it: each one is shown on an X
# server of its own with the accessibility bus (AT-SPI) of a private session, and its tree is
# walked; an interactive control without a name fails the test.
#     accessibility_test.sh BIN_FOLDER DIALOG_GALLERY
# Exits 77 (skipped) where Xvfb, a session bus, the AT-SPI bus or its Python binding is missing.
set -u
BIN=${1:?usage: accessibility_test.sh BIN_FOLDER DIALOG_GALLERY}
BIN=$(cd "$BIN" && pwd)
GALLERY=${2:?usage: accessibility_test.sh BIN_FOLDER DIALOG_GALLERY}
HERE=$(cd "$(dirname "$0")" && pwd)
WALK=$HERE/atspi_walk.py

. "$HERE/desktop_session.sh"
if [ "${3:-}" != --inside ]; then
    if ! /usr/bin/python3 -c 'import gi; gi.require_version("Atspi", "2.0")' 2>/dev/null; then
        echo "SKIP: the AT-SPI binding is missing (gir1.2-atspi-2.0, python3-gi)"
        exit 77
    fi
    [ -x /usr/libexec/at-spi-bus-launcher ] ||
        { echo "SKIP: the AT-SPI bus is missing (at-spi2-core)"; exit 77; }
    for tool in xdotool xprop dbus-run-session; do
        command -v "$tool" >/dev/null || { echo "SKIP: $tool is missing"; exit 77; }
    done
    # The accessibility bus, started by the session bus, puts its socket in the runtime folder
    # (else in ~/.cache, shared by every run of the same user): a folder of this run's own.
    runtime=$(mktemp -d)
    chmod 700 "$runtime"
    XDG_RUNTIME_DIR=$runtime dbus-run-session -- "$HERE/with_x_server.sh" "$0" "$BIN" "$GALLERY" \
        --inside
    status=$?
    rm -rf "$runtime"
    exit $status
fi

desktop_session_scratch
desktop_session_home
# Qt speaks AT-SPI without asking whether a screen reader runs.
export QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1
echo '{"eAlgorithm": 1}' >"$XDG_CONFIG_HOME/vornex/com.vornexsoft.json"

# walk NAME TITLE COMMAND...: starts the program, walks its window titled TITLE (any when
# empty), ends the program.
walk() {
    local name=$1 title=$2 pid
    shift 2
    "$@" >/dev/null 2>"$work/$name.err" &
    pid=$!
    pids+=($pid)
    walk_tree "$name" "$pid" "$title"
    kill "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
}

# walk_tree NAME PID TITLE: walks the window titled TITLE (any when empty) of the running PID.
walk_tree() {
    local name=$1 pid=$2 title=$3 status
    if [ -n "$title" ]; then
        /usr/bin/python3 "$WALK" "$pid" "$title" >"$work/$name.walk"
    else
        /usr/bin/python3 "$WALK" "$pid" >"$work/$name.walk"
    fi
    status=$?
    case $status in
    0) echo "$name: $(tail -1 "$work/$name.walk")" ;;
    3) say "$name: no window on the accessibility bus" ;;
    *) say "$name: controls without a name"; sed 's/^/    /' "$work/$name.walk" ;;
    esac
}

# The visible window whose title begins with $1.
window() { xdotool search --onlyvisible --name "^$1" 2>/dev/null | head -1; }
has_window() { [ -n "$(window "$1")" ]; }
no_window() { [ -z "$(window "$1")" ]; }
# opened NAME PID FROM TITLE KEYS...: types KEYS into the window FROM, walks the window TITLE
# they open, closes it with Escape.
opened() {
    local name=$1 pid=$2 from=$3 title=$4 id
    shift 4
    id=$(window "$from")
    [ -n "$id" ] || { say "$name: no window \"$from\" to open it from"; return; }
    xdotool windowactivate --sync "$id" 2>/dev/null || xdotool windowfocus --sync "$id"
    xdotool key "$@"
    wait_for 20 has_window "$title" || { say "$name: \"$title\" did not open"; return; }
    walk_tree "$name" "$pid" "$title"
    id=$(window "$title")
    xdotool windowactivate --sync "$id" 2>/dev/null || xdotool windowfocus --sync "$id"
    xdotool key Escape
    wait_for 20 no_window "$title" || say "$name: Escape did not close \"$title\""
}

for dialog in EncryptFileDialog DecryptFileDialog EncryptTextDialog DecryptTextDialog \
              AutoEncryptDialog AutoDecryptDialog ProgressDialog OverwriteDialog \
              DecryptFileListDialog SecureDeleteDialog AboutDialog Alert; do
    walk "$dialog" "" "$GALLERY" "$dialog"
done
walk vornex-preferences "Vornex Preferences" "$BIN/vornex-preferences"
walk vornex-setup "" "$BIN/vornex-setup"
for program in vornex-encrypt vornex-decrypt vornex-secure-delete; do
    name=$(case $program in vornex-encrypt) echo "Vornex Encrypt" ;;
           vornex-decrypt) echo "Vornex Decrypt" ;; *) echo "Vornex Secure Delete" ;; esac)
    walk "$program" "$name" "$BIN/$program"
done

# Vornex Text: a document, then the windows it opens from the keyboard.
if [ -x "$BIN/vornex-text" ]; then
    "$BIN/vornex-text" >/dev/null 2>"$work/vornex-text.err" &
    text=$!
    pids+=($text)
    walk_tree vornex-text "$text" ""
    opened "vornex-text find panel" "$text" Untitled Find ctrl+f
    opened "vornex-text customize toolbar" "$text" Untitled "Customize Toolbar" alt+v c
    opened "vornex-text send dialog" "$text" Untitled "Send e-mail" ctrl+shift+m
    kill "$text" 2>/dev/null
    wait "$text" 2>/dev/null
fi
[ -x "$BIN/vornex-wipe" ] && walk vornex-wipe "Vornex Wipe" "$BIN/vornex-wipe"

# The visible question (a modal window) titled exactly $1.
question() {
    local id
    for id in $(xdotool search --onlyvisible --name "^$1\$" 2>/dev/null); do
        xprop -id "$id" _NET_WM_STATE 2>/dev/null | grep -q _NET_WM_STATE_MODAL &&
            { echo "$id"; return 0; }
    done
    return 1
}
asking() { question "$1" >/dev/null; }
# passphrase WINDOW FIELDS: types the passphrase into the dialog's fields and presses Enter.
passphrase() {
    xdotool windowactivate --sync "$1" 2>/dev/null || xdotool windowfocus --sync "$1"
    xdotool type --delay 10 "$pass"
    [ "$2" = 2 ] && xdotool key Tab && xdotool type --delay 10 "$pass"
    xdotool key Return
}
# end_program PID NAME: asks the program to end, and ends it outright when it does not.
end_program() {
    kill "$1" 2>/dev/null
    ending=$1
    wait_for 20 eval '! running $ending' || { say "$2 did not end when asked to"; kill -9 "$1"; }
    wait "$1" 2>/dev/null
}

# Vornex Sentry, without a tray: its status window, shown at once, and its progress window
# during a run. The log-out encrypts a folder; at the next log-in the agent decrypts it and,
# finding an item back in its place, asks about it, the run's progress window behind the
# question.
if [ -x "$BIN/vornex-sentry" ]; then
    pass='access walk 7'
    mkdir -p "$HOME/docs"
    echo notes >"$HOME/docs/notes.txt"
    printf '{"eAlgorithm": 1, "acFiles": ["%s"]}\n' "$HOME/docs" \
        >"$XDG_CONFIG_HOME/vornex/com.vornexsoft.json"
    "$BIN/vornex-sentry" logouthook >/dev/null 2>"$work/sentry-logout.err" &
    hook=$!
    pids+=($hook)
    if wait_for 20 asking "Vornex Sentry"; then
        passphrase "$(question "Vornex Sentry")" 2
        wait_for 60 eval '! running $hook' || say "vornex-sentry: the log-out run did not end"
    else
        say "vornex-sentry: no passphrase asked at the log-out"
    fi
    end_program "$hook" "vornex-sentry logouthook"
    if ls "$HOME"/arc_*.vxa >/dev/null 2>&1; then
        mkdir -p "$HOME/docs"
        echo "back meanwhile" >"$HOME/docs/notes.txt"
        "$BIN/vornex-sentry" >/dev/null 2>"$work/vornex-sentry.err" &
        agent=$!
        pids+=($agent)
        walk_tree "vornex-sentry status window" "$agent" "Vornex Sentry status"
        if wait_for 20 asking "Vornex Sentry"; then
            passphrase "$(question "Vornex Sentry")" 1
            if wait_for 30 has_window "Vornex Decrypt"; then
                walk_tree "vornex-sentry progress window" "$agent" "Vornex Sentry"
                # Yes: the item is replaced, and the run ends.
                xdotool windowactivate --sync "$(window "Vornex Decrypt")" 2>/dev/null ||
                    xdotool windowfocus --sync "$(window "Vornex Decrypt")"
                xdotool key alt+y
                wait_for 30 eval '! asking "Vornex Sentry" && no_window "Vornex Decrypt"' ||
                    say "vornex-sentry: the run did not end after the question"
            else
                say "vornex-sentry: no question about the item back in its place"
            fi
        else
            say "vornex-sentry: no passphrase asked at the log-in"
        fi
        end_program "$agent" vornex-sentry
    else
        say "vornex-sentry: the log-out made no archive"
    fi
fi

[ $fail = 0 ] && echo "every window's controls have names"
exit $fail
