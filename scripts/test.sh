#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test headless: its own X server,
# window manager and JACK servers (dummy backend, one per sample rate), stopped on exit.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
bash "$here/scripts/setup.sh" test
source "$here/scripts/headless-env.sh"
cd "$here/build"
ctest --output-on-failure "$@"
