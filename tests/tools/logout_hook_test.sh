#!/usr/bin/env bash
# vornex-logout-hook end to end: the unit for all users goes to the first folder of
# XDG_CONFIG_DIRS, here a scratch folder; systemd's own checker loads what it writes.
set -u
TOOL=$(readlink -f "$1")
. "$(dirname "$0")/tool_test_lib.sh"
export XDG_CONFIG_DIRS="$work/xdg" XDG_CONFIG_HOME="$work/home" XDG_RUNTIME_DIR="$work/run"
mkdir -m 700 "$work/run"
units=$work/xdg/systemd/user
unit=$units/vornex-logout-hook.service
link=$units/default.target.wants/vornex-logout-hook.service
# The hook is in place, enabled, and runs exactly this program with "logouthook".
installed() {
    [ -f "$unit" ] && [ "$(readlink -f "$link")" = "$(readlink -f "$unit")" ] ||
        { say "no enabled unit for $1"; return; }
    [ "$(grep -c '^ExecStop=' "$unit")" = 1 ] && grep -q '^ExecStop=".*" logouthook$' "$unit" ||
        say "the stop action is not one run of the hook with logouthook: $(grep Exec "$unit")"
    if command -v systemd-analyze >/dev/null; then
        # systemd resolves the program of the stop action and refuses the unit when it is not
        # an executable file: so the hook's path came through whole.
        systemd-analyze --user verify "$unit" >"$work/verify" 2>&1 ||
            { say "systemd refuses the unit for $1:"; cat "$work/verify"; }
        chmod -x "$1"
        systemd-analyze --user verify "$unit" >/dev/null 2>&1 && say "the unit does not run $1"
        chmod +x "$1"
    fi
}
gone() { [ ! -e "$unit" ] && [ ! -L "$link" ] || say "the hook is still there"; }

usage='Usage: vornex-logout-hook -a|-d PATH\nSets, for every user, the program run as "PATH logouthook" after the user'"'"'s last\nsession has ended (a systemd user unit), or removes it. There is one hook.\n\n  -a  make PATH the log-out hook\n  -d  remove the log-out hook, whatever its path\n\nExample: vornex-logout-hook -a /usr/bin/vornex-sentry\n\n'
run; expect 1 "$usage"
run -a; expect 1 "$usage"
run -a /bin/true extra; expect 1 "$usage"
run -x /bin/true; expect 1 "$usage"
gone

mkdir -p "$work/my bin"
hook="$work/my bin/sentry \$HOME 100%"
other="$work/my bin/other"
for f in "$hook" "$other"; do printf '#!/bin/sh\n' >"$f"; chmod +x "$f"; done

# "-add" is "-a"; adding twice leaves one hook; another path replaces it.
run -add "$hook"; expect 0 ''
installed "$hook"
run -a "$hook"; expect 0 ''
installed "$hook"
[ "$(ls "$units" "$units/default.target.wants" | grep -c service)" = 2 ] || say "more than one hook"
run -a "$other"; expect 0 ''
installed "$other"
grep -q sentry "$unit" && say "the old hook stayed"

# Removing takes the hook away whatever its path, and is quiet when there is none.
run -d /somewhere/else; expect 0 ''
gone
[ -d "$units/default.target.wants" ] && say "the empty wants folder stayed"
run -d "$hook"; expect 0 ''

# A relative path is taken from the current folder.
(cd "$work/my bin" && "$TOOL" -a other) >"$work/out"; rc=$?; expect 0 ''
installed "$other"

# A program systemd cannot run (a quote in its path), or a folder that cannot be written:
# status 0 all the same, and no hook.
run -a "$work/my bin/a\"b"; expect 0 ''
gone
touch "$work/file"
XDG_CONFIG_DIRS="$work/file" run -a "$hook"; expect 0 ''
exit $fail
