#!/usr/bin/env bash
# Installs what is missing (Debian 12, as root) and builds. Usage: setup.sh [run|test]
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
mode=${1:-run}

packages=(cmake g++ pkg-config ninja-build ccache juce-modules-source
          zlib1g-dev libsndfile1-dev libmpg123-dev libsystemd-dev libpulse-dev
          libavformat-dev libavcodec-dev libswresample-dev libavutil-dev
          zenity fonts-dejavu-core)
if [ "$mode" = test ]; then
    packages+=(libgtest-dev xvfb xdotool x11-utils imagemagick openbox
               jackd2 libjack-jackd2-dev libasound2-plugins jack-capture lame sox flac vorbis-tools ffmpeg
               dpkg-dev fakeroot lintian appstream desktop-file-utils
               fuse3 python3-fusepy dbus-daemon dbus-bin rtkit polkitd libglib2.0-bin playerctl python3-xlib
               pulseaudio pulseaudio-utils pipewire pipewire-bin pipewire-pulse wireplumber)
fi

missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
    echo "Installing: ${missing[*]}"
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -qq
    apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

build="$here/build"
if [ ! -f "$build/build.ninja" ]; then
    cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
          -DBUILD_TESTING=$([ "$mode" = test ] && echo ON || echo OFF) >/dev/null
elif [ "$mode" = test ]; then
    cmake -S "$here" -B "$build" -DBUILD_TESTING=ON >/dev/null
fi
if [ "$mode" = test ]; then
    cmake --build "$build" -j2
else
    cmake --build "$build" -j2 --target OndrelTest
fi
