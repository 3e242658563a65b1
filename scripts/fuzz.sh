#!/usr/bin/env bash
# Fuzzes the program's load path with libFuzzer (clang, AddressSanitizer, UBSan), each
# format from a seed corpus made here by the encoders:
#   fuzz.sh [SECONDS_PER_FORMAT | --runs=EXECUTIONS_PER_FORMAT] [FORMAT...]
# Formats: wav aiff flac ogg mp3 ffmpeg (what FFmpeg reads: Ogg, MP4, WMA, AC-3, Matroska,
# WavPack, libsndfile's other containers, and a synthesiser script it must refuse). A format
# named twice is fuzzed by two processes at once, sharing its corpus. Prints executions and
# findings per process; findings (crashes, hangs, out-of-memory) land in
# build-fuzz/findings/FORMAT/; each run counts its own.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
limit=${1:-600}
shift || true
case "$limit" in
    --runs=*) limit_option="-runs=${limit#--runs=}" ;;
    *)        limit_option="-max_total_time=$limit" ;;
esac
formats=("$@")
[ ${#formats[@]} -gt 0 ] || formats=(wav aiff flac ogg mp3 ffmpeg)

packages=(clang libclang-rt-14-dev cmake ninja-build pkg-config juce-modules-source zlib1g-dev
          libsndfile1-dev libmpg123-dev libpulse-dev libavformat-dev libavcodec-dev libswresample-dev libavutil-dev
          sox lame flac vorbis-tools ffmpeg)
missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -qq && apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

build="$here/build-fuzz"
[ -f "$build/build.ninja" ] || CC=clang CXX=clang++ cmake -S "$here" -B "$build" -G Ninja \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo -DONDREL_FUZZ=ON -DBUILD_TESTING=OFF >/dev/null
cmake --build "$build" -j2 --target load_path_fuzzer >/dev/null

# Seeds: short tones from the encoders, several variants of each format.
seeds="$build/seeds"
if [ ! -d "$seeds" ]; then
    mkdir -p "$seeds"/{wav,aiff,flac,ogg,mp3,ffmpeg}
    tone() { sox -n -r "$1" -c "$2" -b 16 "$3" synth "$4" sine 440 vol 0.5; }
    tone 8000 1 "$seeds/src-8k-mono.wav" 0.3
    tone 22050 2 "$seeds/src-22k.wav" 0.3
    tone 44100 2 "$seeds/src-44k.wav" 0.2
    cp "$seeds"/src-*.wav "$seeds/wav/"
    sox "$seeds/src-22k.wav" -b 24 "$seeds/wav/24bit.wav"
    sox "$seeds/src-22k.wav" -e floating-point -b 32 "$seeds/wav/float.wav"
    ffmpeg -v quiet -i "$seeds/src-8k-mono.wav" -rf64 always "$seeds/wav/rf64.wav"
    ffmpeg -v quiet -i "$seeds/src-8k-mono.wav" -f wav pipe:1 > "$seeds/wav/streamed.wav"
    sox "$seeds/src-22k.wav" "$seeds/aiff/tone.aiff"
    sox "$seeds/src-8k-mono.wav" -b 24 "$seeds/aiff/tone24.aiff"
    sox "$seeds/src-8k-mono.wav" -e floating-point "$seeds/aiff/float.aifc"
    for src in "$seeds"/src-*.wav; do
        name=$(basename "$src" .wav)
        flac --silent --force "$src" -o "$seeds/flac/$name.flac"
        oggenc --quiet -q 0 "$src" -o "$seeds/ogg/$name.ogg"
        lame --quiet -b 32 "$src" "$seeds/mp3/$name-cbr.mp3"
        lame --quiet -V 6 "$src" "$seeds/mp3/$name-vbr.mp3"
    done
    lame --quiet -V 6 -t "$seeds/src-22k.wav" "$seeds/mp3/untagged.mp3"
    lame --quiet -b 32 --add-id3v2 --tt Ondrel "$seeds/src-8k-mono.wav" "$seeds/mp3/id3.mp3"
    ffmpeg -v quiet -i "$seeds/src-22k.wav" -c:a mp2 -b:a 64k "$seeds/mp3/layer2.mp2"
    (head -c 3000 /dev/zero; cat "$seeds/mp3/src-8k-mono-cbr.mp3") > "$seeds/mp3/zero-padded.mp3"
    (printf 'junk before the frames'; cat "$seeds/mp3/src-8k-mono-cbr.mp3") > "$seeds/mp3/junk-first.mp3"
    lame --quiet -b 32 "$seeds/src-22k.wav" "$seeds/22k.mp3"
    cat "$seeds/22k.mp3" "$seeds/mp3/src-44k-cbr.mp3" > "$seeds/mp3/rate-change.mp3" && rm "$seeds/22k.mp3"
    f="$seeds/ffmpeg"
    ffmpeg -v quiet -i "$seeds/src-22k.wav" -c:a aac -b:a 32k "$f/aac.m4a"
    ffmpeg -v quiet -i "$seeds/src-8k-mono.wav" -c:a aac -b:a 16k "$f/adts.aac"
    ffmpeg -v quiet -i "$seeds/src-8k-mono.wav" -c:a alac "$f/alac.m4a"
    ffmpeg -v quiet -i "$seeds/src-22k.wav" -c:a wmav2 -b:a 32k "$f/wma.wma"
    ffmpeg -v quiet -i "$seeds/src-44k.wav" -c:a ac3 -b:a 64k "$f/ac3.ac3"
    ffmpeg -v quiet -i "$seeds/src-22k.wav" -c:a libvorbis "$f/vorbis.mka"
    ffmpeg -v quiet -i "$seeds/src-8k-mono.wav" -c:a libopus -b:a 16k "$f/opus.webm"
    ffmpeg -v quiet -i "$seeds/src-8k-mono.wav" -c:a wavpack "$f/wavpack.wv"
    ffmpeg -v quiet -i "$seeds/src-8k-mono.wav" -c:a flac "$f/flac.oga"
    ffmpeg -v quiet -i "$seeds/src-8k-mono.wav" -c:a flac "$f/flac.mka"
    ffmpeg -v quiet -i "$seeds/src-8k-mono.wav" -c:a libopus -b:a 16k "$f/opus.opus"
    ffmpeg -v quiet -i "$seeds/src-8k-mono.wav" -c:a aac -b:a 16k -movflags +faststart "$f/faststart.mp4"
    printf -- '-S -E\na: 300+10/50\n00:00:00 a\n00:00:01 a\n' > "$f/script.sbg"
    ffmpeg -v quiet -i "$seeds/src-8k-mono.wav" "$f/sun.au"
    ffmpeg -v quiet -i "$seeds/src-8k-mono.wav" "$f/apple.caf"
    ffmpeg -v quiet -i "$seeds/src-8k-mono.wav" "$f/sony.w64"
    rm "$seeds"/src-*.wav
fi

export LSAN_OPTIONS="suppressions=$here/tests/sanitizers/lsan.supp"

# libFuzzer's timeout counts wall time: 30 s still catches a decoder that never returns,
# without taking a slow moment of a busy machine for a hang (the slowest input takes
# well under a second of CPU).
run_format() {
    local format=$1 log=$2 corpus="$build/corpus/$1" findings="$build/findings/$1/"
    mkdir -p "$corpus" "$findings"
    nice -n 5 "$build/tests/fuzz/load_path_fuzzer" "$limit_option" -rss_limit_mb=2048 -timeout=30 \
        -max_len=65536 -print_final_stats=1 -artifact_prefix="$findings" "$corpus" "$seeds/$format" \
        >"$log" 2>&1 || true
}

started="$build/started"
touch "$started"

# One format per core: a new one starts as soon as one ends.
log_of() { echo "$build/fuzz-$2-$1.log"; } # position, format
for i in "${!formats[@]}"; do
    [ "$(jobs -r | wc -l)" -lt 2 ] || wait -n
    run_format "${formats[$i]}" "$(log_of "$i" "${formats[$i]}")" &
done
wait

printf "%-8s %14s %10s %10s\n" format executions "exec/s" findings
for i in "${!formats[@]}"; do
    format=${formats[$i]}
    log=$(log_of "$i" "$format")
    executions=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n1)
    rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log" | tail -n1)
    findings=$(find "$build/findings/$format" -type f -newer "$started" \
        \( -name 'crash-*' -o -name 'timeout-*' -o -name 'oom-*' -o -name 'leak-*' \) | wc -l)
    printf "%-8s %14s %10s %10s\n" "$format" "${executions:-?}" "${rate:-?}" "$findings"
done
