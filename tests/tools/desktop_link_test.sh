#!/usr/bin/env bash
# vornex-desktop-link end to end on a scratch folder of home folders (VORNEX_HOME_ROOT), with
# users whose settings or links try to lead the tool into another user's desktop. As root the
# users get owners of their own, and the links must be theirs; without root those parts are
# skipped. The status is 0 whatever happens.
set -u
TOOL=$(readlink -f "$1")
. "$(dirname "$0")/tool_test_lib.sh"
chmod 755 "$work" # the users can follow a link that leads through it
root=$work/home
export VORNEX_HOME_ROOT=$root
asRoot=0
[ "$(id -u)" = 0 ] && asRoot=1 || echo "note: not root: owners and the users' identity are not tested"

# user name uid: a home folder owned by the user (as root).
user() {
    mkdir -p "$root/$1"
    [ $asRoot = 1 ] && chown "$2:$2" "$root/$1"
}
dirs() { mkdir -p "$root/$1/.config"; printf '%s\n' "$2" >"$root/$1/.config/user-dirs.dirs"; }
own() { [ $asRoot = 1 ] && chown -R "$2:$2" "$root/$1"; }

user alice 4001; mkdir "$root/alice/Desktop"; own alice 4001
# bob's desktop has another name; the "Desktop" he also has is not it.
user bob 4002; mkdir "$root/bob/Desktop" "$root/bob/Schreibtisch"
dirs bob '# written by xdg-user-dirs-update
XDG_DOWNLOAD_DIR="$HOME/Downloads"
XDG_DESKTOP_DIR="$HOME/Schreibtisch"'
own bob 4002
user carol 4003 # no desktop: passed over without a word
# Users pointing their desktop at alice's: a link, "..", a path outside their home, a link on
# the way.
user dave 4004; ln -s "$root/alice/Desktop" "$root/dave/Desktop"; own dave 4004
user erin 4005; dirs erin 'XDG_DESKTOP_DIR="$HOME/../alice/Desktop"'; own erin 4005
user frank 4006; dirs frank "XDG_DESKTOP_DIR=\"$root/alice/Desktop\""; own frank 4006
user gina 4007; ln -s "$root/alice" "$root/gina/stuff"; dirs gina 'XDG_DESKTOP_DIR="$HOME/stuff/Desktop"'
own gina 4007
# hank cannot write to his desktop (root made it): the tool, acting as hank, cannot either.
user hank 4008
if [ $asRoot = 1 ]; then mkdir "$root/hank/Desktop"; chmod 755 "$root/hank/Desktop"; fi
# ivan has a file of his own with the link's name.
user ivan 4009; mkdir "$root/ivan/Desktop"; echo mine >"$root/ivan/Desktop/Vornex"; own ivan 4009
# Not user folders: a file and a link to a home folder.
touch "$root/notes"; ln -s "$root/alice" "$root/zz-link"

mkdir "$work/apps"; touch "$work/apps/Vornex Encrypt"
target="$work/apps/../apps/Vornex Encrypt" # kept exactly as typed

# Command-line checks, in their order.
run -a "$target"; expect 0 'Usage: vornex-desktop-link -a|-d FILE NAME\nPuts a symbolic link named NAME, pointing to FILE as typed, on the desktop of\nevery user of the computer, or takes those links away.\n\n  -a  add the links\n  -d  delete them (only links: a file of that name stays)\n\nThe exit status is 0 whatever happens; every outcome is a line on standard\noutput.\n'
run -x "$work/missing" Vornex; expect 0 'The file to link to was not found: give its full path.\n'
VORNEX_HOME_ROOT=$work/none run -x "$target" Vornex; expect 0 'Unable to obtain user directory.\n'
run -x "$target" Vornex; expect 0 'Invalid argument passed in parameter 1.\n'

created='Created link: "%s"-->"%s".\n'
failed='Error creating the link "%s"-->"%s" with errno: %d.\n'
hankAdd=""; hankArgs=()
[ $asRoot = 1 ] && { hankAdd=$failed; hankArgs=("$target" "$root/hank/Desktop/Vornex" 13); }

run -add "$target" Vornex
expect 0 "$created$created$hankAdd$failed" "$target" "$root/alice/Desktop/Vornex" \
    "$target" "$root/bob/Schreibtisch/Vornex" "${hankArgs[@]}" \
    "$target" "$root/ivan/Desktop/Vornex" 17
for l in alice/Desktop bob/Schreibtisch; do
    [ "$(readlink "$root/$l/Vornex")" = "$target" ] || say "$l: the link's text is not fileName"
done
[ "$(ls -A "$root/alice/Desktop")" = Vornex ] || say "another user's link reached alice's desktop"
[ -z "$(ls -A "$root/bob/Desktop")" ] || say "bob's unused Desktop folder got a link"
[ "$(cat "$root/ivan/Desktop/Vornex")" = mine ] || say "ivan's file changed"
if [ $asRoot = 1 ]; then
    [ "$(stat -c %u:%g "$root/alice/Desktop/Vornex")" = 4001:4001 ] || say "alice's link is not hers"
    [ "$(stat -c %u:%g "$root/bob/Schreibtisch/Vornex")" = 4002:4002 ] || say "bob's link is not his"
    [ -z "$(ls -A "$root/hank/Desktop")" ] || say "a link where its user may not write"
fi

# Twice: every existing link is an error, nothing changes.
run -a "$target" Vornex
expect 0 "$failed$failed$hankAdd$failed" "$target" "$root/alice/Desktop/Vornex" 17 \
    "$target" "$root/bob/Schreibtisch/Vornex" 17 "${hankArgs[@]}" \
    "$target" "$root/ivan/Desktop/Vornex" 17

# A link name that is not one name in the desktop folder is refused.
hankArgs=()
[ $asRoot = 1 ] && hankArgs=("$target" "$root/hank/Desktop/../escape" 22)
run -a "$target" ../escape
expect 0 "$failed$failed$hankAdd$failed" "$target" "$root/alice/Desktop/../escape" 22 \
    "$target" "$root/bob/Schreibtisch/../escape" 22 "${hankArgs[@]}" \
    "$target" "$root/ivan/Desktop/../escape" 22
ls "$root"/*/escape >/dev/null 2>&1 && say "a link outside a desktop folder"

# Deleting: links go, a user's own file stays, a desktop without the link says so.
notFound="link not found or not access to user's desktop.\n"
hankDel=""; [ $asRoot = 1 ] && hankDel=$notFound
run -delete "$target" Vornex
expect 0 "deleted link.\ndeleted link.\n${hankDel}unable to delete the link.\n"
[ ! -L "$root/alice/Desktop/Vornex" ] && [ ! -L "$root/bob/Schreibtisch/Vornex" ] || say "a link stayed"
[ "$(cat "$root/ivan/Desktop/Vornex")" = mine ] || say "ivan's file was deleted"
[ -e "$work/apps/Vornex Encrypt" ] || say "the links' target went"
run -d "$target" Vornex
expect 0 "$notFound$notFound${hankDel}unable to delete the link.\n"
exit $fail
