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
    # The galleries are test programs: the folder is configured with the tests (./scripts/demo.sh
    # configures build without them).
    if [ -f "$build/CMakeCache.txt" ]; then
        cmake -S . -B "$build" -DVORNEX_TESTS=ON >/dev/null
    else
        cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVORNEX_TESTS=ON >/dev/null
    fi
    cmake --build "$build" --target dialog_gallery vornex-encrypt vornex-data
    cmake --build "$build" --target vornex-wipe
    mkdir -p "$out"
    # The volumes it mounts for Vornex Wipe stay in a mount namespace of its own.
    exec tests/in_mount_namespace.sh dbus-run-session -- tests/desktop/with_x_server.sh "$0" \
        "$build" --inside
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
        timeout 20 import -window "$id" "$out/$name.png"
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
    timeout 20 import -window "$panel" "$out/vornex-encrypt-open-panel.png"
    echo "$out/vornex-encrypt-open-panel.png"
    xdotool windowfocus --sync "$panel" key Escape
fi
main=$(timeout 20 bash -c "$(declare -f window_id); window_id 'Vornex Encrypt'" || true)
if [ -n "$main" ]; then
    sleep 0.5
    timeout 20 import -window "$main" "$out/vornex-encrypt-window.png"
    echo "$out/vornex-encrypt-window.png"
fi
kill "$program" 2>/dev/null || true
wait "$program" 2>/dev/null || true

# Vornex Wipe: its window, a wipe under way, the question before a complete wipe and the refusal
# for the system's volume. As root the table holds a labelled image of its own, mounted in a
# tmpfs (so no warning about where old data may survive comes first).
vols=$scratch/media
mkdir -p "$vols" "$XDG_CONFIG_HOME/vornex"
image=
if [ "$(id -u)" = 0 ] && mount -t tmpfs -o size=80m tmpfs "$vols" 2>/dev/null; then
    mkdir -p "$vols/Backup"
    truncate -s 64M "$vols/backup.img"
    if mkfs.ext4 -q -F -m 0 -L Backup "$vols/backup.img" &&
        mount -o loop "$vols/backup.img" "$vols/Backup"; then
        image=$vols/Backup
        mkdir -p "$image/Photos" "$image/Letters"
        for f in Photos/beach.jpg Photos/harbour.jpg Letters/bank.txt notes.txt; do
            head -c 20000 /dev/urandom >"$image/$f"
        done
    fi
fi
program=
stop_wipe() {
    if [ -n "$program" ]; then kill "$program" 2>/dev/null || true; fi
    wait 2>/dev/null || true
}
trap 'stop_wipe; [ -n "$image" ] && umount "$image"; umount "$vols" 2>/dev/null; rm -rf "$scratch"' EXIT
echo '{"sdOverwriteHD": 1}' >"$XDG_CONFIG_HOME/vornex/com.vornexsoft.json"
take() {
    timeout 20 import -window "$1" "$out/$2.png"
    echo "$out/$2.png"
}
# The window over the main one (an alert), if any.
alert_over() {
    sleep 1
    xdotool search --onlyvisible --name '^Vornex Wipe$' 2>/dev/null | grep -vx "$main" | head -1
}
start_wipe() {
    "$build/bin/vornex-wipe" &
    program=$!
    main=$(timeout 20 bash -c "$(declare -f window_id); window_id 'Vornex Wipe'" || true)
    sleep 0.5
}
# Chooses a mode (by its key) and the volume whose name starts with $2 (by typing it).
choose() {
    xdotool windowfocus --sync "$main" key "$1" alt+v
    xdotool type --delay 30 "$2"
    sleep 0.6
}
start_wipe
if [ -n "$main" ] && [ -n "$image" ]; then
    choose alt+s "$image"
    take "$main" vornex-wipe-window
    # The question before a complete wipe names the volume and what would be lost; No.
    choose alt+c "$image"
    xdotool windowfocus --sync "$main" key alt+r
    question=$(alert_over || true)
    if [ -n "$question" ]; then
        take "$question" vornex-wipe-complete-question
        xdotool windowfocus --sync "$question" key Escape
    fi
    # No wipe is started here: a row chosen by typing cannot be checked from outside, and a
    # standard wipe of the wrong row (the first is the volume holding "/") would fill this
    # machine's disk. The picture of a wipe under way is kept as it was taken.
elif [ -n "$main" ]; then
    take "$main" vornex-wipe-window
fi
if [ -n "$main" ]; then
    # The complete mode is refused for the volume holding "/", the first of the table. Any
    # alert is answered with Escape, which never goes on with a wipe.
    xdotool windowfocus --sync "$main" key alt+c alt+v End Home
    sleep 0.5
    xdotool windowfocus --sync "$main" key alt+r
    refusal=$(alert_over || true)
    if [ -n "$refusal" ]; then
        take "$refusal" vornex-wipe-refusal
        xdotool windowfocus --sync "$refusal" key Escape
    fi
