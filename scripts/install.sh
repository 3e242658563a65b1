#!/usr/bin/env bash
# Builds the Debian package and installs it with apt (Debian 12, as root).
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
bash "$here/scripts/setup.sh" run
if ! dpkg-query -W -f='${Status}' dpkg-dev 2>/dev/null | grep -q "install ok installed"; then
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends dpkg-dev >/dev/null
fi
cmake --build "$here/build" -j2 --target OndrelTest desktop_files
(cd "$here/build" && cpack -G DEB)
apt-get install -y "$here"/build/ondrel-test_*_amd64.deb
