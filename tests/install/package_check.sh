#!/usr/bin/env bash
# The Debian packages as a maintainer checks them: lintian finds nothing, Depends holds what
# dpkg-shlibdeps finds, the Nautilus module has a package of its own, the control fields and
# conffiles are right, the debug information is in -dbgsym packages; the packages hold exactly
# what a DESTDIR install to /usr (DEST) holds; and in a dpkg root of their own they install,
# and removing and purging them leave nothing behind, not even what the suite's tools added.
set -u
BUILD=$1
DEST=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail=0
say() { echo "FAIL: $*"; fail=1; }

(cd "$BUILD" && cpack -G DEB -B "$work/pkg" >"$work/cpack.log" 2>&1) ||
    { say "cpack -G DEB: $(tail -5 "$work/cpack.log")"; exit 1; }
rm -rf "$work/pkg/_CPack_Packages"  # the staging copies: only the packages are looked at
deb=$work/pkg/vornex_$(sed -n 's/^set(CPACK_PACKAGE_VERSION "\(.*\)")$/\1/p' \
                           "$BUILD/CPackConfig.cmake")_$(dpkg --print-architecture).deb
[ -f "$deb" ] || { say "no package vornex: $(ls "$work/pkg")"; exit 1; }
nautilus_deb=$(ls "$work"/pkg/vornex-nautilus_*.deb 2>/dev/null)
debs=("$work"/pkg/*.deb)
field() { dpkg-deb -f "$1" "$2"; }

# lintian: no error and no warning (informational tags are not counted).
if command -v lintian >/dev/null; then
    mapfile -t all < <(ls "$work"/pkg/*.deb "$work"/pkg/*.ddeb 2>/dev/null)
    out=$(lintian --tag-display-limit 0 "${all[@]}" 2>&1)
    tags=$(grep -E '^[EW]: ' <<<"$out")
    [ -z "$tags" ] || say "lintian: $tags"
else
    echo "note: lintian is missing here (scripts/install-deps.sh installs it); not run"
fi

# The control fields.
summary=$(field "$deb" Description | head -1)
[ "${#summary}" -lt 80 ] || say "synopsis of ${#summary} characters: $summary"
[ "$(field "$deb" Description | wc -l)" -gt 2 ] || say "no extended description"
[ -n "$(field "$deb" Homepage)" ] || say "no Homepage"
grep -q 'xdg-utils' <<<"$(field "$deb" Recommends)" || say "xdg-utils is not recommended"

# Depends holds every package dpkg-shlibdeps finds for the binaries, libc6 and libstdc++6
# among them; the suite's own package does not depend on Nautilus.
extract() { mkdir -p "$2" && dpkg-deb -x "$1" "$2"; }
shlibdeps() {  # the package names dpkg-shlibdeps finds for the ELF files below a folder
    local root=$1 files
    mapfile -t files < <(find "$root" -type f \( -perm -u+x -o -name '*.so*' \) -exec sh -c \
                         'head -c 4 "$1" | grep -q "ELF" && echo "$1"' _ {} \;)
    mkdir -p "$work/shl/debian" "$root/DEBIAN" && : >"$work/shl/debian/control"
    (cd "$work/shl" && dpkg-shlibdeps -O -l"$root/usr/lib/vornex" -l"$DEST/usr/lib/vornex" \
         --ignore-missing-info "${files[@]}" 2>/dev/null) |
        sed -n 's/^shlibs:Depends=//p' | tr ',|' '\n\n' | sed 's/^ *//; s/ .*//' | sort -u
}
names() { tr ',' '\n' | sed 's/^ *//; s/ .*//' | sort -u; }
check_depends() {  # leaves the names in Depends in $declared
    local package=$1 found missing
    extract "$package" "$work/x/$(basename "$package")"
    found=$(shlibdeps "$work/x/$(basename "$package")")
    declared=$(field "$package" Depends | names)
    [ -n "$found" ] || say "dpkg-shlibdeps found nothing for $(basename "$package")"
    missing=$(comm -23 <(echo "$found") <(echo "$declared") | tr "\n" " ")
    [ -z "$missing" ] || say "$(basename "$package") Depends lacks: $missing"
}
check_depends "$deb"
for p in libc6 libstdc++6 libqt6core6 qt6-qpa-plugins; do
    grep -qx "$p" <<<"$declared" || say "vornex does not depend on $p"
done
grep -q nautilus <<<"$declared" && say "vornex depends on Nautilus"
[ -z "$(dpkg-deb -c "$deb" | grep nautilus)" ] || say "the Nautilus module is in vornex"
if [ -n "$(find "$BUILD" -name 'libvornex-nautilus.so' -print -quit)" ]; then
    if [ -z "$nautilus_deb" ]; then
        say "no package vornex-nautilus"
    else
        check_depends "$nautilus_deb"
        for p in nautilus vornex libnautilus-extension4 libglib2.0-0; do
            grep -qx "$p" <<<"$declared" || say "vornex-nautilus does not depend on $p"
        done
    fi
