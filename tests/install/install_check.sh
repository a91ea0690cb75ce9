#!/usr/bin/env bash
# What an install carries besides the programs, checked in a DESTDIR install to /usr (DEST):
# the types the desktop entries claim, D-Bus activation, manual pages made from --help,
# AppStream metadata, PNG icons, copyright and changelog. Then an install to another prefix
# keeps everything inside it, and a live install (no DESTDIR) refreshes the caches.
set -u
BUILD=$1
DEST=$2
SOURCE=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail=0
say() { echo "FAIL: $*"; fail=1; }
apps=$DEST/usr/share/applications

# The types each desktop program opens: only what it is for (an empty claim: none at all).
while read -r entry types; do
    [ -f "$apps/$entry.desktop" ] || continue
    got=$(sed -n 's/^MimeType=//p' "$apps/$entry.desktop")
    [ "$got" = "$types" ] || say "$entry.desktop claims \"$got\", not \"$types\""
done <<'EOF'
vornex-decrypt application/x-vornex-archive;
vornex-text text/rtf;application/rtf;
vornex-encrypt
vornex-secure-delete
vornex-wipe
vornex-sentry
vornex-preferences
vornex-setup
EOF
for f in "$apps"/*.desktop; do
    if grep -Eq '^MimeType=.*(inode/directory|application/octet-stream|text/plain|text/html)' "$f"; then
        say "$(basename "$f") takes over a generic type: $(grep '^MimeType=' "$f")"
    fi
done

# Session-bus activation: each name the programs own or are called by, started by its program.
# The session-bus names that are activated, and the program each starts.
bus_names="com.vornexsoft.Text vornex-text
com.vornexsoft.Encrypt vornex-encrypt
com.vornexsoft.Decrypt vornex-decrypt
com.vornexsoft.SecureDelete vornex-secure-delete
com.vornexsoft.preferences vornex-preferences"
while read -r name program; do
    file=$DEST/usr/share/dbus-1/services/$name.service
    grep -rqF "\"$name\"" "$SOURCE/apps" "$SOURCE/framework" ||
        say "$name is no longer a bus name in the sources"
    if [ ! -f "$file" ]; then say "no activation file for $name"; continue; fi
    grep -qx '\[D-BUS Service\]' "$file" || say "$file: no [D-BUS Service] group"
    grep -qx "Name=$name" "$file" || say "$file: Name is not $name"
    grep -qx "Exec=/usr/bin/$program" "$file" || say "$file: Exec is not /usr/bin/$program"
    [ -x "$DEST/usr/bin/$program" ] || say "$file starts $program, which is not installed"
done <<<"$bus_names"

# A manual page per command, compressed, naming every option its --help names (for vornex,
# every command's options too), and read by man without a warning.
options() { grep -oE -- '--[a-z][a-z-]*' | sort -u; }
for bin in "$DEST"/usr/bin/*; do
    name=$(basename "$bin")
    page=$DEST/usr/share/man/man1/$name.1.gz
    if [ ! -f "$page" ]; then say "no manual page for $name"; continue; fi
    gzip -t "$page" 2>/dev/null || say "$page is not compressed"
    text=$(MANWIDTH=200 man -l "$page" 2>/dev/null | col -b)
    warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -E UTF-8 -l -Tutf8 -Z "$page" 2>&1 >/dev/null)
    [ -z "$warnings" ] || say "man warns on $name.1: $warnings"
    helps=$(env -u DISPLAY -u WAYLAND_DISPLAY -u LD_LIBRARY_PATH PATH="$DEST/usr/bin:$PATH" \
                "$name" --help 2>&1)
    if [ "$name" = vornex ]; then
        for cmd in $(printf '%s\n' "$helps" | sed -n 's/^  \([a-z]*\) .*/\1/p'); do
            helps+=$'\n'$(env -u LD_LIBRARY_PATH "$bin" "$cmd" --help 2>&1)
            grep -q "^COMMAND: ${cmd^^}" <<<"$text" || say "vornex.1 has no section for $cmd"
        done
    fi
    for option in $(options <<<"$helps"); do
        grep -qF -- "$option" <<<"$text" || say "$name.1 does not name $option"
    done
done

# AppStream metadata: valid, one per desktop program, each naming an installed entry.
if command -v appstreamcli >/dev/null; then
    for f in "$DEST"/usr/share/metainfo/*.metainfo.xml; do
        out=$(appstreamcli validate --no-net --pedantic "$f" 2>&1) || say "appstreamcli on $f: $out"
        grep -q '^[EWP]: ' <<<"$out" && say "appstreamcli on $(basename "$f"): $out"
        id=$(sed -n 's|.*<launchable type="desktop-id">\(.*\)</launchable>.*|\1|p' "$f")
        [ -f "$apps/$id" ] || say "$(basename "$f") launches $id, which is not installed"
    done
else
    echo "note: appstreamcli is missing here; the metadata is not validated"
fi
for f in "$apps"/*.desktop; do
    grep -rqF "<launchable type=\"desktop-id\">$(basename "$f")</launchable>" \
        "$DEST"/usr/share/metainfo/ 2>/dev/null || say "no AppStream metadata for $(basename "$f")"
done

# A 48x48 PNG beside every SVG icon.
for svg in "$DEST"/usr/share/icons/hicolor/scalable/*/*.svg; do
    kind=$(basename "$(dirname "$svg")")
    png=$DEST/usr/share/icons/hicolor/48x48/$kind/$(basename "$svg" .svg).png
    if [ ! -f "$png" ]; then say "no 48x48 PNG beside $svg"; continue; fi
    file -b "$png" | grep -q 'PNG image data, 48 x 48' || say "$png: $(file -b "$png")"
