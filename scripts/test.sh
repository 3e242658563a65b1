#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test headless: its own X server,
# window manager and JACK servers (dummy backend, one per sample rate), stopped on exit.
# Then runs the suite again built with AddressSanitizer and UBSan.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
bash "$here/scripts/setup.sh" test

# The checked build needs nothing from the Release suite: it compiles meanwhile, at the
# lowest priority, on what the tests leave idle (they mostly wait for real time to pass).
mkdir -p "$here/build-address"
checked_log="$here/build-address/checked-build.log"
setsid nice -n 19 bash "$here/scripts/checked-tests.sh" address --build-only >"$checked_log" 2>&1 &
checked_build=$! # its own process group, to stop it whole

release=0
(source "$here/scripts/headless-env.sh" && run_ctest "$here/build" "$@") || release=$?

if [ "$release" -ne 0 ]; then
    kill -- -"$checked_build" 2>/dev/null || true
    wait "$checked_build" 2>/dev/null || true
    exit "$release"
fi
if ! wait "$checked_build"; then
    cat "$checked_log" >&2
    echo "The checked build failed" >&2
    exit 1
fi

# The same suite again, built with AddressSanitizer and UndefinedBehaviorSanitizer.
bash "$here/scripts/checked-tests.sh" address "$@"
