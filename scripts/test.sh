#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test headless: its own X server,
# window manager and JACK servers (dummy backend, one per sample rate), stopped on exit.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
bash "$here/scripts/setup.sh" test
source "$here/scripts/headless-env.sh"
cd "$here/build"
if ! ctest --output-on-failure "$@"; then
    # Keep the desktop's and the audio servers' logs of a failed run.
    mkdir -p "$here/build/test-logs"
    cp "$work"/*.log "$here/build/test-logs/" 2>/dev/null || true
    echo "Logs of the X server, window manager and audio servers kept in build/test-logs" >&2
    exit 1
fi
