#!/usr/bin/env bash
# Builds and runs the benchmarks headless, like the tests (openbox, a JACK server at 48 kHz
# behind ALSA's default device), but on Xorg's dummy driver at 60 Hz rather than Xvfb, so
# that the framework's repaint timer runs as on a desktop. Usage: benchmark.sh [reference program]
# A reference program (another build of the player) is measured beside this one.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
bash "$here/scripts/setup.sh" test
for package in stress-ng xserver-xorg-video-dummy mpv; do
    if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
        DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "$package" >/dev/null
    fi
done
cmake --build "$here/build" -j2 --target dsp_benchmark waveform_paint_benchmark open_file_benchmark long_files_benchmark soak_benchmark player_benchmark \
    sound_server_benchmark hostile_files_benchmark far_seek_benchmark
export ONDREL_JACK_RATES=48000 ONDREL_SEATS=1 ONDREL_DESKS=0 ONDREL_X_SERVER=xorg # one quiet desktop to measure on
source "$here/scripts/headless-env.sh"
"$here/build/benchmarks/dsp_benchmark"
echo
"$here/build/benchmarks/waveform_paint_benchmark"
echo
"$here/build/benchmarks/open_file_benchmark"
echo
"$here/build/benchmarks/long_files_benchmark"
echo
"$here/build/benchmarks/far_seek_benchmark"
echo
JACK_DEFAULT_SERVER="$ONDREL_JACK_PREFIX-48000" "$here/build/benchmarks/soak_benchmark"
echo
"$here/build/benchmarks/player_benchmark" "$here/build/OndrelTest" "$@"
echo
"$here/build/benchmarks/hostile_files_benchmark"
echo
"$here/build/benchmarks/sound_server_benchmark" "$here/build/OndrelTest" "$@"
