#!/usr/bin/env bash
# Installs the Debian packages Kestrelwick needs to build, run and test, when any is missing;
# packages named as arguments are added to the list (the measuring scripts need a few more).
set -euo pipefail

packages=(
  cmake make g++ pkg-config
  qt6-base-dev qt6-base-dev-tools libgl-dev libxcb1-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  dbus dbus-x11 tzdata xvfb
  desktop-file-utils appstream libglib2.0-bin libdbus-1-dev
  clang libclang-rt-14-dev
  lintian
  "$@"
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
echo "Installing: ${missing[*]}"
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