done

# Copyright and the changelog, compressed, in the suite's doc folder.
[ -s "$DEST/usr/share/doc/vornex/copyright" ] || say "no copyright file"
gzip -t "$DEST/usr/share/doc/vornex/changelog.gz" 2>/dev/null || say "no changelog.gz"

# Another prefix: everything stays inside it, the autostart entry in its etc.
DESTDIR=$work/opt cmake --install "$BUILD" --prefix /opt/vornex >/dev/null 2>&1 ||
    say "cmake --install --prefix /opt/vornex"
outside=$(cd "$work/opt" && find . -mindepth 1 -not -path './opt' -not -path './opt/vornex' \
              -not -path './opt/vornex/*')
[ -z "$outside" ] || say "an install to /opt/vornex writes outside it: $outside"
[ -f "$work/opt/opt/vornex/etc/xdg/autostart/vornex-sentry.desktop" ] ||
    say "no autostart entry in /opt/vornex/etc/xdg/autostart"
rm -rf "$work/opt"

# A live install (no DESTDIR) refreshes the caches: archives have their type, entries their
# menus, icons their theme cache.
live=$work/live
out=$(env -u DESTDIR cmake --install "$BUILD" --prefix "$live" 2>&1) || say "live install: $out"
grep -q 'application/x-vornex-archive:\*\.vxa' "$live/share/mime/globs2" 2>/dev/null ||
    say "a live install leaves .vxa files without their type (no MIME cache)"
grep -q 'application/x-vornex-archive=.*vornex-decrypt.desktop' \
    "$live/share/applications/mimeinfo.cache" 2>/dev/null ||
    say "a live install leaves the desktop database without Vornex Decrypt"
[ -f "$live/share/icons/hicolor/icon-theme.cache" ] || say "a live install leaves no icon cache"
# Calling each name on a session bus that reads the live install's activation files starts its
# program from there (its window off screen); each program is ended by the pid the bus gives.
if command -v dbus-daemon >/dev/null && command -v dbus-send >/dev/null; then
    mkdir -p "$work/bus" "$work/home"
    cat >"$work/bus.conf" <<CONF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:dir=$work/bus</listen>
  <servicedir>$live/share/dbus-1/services</servicedir>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/><allow eavesdrop="true"/><allow own="*"/>
  </policy>
</busconfig>
CONF
    bus=$(env -u LD_LIBRARY_PATH -u DISPLAY -u WAYLAND_DISPLAY QT_QPA_PLATFORM=offscreen \
              HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" \
              XDG_DATA_HOME="$work/home/.local/share" XDG_RUNTIME_DIR="$work/home" \
              dbus-daemon --config-file="$work/bus.conf" --fork --print-address=1 --print-pid=1)
    address=$(sed -n 1p <<<"$bus")
    bus_pid=$(sed -n 2p <<<"$bus")
    while read -r name program; do
        reply=$(DBUS_SESSION_BUS_ADDRESS=$address timeout 30 dbus-send --session --print-reply \
                  --reply-timeout=25000 --dest="$name" / org.freedesktop.DBus.Peer.Ping 2>&1) ||
            say "calling $name started nothing: $reply"
        pid=$(DBUS_SESSION_BUS_ADDRESS=$address dbus-send --session --print-reply \
                  --dest=org.freedesktop.DBus / org.freedesktop.DBus.GetConnectionUnixProcessID \
                  string:"$name" 2>/dev/null | awk '/uint32/ {print $2}')
        if [ -n "$pid" ]; then
            # (its command line: the programs make themselves undumpable, which hides exe)
            started=$(tr '\0' '\n' <"/proc/$pid/cmdline" | head -1)
            [ "$started" = "$live/bin/$program" ] ||
                say "calling $name started $started, not $live/bin/$program"
            kill "$pid"
        fi
    done <<<"$bus_names"
    [ -n "$bus_pid" ] && kill "$bus_pid"
else
    echo "note: dbus-daemon is missing here; activation is not tried"
fi
if [ -n "$(find "$BUILD" -name 'libvornex-nautilus.so' -print -quit)" ]; then
    grep -q 'Nautilus menu module went to .*where Nautilus does not look' <<<"$out" ||
        say "a live install to another prefix than Nautilus's does not say where the module is"
fi
exit $fail
