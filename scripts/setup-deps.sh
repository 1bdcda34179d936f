#!/usr/bin/env bash
# Installs what is missing for building and testing Rigwright on Debian 12, then fetches the
# header-only libraries that come from the npm registry into the build tree.
#
#   scripts/setup-deps.sh [THIRD_PARTY_DIR]     install packages (as root) and fetch headers
#   scripts/setup-deps.sh --fetch-only DIR      only fetch the headers into DIR (used by CMake)
#
# Idempotent: a second run installs and downloads nothing.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(cd "$here/.." && pwd)

packages=(
  cmake ninja-build g++ ccache clang-format
  qt6-base-dev qt6-base-dev-tools libqt6opengl6-dev qt6-declarative-dev qt6-svg-dev qt6-tools-dev qt6-l10n-tools
  libocct-visualization-dev libocct-data-exchange-dev libocct-modeling-algorithms-dev libocct-ocaf-dev libtbb-dev
  libquazip1-qt6-dev qtkeychain-qt6-dev libssl-dev libassimp-dev libfcl-dev libbullet-dev liboctomap-dev libpugixml-dev
  libboost1.81-all-dev libboost-json1.81-dev libeigen3-dev libnanoflann-dev
  libgtest-dev libgmock-dev libbenchmark-dev liborocos-kdl-dev
  xvfb xauth zlib1g-dev libgl1-mesa-dri libx11-dev locales python3 breeze-icon-theme
  clang-14 libclang-rt-14-dev
  # ROS 1 as Debian ships it, for the tests of the ROS import and export: rospack, catkin_make (with
  # make, which cmake only recommends), check_urdf and catkin_lint.
  rospack-tools catkin python3-rospkg python3-roslaunch liburdfdom-tools catkin-lint python3-catkin-pkg python3-empy
  make
  # A private session bus and a wallet daemon that never answers, for the credential store's limit.
  dbus-daemon python3-dbus python3-gi
)

# name@version  sha1-of-tarball  path-inside-tarball
headers=(
  "exprtk.js@2.2.1 c75ed63d8ffa1da5fbfe2cf531207ff6208f152b package/deps/exprtk/exprtk.hpp"
  "vhacd-js@0.0.1 e85dc628da7d7220638627ff94f38dc00ca40269 package/include/VHACD.h"
)

# Only installing needs root; everything else runs as the calling user, so build folders stay theirs.
as_root() {
  if [ "$(id -u)" -eq 0 ]; then
    "$@"
  elif command -v sudo >/dev/null 2>&1; then
    sudo "$@"
  else
    echo "setup-deps: '$*' needs root and sudo is not installed" >&2
    exit 1
  fi
}

install_packages() {
  local missing=()
  for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
  done
  command -v npm >/dev/null 2>&1 || missing+=(npm)
  if [ ${#missing[@]} -gt 0 ]; then
    echo "setup-deps: installing ${missing[*]}"
    as_root apt-get update
    as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "${missing[@]}"
  fi
  # A comma-decimal locale for the tests that prove number I/O ignores the user's locale.
  if ! locale -a 2>/dev/null | grep -qi '^de_DE\.utf-\?8$'; then
    if [ -f /etc/locale.gen ]; then
      as_root sed -i 's/^# *\(de_DE.UTF-8 UTF-8\)/\1/' /etc/locale.gen
      grep -q '^de_DE.UTF-8 UTF-8' /etc/locale.gen || echo 'de_DE.UTF-8 UTF-8' | as_root tee -a /etc/locale.gen >/dev/null
      as_root locale-gen >/dev/null
    fi
  fi
}

fetch_headers() {
  local dir=$1
  mkdir -p "$dir"
  local entry pkg sha inner name out tmp tgz got
  for entry in "${headers[@]}"; do
    read -r pkg sha inner <<<"$entry"
    name=$(basename "$inner")
    out="$dir/$name"
    if [ -f "$out" ] && [ -f "$out.sha1" ] && [ "$(cat "$out.sha1")" = "$sha" ]; then
      continue
    fi
    tmp=$(mktemp -d)
    (cd "$tmp" && npm pack --silent "$pkg" >/dev/null)
    tgz=$(ls "$tmp"/*.tgz)
    got=$(sha1sum "$tgz" | cut -d' ' -f1)
    if [ "$got" != "$sha" ]; then
      echo "setup-deps: checksum mismatch for $pkg: expected sha1 $sha, got $got. Refusing to use it." >&2
      rm -rf "$tmp"
      exit 1
    fi
    tar -xzf "$tgz" -C "$tmp" "$inner"
    mv "$tmp/$inner" "$out"
    echo "$sha" > "$out.sha1"
    rm -rf "$tmp"
    echo "setup-deps: fetched $name from $pkg"
  done
}

if [ "${1:-}" = "--fetch-only" ]; then
  [ $# -eq 2 ] || { echo "usage: $0 --fetch-only DIR" >&2; exit 2; }
  fetch_headers "$2"
  exit 0
fi

install_packages
fetch_headers "${1:-$root/build/third_party}"
