#!/usr/bin/env bash
# The install rules and the Debian package: a DESTDIR install puts every file in its freedesktop
# place and the installed program runs from there; the package holds exactly those files, and
# installs and removes cleanly in a scratch dpkg root.
set -u
BUILD=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail=0
say() { echo "FAIL: $*"; fail=1; }
libdir=$(cd "$BUILD" && cmake -L -N . 2>/dev/null | sed -n 's/^CMAKE_INSTALL_LIBDIR:PATH=//p')
libdir=${libdir:-lib}

DESTDIR=$work/dest cmake --install "$BUILD" --prefix /usr >/dev/null || say "cmake --install"
# Every installed program, helper and library is hardened (BIND_NOW, RELRO, stack protector).
out=$("$(dirname "$0")/../hardening/check_binaries.sh" "$work/dest/usr" 2>&1) ||
    say "installed binaries not hardened: $out"
desktop_programs="vornex-encrypt vornex-decrypt vornex-secure-delete"
for f in usr/bin/vornex \
         "usr/$libdir/vornex/libvornex.so.3" "usr/$libdir/vornex/libvornexframework.so.3" \
         usr/share/mime/packages/vornex.xml \
         usr/share/icons/hicolor/scalable/apps/vornex.svg \
         usr/share/icons/hicolor/scalable/mimetypes/application-x-vornex-archive.svg \
         usr/share/vornex/help/html/index.html \
         $(for p in $desktop_programs; do
               echo "usr/bin/$p usr/share/applications/$p.desktop"
               echo "usr/share/icons/hicolor/scalable/apps/$p.svg"
           done) \
         $(for page in encrypt decrypt secure_delete text_encrypt text_decrypt auto_encrypt \
                       auto_decrypt overwritedlg file_selection secure_del_reminder; do
               echo "usr/share/vornex/help/html/$page.html"
           done); do
    [ -e "$work/dest/$f" ] || say "not installed: $f"
done
# Nothing of the tests or of the build's own tools is installed.
if find "$work/dest" -name '*test*' -o -name '*demo*' -o -name '*.a' | grep -q .; then
    say "test or build files installed: $(find "$work/dest" -name '*test*' -o -name '*demo*' -o -name '*.a')"
fi
# The installed program finds its libraries by itself, not through the build tree.
out=$(env -u LD_LIBRARY_PATH "$work/dest/usr/bin/vornex" --version 2>&1) || say "installed vornex: $out"
ldd "$work/dest/usr/bin/vornex" | grep -q "$work/dest/usr/bin/../$libdir/vornex/libvornexframework" ||
    say "installed vornex does not use the installed framework"
grep -q 'glob pattern="\*.vxa"' "$work/dest/usr/share/mime/packages/vornex.xml" || say "MIME glob"
# The installation tools and the file managers' menus.
for f in usr/bin/vornex-login-item usr/bin/vornex-logout-hook usr/bin/vornex-desktop-link; do
    [ -x "$work/dest/$f" ] || say "not installed: $f"
done
for p in vornex-encrypt vornex-decrypt vornex-secure-delete; do
    for d in usr/share/kio/servicemenus usr/share/Thunar/sendto; do
        [ -f "$work/dest/$d/$p.desktop" ] || say "not installed: $d/$p.desktop"
    done
done
# The Nautilus module, where Nautilus looks, finding the installed framework by itself.
if pkg-config --exists libnautilus-extension-4 2>/dev/null; then
    module=$work/dest$(pkg-config --variable=extensiondir libnautilus-extension-4)/libvornex-nautilus.so
    if [ -f "$module" ]; then
        env -u LD_LIBRARY_PATH ldd "$module" | grep -q "$work/dest/usr/.*/vornex/libvornexframework" ||
            say "the installed Nautilus module does not use the installed framework"
    else
        say "not installed: $module"
    fi
fi
# The desktop programs run from there too (--version needs no display), and archives open with
# Vornex Decrypt.
for p in $desktop_programs; do
    out=$(env -u LD_LIBRARY_PATH "$work/dest/usr/bin/$p" --version 2>&1) || say "installed $p: $out"
