#!/usr/bin/env bash
# Vornex Preferences and Vornex Setup end to end, as a user meets them: on a real X server
# (Xvfb) with a real session bus, keys typed into the real windows with xdotool.
#   1. vornex-encrypt with no algorithm chosen says so and opens vornex-preferences on its
#      Encrypt tab; the encryption waits (the window completing the settings is no choice);
#   2. a click on CAST-128 (its key, Alt+A) saves it, and the encryption goes on with it;
#   3. a second vornex-preferences hands its tab to the running window and ends;
#   4. closing the window ends the program; the session's end (SIGTERM) keeps a field being
#      typed in;
#   5. vornex-setup keeps the settings aside, and Finish stores the choices typed.
# Exits 77 (skipped) where Xvfb, xdotool or a session bus cannot be had.
set -u
BIN=${1:?usage: prefs_desktop_test.sh BIN_FOLDER}
BIN=$(cd "$BIN" && pwd)
SKIP=77
HERE=$(cd "$(dirname "$0")" && pwd)

. "$HERE/../desktop/desktop_session.sh"
[ "${2:-}" = --inside ] || desktop_session_enter "$0" "$BIN" dbus-send python3

desktop_session_scratch
# A user of our own, who has chosen nothing yet.
desktop_session_home
rm -rf "$XDG_CONFIG_HOME/vornex"
domain=$XDG_CONFIG_HOME/vornex/com.vornexsoft.json
mkdir -p "$work/data/Reports"
printf 'quarterly figures\n' >"$work/data/Reports/q1.txt"

window() { xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | head -1; }
has_window() { [ -n "$(window "$1")" ]; }
focus() { xdotool windowactivate --sync "$1" 2>/dev/null || xdotool windowfocus --sync "$1"; }
# A key of the shared settings, as stored.
setting() {
    python3 -c 'import json,sys; print(json.load(open(sys.argv[1])).get(sys.argv[2]))' "$@" 2>/dev/null
}
current_tab() {
    dbus-send --session --print-reply=literal --dest=com.vornexsoft.preferences \
        /com/vornexsoft/Preferences com.vornexsoft.Preferences.currentTab 2>/dev/null |
        sed 's/^ *//'
}

# 1. No algorithm yet: the encryption says so and waits for the preferences.
"$BIN/vornex-encrypt" "$work/data/Reports" &
encrypt=$!
pids+=($encrypt)
wait_for 20 has_window "Vornex Encrypt" || die "vornex-encrypt showed nothing"
focus "$(window "Vornex Encrypt")"
xdotool key Return # OK to "You have not selected an encryption algorithm yet."
wait_for 20 has_window "Vornex Preferences" || die "vornex-preferences did not open"
prefs=$(window "Vornex Preferences")
wait_for 10 eval '[ "$(current_tab)" = Encrypt ]' || say "the window is not on Encrypt: $(current_tab)"
[ "$(setting "$domain" eAlgorithm)" = 1 ] || say "the settings were not completed with the defaults"
sleep 1
has_window "Vornex Encrypt" && say "the encryption went on before an algorithm was chosen"

# 2. CAST-128 chosen: the encryption goes on with it.
focus "$prefs"
xdotool key alt+a
wait_for 20 has_window "Vornex Encrypt" || die "no passphrase dialog after the choice"
[ "$(setting "$domain" eAlgorithm)" = 7 ] || say "CAST-128 was not saved"
focus "$(window "Vornex Encrypt")"
xdotool type --delay 10 'correct horse 7'
xdotool key Tab
xdotool type --delay 10 'correct horse 7'
xdotool key Return
wait_for 30 eval '! running $encrypt' || die "vornex-encrypt did not end after its work"
wait "$encrypt" || say "vornex-encrypt ended with status $?"
archive=$work/data/Reports.vxa
[ -f "$archive" ] || say "no archive"
algorithm=$(od -An -tu1 -j1 -N1 "$archive" 2>/dev/null | tr -d ' ')
[ "$algorithm" = 7 ] || say "the archive's algorithm is $algorithm, not CAST-128 (7)"

# 3. A second start hands its tab over and ends.
timeout 10 "$BIN/vornex-preferences" --tab "Vornex Sentry" || say "the second start ended with $?"
[ "$(current_tab)" = "Vornex Sentry" ] || say "the running window is not on Vornex Sentry"
[ "$(xdotool search --onlyvisible --name '^Vornex Preferences$' | wc -l)" = 1 ] ||
    say "a second window opened"

# 4. Closing the window ends the program and gives the name up.
focus "$prefs"
xdotool key ctrl+w
wait_for 10 eval '! has_window "Vornex Preferences"' || say "the window did not close"
wait_for 10 eval '[ -z "$(current_tab)" ]' || say "the closed window still owns its name"

# 4b. The session's end (SIGTERM) keeps a name being typed, and the program ends.
"$BIN/vornex-preferences" --tab "Vornex Text" &
prefs_pid=$!
pids+=($prefs_pid)
wait_for 20 has_window "Vornex Preferences" || die "vornex-preferences did not open again"
focus "$(window "Vornex Preferences")"
xdotool key alt+n
xdotool type --delay 10 'Ada Lovelace'
sleep 0.3
kill -TERM "$prefs_pid"
wait_for 10 eval '! running $prefs_pid' || say "SIGTERM did not end vornex-preferences"
[ "$(setting "$domain" ktUserName)" = "Ada Lovelace" ] ||
    say "the name typed was lost at SIGTERM: $(setting "$domain" ktUserName)"

# 5. Vornex Setup: the settings kept aside, then RC4, the midnight check, Finish.
"$BIN/vornex-setup" &
setup=$!
pids+=($setup)
wait_for 20 has_window "Vornex Setup" || die "vornex-setup showed no window"
kept=$XDG_CONFIG_HOME/vornex/com.vornexsoft.before-setup.json
[ "$(setting "$kept" eAlgorithm)" = 7 ] || say "the settings before Vornex Setup were not kept"
[ "$(setting "$domain" eAlgorithm)" = 1 ] || say "starting Vornex Setup did not reset the settings"
focus "$(window "Vornex Setup")"
for key in alt+n alt+4 alt+n alt+n alt+r alt+n alt+n alt+f; do
    xdotool key "$key"
    sleep 0.2
done
wait_for 20 eval '! running $setup' || die "Finish did not end vornex-setup"
wait "$setup" || say "vornex-setup ended with status $?"
[ "$(setting "$domain" eAlgorithm)" = 9 ] || say "RC4 was not stored"
checks=$(python3 -c 'import json,sys; c=json.load(open(sys.argv[1]))["ksChecks"];
print(len(c), c[0]["Description"], c[0]["checkTime"], c[0]["wipeOptions"]["wipeKind"])' "$domain")
[ "$checks" = "1 Midnight Security Check 1 0" ] || say "the midnight check was not stored: $checks"

[ $fail = 0 ] && echo "Vornex Preferences and Vornex Setup end to end: all passed"
exit $fail
