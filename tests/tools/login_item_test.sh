#!/usr/bin/env bash
# vornex-login-item end to end: the autostart folder for all users is the first folder of
# XDG_CONFIG_DIRS, here a scratch folder. What it writes is checked with desktop-file-validate
# and started with GIO's launcher, as a session starts autostart entries.
set -u
TOOL=$(readlink -f "$1")
. "$(dirname "$0")/tool_test_lib.sh"
export XDG_CONFIG_DIRS="$work/xdg:/etc/xdg"
auto=$work/xdg/autostart
count() { find "$auto" -name '*.desktop' 2>/dev/null | wc -l; }

# Bad command lines: the usage or the option message, status 1, nothing written.
usage='Usage: vornex-login-item -a[h] PATH\n       vornex-login-item -d PATH\nAdds a program to, or removes it from, the programs started at log-in for all\nusers.\n\n  -a   add PATH\n  -ah  add PATH with its hide flag set (not set without h)\n  -d   delete PATH (only an entry this tool added)\n\nThe entries are in the autostart folder for all users: the first folder of\n$XDG_CONFIG_DIRS (default /etc/xdg) + /autostart.\nExample: vornex-login-item -a /usr/bin/vornex-sentry\n\n'
run; expect 1 "$usage"
run -a; expect 1 "$usage"
run -x /usr/bin/true; expect 1 'Give -a or -d.\n'
[ "$(count)" = 0 ] || say "a bad command line wrote an entry"

# A program whose path needs quoting in an entry; it records how it was started.
mkdir -p "$work/my apps"
agent="$work/my apps/ag\"e\\nt \$HOME\`x"
printf '#!/bin/sh\nprintf "%%s|" "$0" "$@" >"%s/started"\n' "$work" >"$agent"
chmod +x "$agent"

# Adding with -ah creates the folder and one hidden item; adding again changes nothing.
run -ah "$agent"; expect 0 ''
[ "$(count)" = 1 ] || say "one entry expected, found $(count)"
entry=$(find "$auto" -name '*.desktop')
grep -qx 'X-Vornex-Hide=true' "$entry" || say "-ah: the entry is not hidden"
desktop-file-validate "$entry" || say "the entry is not a valid desktop entry"
cp "$entry" "$work/before"
run -a "$agent"; expect 0 ''
[ "$(count)" = 1 ] && cmp -s "$entry" "$work/before" || say "adding twice changed the list"
gio launch "$entry" 2>&1
for _ in $(seq 50); do [ -e "$work/started" ] && break; sleep 0.1; done
[ "$(cat "$work/started" 2>/dev/null)" = "$agent|" ] ||
    say "the entry started '$(cat "$work/started" 2>/dev/null)', not the program"

# "-add" is "-a"; without h the item is not hidden.
run -add /usr/bin/true; expect 0 ''
grep -qx 'X-Vornex-Hide=false' "$auto/true.desktop" || say "-a: entry true.desktop not unhidden"

# Two items with one path (the second made by hand): removing takes the later one.
stem=$(basename "$entry" .desktop)
cp "$entry" "$auto/$stem-2.desktop"
run -d "$agent"; expect 0 ''
[ -e "$entry" ] && [ ! -e "$auto/$stem-2.desktop" ] || say "removing did not take the later item"
run -d "$agent"; expect 0 ''
[ ! -e "$entry" ] || say "the last item of the path was not removed"
run -d "$agent"; expect 1 "\"%s\" is not a login item added by this tool\n" "$agent"
[ -e "$auto/true.desktop" ] || say "another item went"

# Another package's entry for a program is not the tool's to remove, nor to stand for an item.
printf '[Desktop Entry]\nType=Application\nName=foo\nExec=/usr/libexec/foo-daemon\n' \
    >"$auto/foo-daemon.desktop"
cp "$auto/foo-daemon.desktop" "$work/foreign"
run -d /usr/libexec/foo-daemon; expect 1 "\"%s\" is not a login item added by this tool\n" /usr/libexec/foo-daemon
cmp -s "$auto/foo-daemon.desktop" "$work/foreign" || say "another package's entry was touched"
grep -qx 'X-Vornex-Login-Item=true' "$auto/true.desktop" || say "the tool's entry is not marked"

# Entries starting a program with arguments are not items of a path.
printf '[Desktop Entry]\nType=Application\nName=x\nExec=/usr/bin/env true\n' >"$auto/other.desktop"
run -d '/usr/bin/env true'; expect 1 "\"%s\" is not a login item added by this tool\n" '/usr/bin/env true'

# A path an entry cannot hold, and a store that cannot be written: not added, status 1.
bad=$(printf '/opt/caf\351')
run -a "$bad"; expect 1 "Could not add \"%s\"\n" "$bad"
touch "$work/file"
XDG_CONFIG_DIRS="$work/file" run -a /usr/bin/true; expect 1 "Could not add \"%s\"\n" /usr/bin/true
exit $fail
