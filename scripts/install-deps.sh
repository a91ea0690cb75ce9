#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, when they are missing.
set -euo pipefail

packages=(
  cmake ninja-build g++ pkg-config
  dpkg-dev            # dpkg-buildflags: the test command's build with a distribution's flags
  zlib1g-dev
  libdeflate-dev      # fast zlib streams for archive pieces
  qt6-base-dev qt6-base-dev-tools
  libqt6svg6 qt6-qpa-plugins  # the desktop programs' SVG icons; X11 and offscreen platforms
  libgtest-dev libgmock-dev libbenchmark-dev
  libssl-dev          # test and benchmark oracle only
  dbus dbus-x11       # a session bus for tests
  e2fsprogs util-linux attr
  btrfs-progs         # wipe tests: a copy-on-write volume
  python3
  libnautilus-extension-dev   # the Nautilus menu module (skipped when missing)
  desktop-file-utils          # tests: desktop-file-validate on the entries we install
  libglib2.0-bin shared-mime-info  # tests: gio launch, the MIME database of the archives
  # the desktop programs end to end on a real X server, and their screenshots
  xvfb xauth xdotool x11-utils imagemagick fonts-dejavu-core
  libsqlite3-dev              # history clearing: the browsers' databases
  # Vornex Text: its mail goes through libcurl; its tests use an SMTP server on loopback, other
  # programs' RTF readers and writers, the text of its PDFs, and a certificate for STARTTLS
  libcurl4-openssl-dev
  python3-aiosmtpd unrtf pandoc poppler-utils openssl
  # the Debian package and what it carries: its check, the PNG icons, the AppStream metadata,
  # the manual pages read back
  lintian dpkg-dev librsvg2-bin appstream man-db file
)
# Vornex Sentry's end-to-end test: a stand-in logind (and a tray host) on private buses; an
# XEmbed tray on the X server for the screenshots of its menu
packages+=(python3-dbusmock trayer)
# The accessibility walk of every window: the AT-SPI bus and its Python binding
packages+=(at-spi2-core gir1.2-atspi-2.0 python3-gi)
# Vornex Text's tests: the system calls of a text run stopped by a signal (no file created);
# its benchmark: GnuPG as the peer, GNU time for the peak memory
packages+=(strace gnupg time)
[ "${VORNEX_WITH_CLANG:-0}" = 1 ] && packages+=(clang libclang-rt-14-dev)
# LibreOffice as one more reader of Vornex Text's RTF (large; the test skips without it)
[ "${VORNEX_WITH_LIBREOFFICE:-0}" = 1 ] && packages+=(libreoffice-writer-nogui)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}"
SUDO=""
[ "$(id -u)" -ne 0 ] && SUDO="sudo"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
