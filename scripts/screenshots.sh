#!/usr/bin/env bash
# Regenerates docs/screenshots/*.png: every dialog of the desktop programs, drawn by the real
# views on an X server of its own (Xvfb), each window taken with ImageMagick's `import -window`.
#     scripts/screenshots.sh [BUILD_FOLDER]     (default: build)
# The dialogs come from tests/ui/qt/dialog_gallery (their own logic with sample contents); the
# program window and its open panel from vornex-encrypt itself.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
build=${1:-build}
out=$root/docs/screenshots

if [ "${2:-}" != --inside ]; then
    for tool in import xdotool; do
        command -v "$tool" >/dev/null ||
            { echo "$tool is missing: run scripts/install-deps.sh" >&2; exit 1; }
    done
    cmake --build "$build" --target dialog_gallery vornex-encrypt vornex-data
    mkdir -p "$out"
    exec dbus-run-session -- tests/desktop/with_x_server.sh "$0" "$build" --inside
fi

gallery=$(find "$build" -name dialog_gallery -type f -perm -u+x | head -1)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
export XDG_CONFIG_HOME=$scratch/config HOME=$scratch/home XDG_RUNTIME_DIR=$scratch/run
mkdir -p "$XDG_CONFIG_HOME" "$HOME/Documents" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"

# Starts a program that prints its window's id when drawn, takes the window, ends the program.
shoot() {
    local name=$1
    shift
    local fifo=$scratch/fifo
    rm -f "$fifo"
    mkfifo "$fifo"
    "$@" >"$fifo" &
    local pid=$! id=
    read -r -t 20 id <"$fifo" || true
    if [ -n "$id" ]; then
        import -window "$id" "$out/$name.png"
        echo "$out/$name.png"
    else
        echo "no window for $name" >&2
    fi
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
}

for dialog in EncryptFileDialog DecryptFileDialog EncryptTextDialog DecryptTextDialog \
              AutoEncryptDialog AutoDecryptDialog ProgressDialog OverwriteDialog \
              DecryptFileListDialog SecureDeleteDialog AboutDialog Alert; do
    shoot "$dialog" "$gallery" "$dialog"
done
# The same dialog at twice the pixel density: text and icons stay sharp.
QT_SCALE_FACTOR=2 shoot "EncryptFileDialog@2x" "$gallery" EncryptFileDialog

# The program started without paths: its window, and the open panel over it.
"$build/bin/vornex-encrypt" &
program=$!
window_id() { xdotool search --sync --onlyvisible --name "^$1\$" 2>/dev/null | head -1; }
panel=$(timeout 20 bash -c "$(declare -f window_id); window_id Encrypt" || true)
if [ -n "$panel" ]; then
    # A folder chosen: the button still says what will happen to it.
    xdotool windowfocus --sync "$panel" type Documents
    sleep 0.3
    xdotool key Escape # the name completion's list
    sleep 0.5
    import -window "$panel" "$out/vornex-encrypt-open-panel.png"
    echo "$out/vornex-encrypt-open-panel.png"
    xdotool windowfocus --sync "$panel" key Escape
fi
main=$(timeout 20 bash -c "$(declare -f window_id); window_id 'Vornex Encrypt'" || true)
if [ -n "$main" ]; then
    sleep 0.5
    import -window "$main" "$out/vornex-encrypt-window.png"
    echo "$out/vornex-encrypt-window.png"
fi
kill "$program" 2>/dev/null || true
wait "$program" 2>/dev/null || true

# Vornex Text: a document, its find panel, send dialog and toolbar customisation, and the same
# document encrypted, each from the program itself.
cmake --build "$build" --target vornex-text >/dev/null
if [ -x "$build/bin/vornex-text" ]; then
    mkdir -p "$XDG_CONFIG_HOME/vornex"
    cat >"$XDG_CONFIG_HOME/vornex/com.vornexsoft.json" <<'JSON'
{"eAlgorithm": 1, "sdOverwriteHD": 1, "ktUserName": "Ann Example", "ktEmail": "ann@example.org",
 "ktServerName": "smtp.example.org:587"}
JSON
    cat >"$HOME/Documents/Letter.rtf" <<'RTF'
{\rtf1\ansi\ansicpg1252\deff0\uc1
{\fonttbl{\f0\fnil DejaVu Serif;}{\f1\fnil DejaVu Sans;}{\f2\fmodern\fprq1 DejaVu Sans Mono;}}
{\colortbl;\red170\green20\blue20;\red255\green240\blue160;}
\pard\qc{\f0\fs36\b Meeting notes}\par
\pard\qc{\f1\fs22\i Wednesday, by the river}\par
\pard\ql\par
\pard\qj{\f1\fs24 The quarterly figures are ready. Please keep them to yourself until the }{\f1\fs24\b board}{\f1\fs24  has seen them; the }{\f1\fs24\cf1 red numbers}{\f1\fs24  are the ones that matter, and the }{\f1\fs24\chcbpat2 highlighted}{\f1\fs24  line is new.}\par
\pard\ql\par
\pard\qr{\f2\fs22 Account 4711: \u8364\'80 12,500}\par
}
RTF
    "$build/bin/vornex-text" "$HOME/Documents/Letter.rtf" &
    text=$!
    # The first visible window whose title begins with $1, within 20 s.
    window_like() {
        local id= n
        for n in $(seq 100); do
            id=$(xdotool search --onlyvisible --name "^$1" 2>/dev/null | head -1) || true
            [ -n "$id" ] && break
            sleep 0.2
        done
        echo "$id"
    }
    take() { # title prefix, picture name
        local id
        id=$(window_like "$1")
        if [ -n "$id" ]; then
            sleep 0.6
            import -window "$id" "$out/$2.png"
            echo "$out/$2.png"
        else
            echo "no window for $2" >&2
        fi
    }
    keys_to() { # title prefix, keys...
        local id
        id=$(window_like "$1")
        shift
        [ -n "$id" ] && xdotool windowfocus --sync "$id" && sleep 0.3 && xdotool key "$@"
        sleep 0.3
    }
    take "Letter.rtf" vornex-text-document
    keys_to "Letter.rtf" ctrl+f
    keys_to "Find" --delay 40 r e d
    take "Find" vornex-text-find-panel
    keys_to "Find" Escape
    keys_to "Letter.rtf" ctrl+shift+m
    take "Send e-mail" vornex-text-send-dialog
    keys_to "Send e-mail" Escape
    keys_to "Letter.rtf" alt+v c
    take "Customize Toolbar" vornex-text-toolbar
    keys_to "Customize Toolbar" Escape
    keys_to "Letter.rtf" ctrl+shift+e
    id=$(window_like "Encrypt Text")
    if [ -n "$id" ]; then
        xdotool windowfocus --sync "$id" type --delay 5 "screenshot pass"
        xdotool key Tab
        xdotool type --delay 5 "screenshot pass"
        xdotool key Return
        sleep 1
    fi
    take "Letter.rtf" vornex-text-encrypted
    kill "$text" 2>/dev/null || true
    wait "$text" 2>/dev/null || true
fi
