#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test headless: its own X server,
# window manager and JACK servers (dummy backend, one per sample rate), stopped on exit.
# Then builds everything with AddressSanitizer and UBSan and runs the suite again.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
bash "$here/scripts/setup.sh" test
source "$here/scripts/headless-env.sh"
run_ctest "$here/build" "$@"

# The same suite again, built with AddressSanitizer and UndefinedBehaviorSanitizer.
bash "$here/scripts/checked-tests.sh" address "$@"