fi
stop_wipe

# Vornex Preferences: every tab, on sample settings; its three editors from prefs_gallery; and
# every page of Vornex Setup, started over settings of its own so that it keeps them aside.
cmake --build "$build" --target prefs_gallery vornex-preferences vornex-setup >/dev/null
prefs_gallery=$(find "$build" -name prefs_gallery -type f -perm -u+x | head -1)
mkdir -p "$XDG_CONFIG_HOME/vornex" "$HOME/Documents/Taxes" "$HOME/Downloads"
touch "$HOME/Documents/old-statements.pdf"
cat >"$XDG_CONFIG_HOME/vornex/com.vornexsoft.json" <<JSON
{"eAlgorithm": 7, "tabViewItem": "Encrypt",
 "acFiles": ["$HOME/Documents/Taxes", "$HOME/Documents/old-passwords.txt"],
 "ksChecks": [
  {"Description": "Midnight Security Check", "checkTime": 1, "dailyHour": 12, "dailyMinute": 0,
   "dailyPM": 0, "weeklyDay": 1, "weeklyHour": 12, "weeklyMinute": 0, "weeklyPM": 0,
   "monthlyDay": 1, "monthlyHour": 12, "monthlyMinute": 0, "monthlyPM": 0, "autoLogoff": 0,
   "wipeOptions": {"wipeKind": 0, "wipeAllMem": 1, "clearHistory": 0, "clearDetails": 0,
                   "stdFiles": ["/"], "thorFiles": [], "filesOrDirs": []}},
  {"Description": "Shutdown Security Check", "checkTime": 0, "dailyHour": 12, "dailyMinute": 0,
   "dailyPM": 0, "weeklyDay": 1, "weeklyHour": 12, "weeklyMinute": 0, "weeklyPM": 0,
   "monthlyDay": 1, "monthlyHour": 12, "monthlyMinute": 0, "monthlyPM": 0, "autoLogoff": 0,
   "wipeOptions": {"wipeKind": 2, "wipeAllMem": 0, "clearHistory": 1, "clearDetails": 63,
                   "stdFiles": [], "thorFiles": [], "filesOrDirs": []}}]}
JSON
for tab in Encrypt Decrypt "Secure Delete" "Vornex Text" "Vornex Sentry" AutoCrypt; do
    "$build/bin/vornex-preferences" --tab "$tab" &
    program=$!
    id=$(timeout 20 bash -c "$(declare -f window_id); window_id 'Vornex Preferences'" || true)
    name="PreferencesWindow-${tab// /}"
    if [ -n "$id" ]; then
        sleep 0.5
        timeout 20 import -window "$id" "$out/$name.png"
        echo "$out/$name.png"
    else
        echo "no window for $name" >&2
    fi
    kill "$program" 2>/dev/null || true
    wait "$program" 2>/dev/null || true
done
for dialog in SelectTimeDialog WipeOptionsDialog ExtensionsDialog; do
    shoot "$dialog" "$prefs_gallery" "$dialog"
done
"$build/bin/vornex-setup" &
program=$!
id=$(timeout 20 bash -c "$(declare -f window_id); window_id 'Vornex Setup'" || true)
if [ -n "$id" ]; then
    xdotool windowfocus --sync "$id"
    for page in 1 2 3 4 5 6; do
        # The check pages with their check chosen, so that its choices show enabled.
        if [ $page = 4 ] || [ $page = 5 ]; then sleep 0.4; xdotool key alt+r; fi
        sleep 0.5
        timeout 20 import -window "$id" "$out/SetupAssistant-$page.png"
        echo "$out/SetupAssistant-$page.png"
        xdotool key alt+n
    done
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
            timeout 20 import -window "$id" "$out/$2.png"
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
    # A request to end leaves a window with unsaved changes open (its text is never lost):
    # this scratch document's window is then ended outright.
    kill "$text" 2>/dev/null || true
    timeout 5 tail --pid="$text" -f /dev/null 2>/dev/null || kill -KILL "$text" 2>/dev/null || true
    wait "$text" 2>/dev/null || true
fi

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
        timeout 20 import -window root -crop 340x190+940+0 "$out/vornex-sentry-tray-menu.png"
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
    # The run may end first on a fast disk: the picture then stays as it was.
    if timeout 20 import -window "$progress" "$out/SentryProgress.png"; then
        echo "$out/SentryProgress.png"
    else
        echo "the progress window closed before it was taken" >&2
    fi
fi
kill "$agent" 2>/dev/null || true
wait "$agent" 2>/dev/null || true
