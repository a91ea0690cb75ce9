#!/usr/bin/env bash
# The action files of Dolphin and Thunar: well-formed, offering each command for the right
# items, and starting the right program with the selected paths when a freedesktop launcher
# (GIO's, which expands Exec the way Thunar and KIO do) runs them. Stand-ins on PATH record
# their arguments.
set -u
DATA=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail=0
say() { echo "FAIL: $*"; fail=1; }
for tool in desktop-file-validate gio update-mime-database; do
    command -v $tool >/dev/null || { echo "SKIP: $tool is missing"; exit 77; }
done
programs="vornex-encrypt vornex-decrypt vornex-secure-delete"
declare -A title=([vornex-encrypt]="Vornex Encrypt" [vornex-decrypt]="Vornex Decrypt"
                  [vornex-secure-delete]="Vornex Secure Delete")
declare -A dolphinTypes=([vornex-encrypt]="all/all;" [vornex-decrypt]="application/x-vornex-archive;"
                         [vornex-secure-delete]="all/all;")
declare -A thunarTypes=([vornex-encrypt]="" [vornex-decrypt]="application/x-vornex-archive;"
                        [vornex-secure-delete]="")
mkdir "$work/bin" "$work/files"
for p in $programs; do
    printf '#!/bin/sh\nprintf "%%s\\n" "${0##*/}" "$@" >"%s/$1.args"\n' "$work" >"$work/bin/$p"
    sed -i "s|\$1.args|$p.args|" "$work/bin/$p"
    chmod +x "$work/bin/$p"
done
one="$work/files/My Archive.VXA"
two="$work/files/notes \$HOME \"x\".txt"
head -c 64 /dev/urandom >"$one" # not empty: GIO takes an empty file for text
touch "$two"

# Starts an entry with the two files; the program must get exactly them.
launches() { # entry program
    rm -f "$work/$2.args"
    PATH="$work/bin:$PATH" gio launch "$1" "$one" "$two" 2>&1
    for _ in $(seq 50); do [ -e "$work/$2.args" ] && break; sleep 0.1; done
    printf '%s\n' "$2" "$one" "$two" >"$work/want"
    cmp -s "$work/want" "$work/$2.args" || say "$1 started: $(cat "$work/$2.args" 2>/dev/null)"
}
value() { sed -n "/^\[$2\]/,/^\[/s/^$3=//p" "$1"; }

for p in $programs; do
    # Thunar: a "Send To" entry per command.
    t=$DATA/filemanagers/thunar/$p.desktop
    desktop-file-validate "$t" || say "$t is not valid"
    [ "$(value "$t" 'Desktop Entry' Name)" = "${title[$p]}" ] || say "$t: name"
    [ "$(value "$t" 'Desktop Entry' MimeType)" = "${thunarTypes[$p]}" ] || say "$t: MIME types"
    launches "$t" "$p"

    # Dolphin: a service menu per command; its action run as an entry of its own.
    d=$DATA/filemanagers/dolphin/$p.desktop
    [ "$(value "$d" 'Desktop Entry' Type)" = Service ] &&
        [ "$(value "$d" 'Desktop Entry' X-KDE-ServiceTypes)" = KonqPopupMenu/Plugin ] ||
        say "$d is not a service menu"
    [ "$(value "$d" 'Desktop Entry' MimeType)" = "${dolphinTypes[$p]}" ] || say "$d: MIME types"
    [ "$(value "$d" 'Desktop Entry' Actions)" = "$p;" ] || say "$d: actions"
    [ "$(value "$d" "Desktop Action $p" Name)" = "${title[$p]}" ] || say "$d: name"
    printf '[Desktop Entry]\nType=Application\nName=x\nExec=%s\n' \
        "$(value "$d" "Desktop Action $p" Exec)" >"$work/action.desktop"
    launches "$work/action.desktop" "$p"
done

# Decrypt is offered by MIME type: the suite's type takes archives whatever the case of ".vxa".
mkdir -p "$work/share/mime/packages"
cp "$DATA/mime/vornex.xml" "$work/share/mime/packages/"
update-mime-database "$work/share/mime" >/dev/null 2>&1 || say "update-mime-database"
type=$(XDG_DATA_HOME=$work/share XDG_DATA_DIRS=$work/share gio info -a standard::content-type "$one" |
       sed -n 's/^ *standard::content-type: //p')
[ "$type" = application/x-vornex-archive ] || say "$one is of type '$type'"
exit $fail
