#!/usr/bin/env bash
# The unit and component tests alone, for the loop while working: no seat (no X server, no
# audio server), seconds after a build. Installs what is missing and builds what changed
# first, like the test command; extra arguments go to ctest (-R, --repeat ...).
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
bash "$here/scripts/setup.sh" test
ctest --test-dir "$here/build" -L '^(unit|component)$' -j2 --output-on-failure "$@"
