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
    for tool in xdotool dbus-run-session; do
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

[ $fail = 0 ] && echo "every window's controls have names"
exit $fail
