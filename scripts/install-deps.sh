#!/usr/bin/env bash
# Installs the Debian packages that building, testing and the demo need.
# Idempotent: when every package is already present it does nothing.
set -euo pipefail

PKGS=(
  build-essential cmake pkg-config g++-multilib
  libgtest-dev libgmock-dev googletest
  libssl-dev libssl-dev:i386 openssl libxml2-dev libxml2-dev:i386 zlib1g-dev:i386
  libmotif-dev libxpm-dev libxt-dev libx11-dev libxext-dev
  xvfb xdotool x11-utils x11-apps x11-xserver-utils imagemagick
  openbox xfwm4 dbus-daemon
  # The windows' antialiased text (DejaVu Sans and Sans Mono through
  # fontconfig) and the core fonts they fall back to.
  fonts-dejavu-core fontconfig xfonts-base
  # The message catalogs (po/: xgettext, msgmerge, msgfmt), and a font of
  # Chinese and Japanese for the tests of those languages' pages.
  gettext fonts-wqy-microhei
  # The Wayland road tests: headless compositors with XWayland, and the real
  # pkexec with polkitd on a system bus; xauth makes the keys of the display
  # grant tests, iproute2 brings up a sandbox's own loopback.
  weston mutter sway xwayland polkitd pkexec xauth iproute2
  python3 python3-cryptography sqlite3
  zip unzip psmisc procps util-linux
  libcurl4-openssl-dev clang libclang-rt-14-dev
  libxmu-dev libxft-dev libjpeg62-turbo-dev libpng-dev libicu-dev liblzma-dev zlib1g-dev
  libmotif-dev:i386 libxpm-dev:i386 libxt-dev:i386 libx11-dev:i386 libxext-dev:i386
  libxmu-dev:i386 libxft-dev:i386 libjpeg62-turbo-dev:i386 libpng-dev:i386 libicu-dev:i386
  liblzma-dev:i386
  # The service package is unpacked with minizip (static in the release
  # files), never with the desktop's unzip.
  libminizip-dev libminizip-dev:i386
  # The fully static release files (cmake/release.cmake): the static archives
  # beneath Motif, Xlib and libxml2, OpenSSL (libssl-dev above), and the C library, both
  # architectures.
  libc6-dev libc6-dev:i386
  libfontconfig-dev libfreetype-dev libexpat1-dev libbrotli-dev libbz2-dev uuid-dev
  libxcb1-dev libxau-dev libxdmcp-dev libxrender-dev libsm-dev libice-dev
  libfontconfig-dev:i386 libfreetype-dev:i386 libexpat1-dev:i386 libbrotli-dev:i386
  libbz2-dev:i386 uuid-dev:i386 libxcb1-dev:i386 libxau-dev:i386 libxdmcp-dev:i386
  libxrender-dev:i386 libsm-dev:i386 libice-dev:i386
  # Real servers of the transport tests: nginx, and the proxies.
  nginx tinyproxy squid
  # The Ansible role (deploy/ansible) and its tests: the controller, the
  # linter, and ssh into the test hosts (network namespaces).
  ansible-core ansible-lint openssh-server openssh-client iproute2 python3-yaml
  # The boot matrix (tests/vm): Debian roots built with mmdebstrap, made into
  # ext4 disks and booted in qemu.
  mmdebstrap arch-test debian-archive-keyring e2fsprogs qemu-system-x86
)

missing=()
for p in "${PKGS[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'ok installed'; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -ne 0 ]; then
  echo "install-deps: missing packages (${missing[*]}); run as root" >&2
  exit 1
fi
echo "install-deps: installing ${missing[*]}"
if ! dpkg --print-foreign-architectures | grep -qx i386; then
  dpkg --add-architecture i386
fi
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
apt-get install -y -qq --no-install-recommends "${PKGS[@]}" >/dev/null