done
grep -qx 'MimeType=application/x-vornex-archive;' \
    "$work/dest/usr/share/applications/vornex-decrypt.desktop" || say "Vornex Decrypt does not open archives"
# Vornex Wipe: the program, its entry, icon and help page; it runs from there.
for f in usr/bin/vornex-wipe usr/share/applications/vornex-wipe.desktop \
         usr/share/icons/hicolor/scalable/apps/vornex-wipe.svg usr/share/vornex/help/html/wipe.html; do
    [ -e "$work/dest/$f" ] || say "not installed: $f"
done
out=$(env -u LD_LIBRARY_PATH "$work/dest/usr/bin/vornex-wipe" --version 2>&1) || say "installed vornex-wipe: $out"

# Vornex Preferences and Vornex Setup: programs, desktop entries, icons and help pages, and the
# installed programs run from there.
for p in vornex-preferences vornex-setup; do
    for f in usr/bin/$p usr/share/applications/$p.desktop usr/share/icons/hicolor/scalable/apps/$p.svg; do
        [ -e "$work/dest/$f" ] || say "not installed: $f"
    done
    out=$(env -u LD_LIBRARY_PATH "$work/dest/usr/bin/$p" --version 2>&1) || say "installed $p: $out"
done
for page in encrypt_props decrypt_props secure_delete_props text_props sentry_props \
            autocrypt_props sentry_time_options sentry_options sentry_clear_history \
            setup_wizard_1 setup_wizard_2 setup_wizard_3 setup_wizard_4 setup_wizard_5 \
            setup_wizard_7; do
    [ -e "$work/dest/usr/share/vornex/help/html/$page.html" ] || say "not installed: help page $page"
done

# Vornex Text: the program, its entry (RTF and plain text, the clipboard actions), icon and help.
if [ -e "$BUILD/bin/vornex-text" ]; then
    for f in usr/bin/vornex-text usr/share/applications/vornex-text.desktop \
             usr/share/icons/hicolor/scalable/apps/vornex-text.svg \
             usr/share/vornex/help/html/text/index.html usr/share/vornex/help/html/text/dlg_email.html; do
        [ -e "$work/dest/$f" ] || say "not installed: $f"
    done
    out=$(env -u LD_LIBRARY_PATH "$work/dest/usr/bin/vornex-text" --version 2>&1) ||
        say "installed vornex-text: $out"
    entry=$work/dest/usr/share/applications/vornex-text.desktop
    grep -qx 'MimeType=text/rtf;application/rtf;' "$entry" || say "Vornex Text does not open RTF"
    grep -q '^Exec=vornex-text --encrypt-clipboard$' "$entry" || say "no clipboard action"
fi

# Vornex Sentry: the program, its icons and help page, and its autostart entry for all users;
# it answers --help without a display.
for f in usr/bin/vornex-sentry etc/xdg/autostart/vornex-sentry.desktop \
         usr/share/applications/vornex-sentry.desktop usr/share/vornex/help/html/sentry.html \
         usr/share/icons/hicolor/scalable/apps/vornex-sentry.svg; do
    [ -e "$work/dest/$f" ] || say "not installed: $f"
done
out=$(env -u LD_LIBRARY_PATH -u DISPLAY "$work/dest/usr/bin/vornex-sentry" --help 2>&1) ||
    say "installed vornex-sentry: $out"
grep -qx 'Exec=vornex-sentry' "$work/dest/etc/xdg/autostart/vornex-sentry.desktop" ||
    say "the autostart entry does not start vornex-sentry"

"$(dirname "$0")/install_check.sh" "$BUILD" "$work/dest" || fail=1
if ! command -v dpkg-deb >/dev/null; then
    echo "note: dpkg-deb is missing here; the package is not built"
    exit $fail
fi
"$(dirname "$0")/package_check.sh" "$BUILD" "$work/dest" || fail=1
exit $fail
