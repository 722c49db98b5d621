#!/usr/bin/env bash
# Installs what the build, the programs and the tests need (Debian 12), then configures and builds.
# Usage: scripts/setup.sh BUILD_DIR [cmake options...]
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
build="$1"; shift

packages=(build-essential cmake pkg-config python3 clang-format
          qt6-base-dev qt6-base-dev-tools qt6-webengine-dev libzip-dev libgl-dev
          fonts-noto-cjk qt6-translations-l10n xvfb xauth trayer xdotool x11-utils imagemagick faketime unzip zip
          curl procps openbox libx11-dev desktop-file-utils appstream dpkg-dev file lintian man-db)
# The durability test reads the system calls the programs make.
packages+=(strace)
# Accessibility: the real-window test reads the guide over AT-SPI on a session bus of its own.
packages+=(python3-pyatspi)
# XMLTV guides: zlib inflates them; xmltv-util validates the test fixtures and is the benchmark's peer.
packages+=(zlib1g-dev xmltv-util)
# Reminders: the calendar export is read back by a real iCalendar parser; notifications and the pop-up's
# accessibility are tested on private session buses (the accessibility bus starts there on demand).
packages+=(python3-icalendar dbus-daemon at-spi2-core)
# Programme details: an SQLite file per week, through Qt SQL.
packages+=(libqt6sql6-sqlite libsqlite3-dev)
# The search benchmark's peer: ripgrep.
packages+=(ripgrep)
missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
    sudo=""; [ "$(id -u)" -eq 0 ] || sudo="sudo"
    $sudo apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${missing[@]}" >/dev/null
fi

cmake -S "$here" -B "$build" -G "Unix Makefiles" "$@" >/dev/null
cmake --build "$build" -j"$(nproc)"
