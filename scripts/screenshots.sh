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

# Vornex Sentry: its menu in an XEmbed tray (trayer), and its progress window during a run.
cmake --build "$build" --target vornex-sentry >/dev/null
sentry_home=$scratch/sentry
mkdir -p "$sentry_home/config/vornex" "$sentry_home/home"
sentry_env=(env HOME="$sentry_home/home" XDG_CONFIG_HOME="$sentry_home/config"
            XDG_STATE_HOME="$sentry_home/state")
if command -v trayer >/dev/null; then
    trayer --edge top --align right --widthtype pixel --width 120 --height 32 \
           --tint 0x30343a --transparent true --alpha 0 &
    tray=$!
    sleep 1
    echo '{"eAlgorithm": 1}' >"$sentry_home/config/vornex/com.vornexsoft.json"
    "${sentry_env[@]}" "$build/bin/vornex-sentry" &
    agent=$!
    sleep 2
    tray_window=$(xdotool search --onlyvisible --class trayer 2>/dev/null | head -1)
    if [ -n "$tray_window" ]; then
        eval "$(xdotool getwindowgeometry --shell "$tray_window")"
        xdotool mousemove $((X + WIDTH - 16)) $((Y + HEIGHT / 2)) click 3
        sleep 1
        # The menu opens below the icon, kept within the screen: the screen's top right corner.
        import -window root -crop 340x190+940+0 "$out/vornex-sentry-tray-menu.png"
        echo "$out/vornex-sentry-tray-menu.png"
        xdotool key Escape
    fi
    kill "$agent" "$tray" 2>/dev/null || true
    wait "$agent" "$tray" 2>/dev/null || true
fi
# A log-out run that securely deletes a large file shows the progress window long enough.
head -c 400000000 /dev/zero >"$sentry_home/home/large.bin"
cat >"$sentry_home/config/vornex/com.vornexsoft.json" <<JSON
{"eAlgorithm": 1, "sdOverwriteHD": 3,
 "ksChecks": [{"Description": "Log-out clean-up", "checkTime": 0, "autoLogoff": 0,
               "wipeOptions": {"wipeKind": 2, "wipeAllMem": 0, "clearHistory": 0,
                               "clearDetails": 0, "stdFiles": [], "thorFiles": [],
                               "filesOrDirs": ["$sentry_home/home/large.bin"]}}]}
JSON
"${sentry_env[@]}" "$build/bin/vornex-sentry" logouthook &
agent=$!
progress=$(timeout 20 bash -c "$(declare -f window_id); window_id 'Vornex Sentry'" || true)
if [ -n "$progress" ]; then
    sleep 0.5
    import -window "$progress" "$out/SentryProgress.png"
    echo "$out/SentryProgress.png"
fi
kill "$agent" 2>/dev/null || true
wait "$agent" 2>/dev/null || true