fi

# Conffiles: exactly the files under /etc.
dpkg-deb -e "$deb" "$work/control"
conffiles=$(sort "$work/control/conffiles" 2>/dev/null)
etc=$(dpkg-deb -c "$deb" | awk '{print $6}' | grep '^\./etc/.*[^/]$' | sed 's|^\.||' | sort)
[ -n "$etc" ] && [ "$conffiles" = "$etc" ] ||
    say "conffiles \"$conffiles\" are not the files under /etc \"$etc\""

# The debug information: in vornex-dbgsym, by build id, and not in the programs.
dbgsym=$(ls "$work"/pkg/vornex-dbgsym_*.ddeb 2>/dev/null)
if [ -z "$dbgsym" ]; then
    say "no package vornex-dbgsym"
else
    extract "$dbgsym" "$work/x/dbgsym"
    id=$(readelf -n "$work/x/$(basename "$deb")/usr/bin/vornex" | sed -n 's/.*Build ID: //p')
    [ -f "$work/x/dbgsym/usr/lib/debug/.build-id/${id:0:2}/${id:2}.debug" ] ||
        say "vornex-dbgsym has no debug file for /usr/bin/vornex ($id)"
    readelf -S "$work/x/$(basename "$deb")/usr/bin/vornex" | grep -q '\.debug_info' &&
        say "/usr/bin/vornex in the package still carries its debug information"
fi

# The packages hold exactly what the install holds.
(cd "$DEST" && find . -type f -o -type l | sed 's|^\./||' | sort) >"$work/installed"
for d in "${debs[@]}"; do dpkg-deb --contents "$d"; done | awk '{print $6}' | grep -v '/$' |
    sed 's|^\./||' | sort >"$work/packaged"
diff "$work/installed" "$work/packaged" >/dev/null || {
    say "the packages and the install differ:"; diff "$work/installed" "$work/packaged"; }

# Install and purge in a root of their own, after the suite's tools added a log-out hook and
# login items there; a login item of another program stays.
root=$work/root
mkdir -p "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates"
touch "$root/var/lib/dpkg/status"
dpkg_root() { dpkg --root="$root" --force-not-root --force-depends --force-script-chrootless \
                   --log=/dev/null "$@"; }
dpkg_root -i "${debs[@]}" >"$work/dpkg.log" 2>&1 || say "dpkg -i: $(tail -3 "$work/dpkg.log")"
[ -x "$root/usr/bin/vornex" ] || say "dpkg -i did not put vornex in place"
xdg=$root/etc/xdg
XDG_CONFIG_DIRS=$xdg "$root/usr/bin/vornex-logout-hook" -a /usr/bin/vornex-sentry >/dev/null
XDG_CONFIG_DIRS=$xdg "$root/usr/bin/vornex-login-item" -a /usr/bin/vornex-text >/dev/null
XDG_CONFIG_DIRS=$xdg "$root/usr/bin/vornex-login-item" -a /usr/bin/vornex-sentry >/dev/null
XDG_CONFIG_DIRS=$xdg "$root/usr/bin/vornex-login-item" -a /usr/bin/other-program >/dev/null
hook=$xdg/systemd/user/vornex-logout-hook.service
link=$xdg/systemd/user/default.target.wants/vornex-logout-hook.service
[ -f "$hook" ] && [ -L "$link" ] || say "vornex-logout-hook -a did not add its unit (test set-up)"
[ "$(grep -l 'TryExec=/usr/bin/vornex' "$xdg"/autostart/*.desktop | wc -l)" -ge 2 ] ||
    say "vornex-login-item -a did not add its entries (test set-up)"
removed=$(for d in "${debs[@]}"; do field "$d" Package; done)
dpkg_root -r $removed >"$work/dpkg.log" 2>&1 || say "dpkg -r: $(tail -3 "$work/dpkg.log")"
left=$(find "$root/usr" -type f 2>/dev/null)
[ -z "$left" ] || say "files left after removal: $left"
[ -e "$hook" ] || [ -L "$link" ] && say "the log-out hook outlives the removed programs"
left=$(grep -l 'TryExec=/usr/bin/vornex' "$xdg"/autostart/*.desktop 2>/dev/null |
       grep -vx "$xdg/autostart/vornex-sentry.desktop")
[ -z "$left" ] || say "login items outlive the removed programs: $left"
[ -f "$xdg/autostart/vornex-sentry.desktop" ] || say "dpkg -r took the conffile away"
grep -qlx 'TryExec=/usr/bin/other-program' "$xdg"/autostart/*.desktop ||
    say "removing the suite took another program's login item"
dpkg_root --purge $removed >"$work/dpkg.log" 2>&1 || say "dpkg --purge: $(tail -3 "$work/dpkg.log")"
[ -e "$xdg/autostart/vornex-sentry.desktop" ] && say "the autostart entry outlives a purge"
exit $fail
