#!/usr/bin/env bash
# Builds everything as a checked build in a folder of its own and runs the whole suite
# there, headless like the test command:
#   checked-tests.sh address|thread|checked [--build-only] [ctest args]
#   address - AddressSanitizer and UndefinedBehaviorSanitizer on our code (JUCE's
#             modules built as in the Release build, so that ccache has them already)
#   thread  - ThreadSanitizer
#   checked - JUCE's assertions logged and its leak detector on
# With --build-only it installs nothing and only builds (the test command builds the
# address build this way while the Release suite runs).
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
kind=${1:?address, thread or checked}
shift
build_only=false
if [ "${1:-}" = --build-only ]; then
    build_only=true
    shift
fi
$build_only || bash "$here/scripts/setup.sh" test

case $kind in
    address) option=(-DONDREL_SANITIZE=address -DCMAKE_BUILD_TYPE=Release) ;;
    thread)  option=(-DONDREL_SANITIZE=thread -DCMAKE_BUILD_TYPE=RelWithDebInfo) ;;
    checked) option=(-DONDREL_CHECKED=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo) ;;
    *) echo "unknown kind: $kind" >&2; exit 2 ;;
esac

build="$here/build-$kind"
[ -f "$build/build.ninja" ] || cmake -S "$here" -B "$build" -G Ninja \
    -DBUILD_TESTING=ON "${option[@]}" >/dev/null
cmake --build "$build" -j2
$build_only && exit 0

# Reports of system libraries and JUCE are suppressed only with a stated reason (see the files).
supp="$here/tests/sanitizers"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:suppressions=$supp/ubsan.supp"
export LSAN_OPTIONS="suppressions=$supp/lsan.supp"
export TSAN_OPTIONS="suppressions=$supp/tsan.supp"
source "$here/scripts/headless-env.sh"
run_ctest "$build" "$@"
