#!/usr/bin/env bash
# Installs like a desktop application: PackagingTest.sh CASE BUILD_DIR APP_ID
#   install   - cmake --install into a scratch DESTDIR; the entry, metadata and icons validate
#   package   - cpack makes a .deb with computed Depends that lintian and apt accept
#   menu      - the packaged program starts from its menu entry's Exec, with icon and class,
#               and takes MPRIS, a dropped file and the keys
set -euo pipefail
case_name=$1 build=$2 app_id=$3
scratch=$(mktemp -d /tmp/ondrel-packaging.XXXXXX)
bus_pid=
trap '[ -z "$bus_pid" ] || kill "$bus_pid"; rm -rf "$scratch"' EXIT

fail() { echo "FAILED: $*" >&2; exit 1; }
entry_value() { sed -n "s/^$1=//p" "$2"; }

make_deb() {
    cpack -G DEB --config "$build/CPackConfig.cmake" -B "$scratch/deb" >"$scratch/cpack.log" 2>&1 \
        || { cat "$scratch/cpack.log"; fail "cpack"; }
    deb=$(ls "$scratch"/deb/ondrel-test_*_amd64.deb)
}

case $case_name in
install)
    DESTDIR="$scratch/root" cmake --install "$build" --prefix /usr >/dev/null
    share="$scratch/root/usr/share"
    test -x "$scratch/root/usr/bin/ondrel-test" || fail "no bin/ondrel-test"

    desktop="$share/applications/$app_id.desktop"
    desktop-file-validate "$desktop" || fail "desktop-file-validate"
    [ "$(entry_value Name "$desktop")" = "Ondrel Test" ] || fail "Name"
    [ "$(entry_value Categories "$desktop")" = "AudioVideo;Audio;Player;" ] || fail "Categories"
    [ "$(entry_value Icon "$desktop")" = "$app_id" ] || fail "Icon"
    [ "$(entry_value StartupWMClass "$desktop")" = "Ondrel Test" ] || fail "StartupWMClass"
    ! grep -qE '%[fFuU]|^MimeType=' "$desktop" || fail "the program takes no files on its command line"

    metainfo="$share/metainfo/$app_id.metainfo.xml"
    appstreamcli validate --no-net --pedantic "$metainfo" | tee "$scratch/appstream.log"
    grep -q "Validation was successful." "$scratch/appstream.log" || fail "appstreamcli"
    ! grep -qE '^[EWIP]:' "$scratch/appstream.log" || fail "appstreamcli has remarks"
    for tag in "<summary>" "<description>" "<project_license>GPL-3.0-or-later" "<screenshot" \
               "<launchable type=\"desktop-id\">$app_id.desktop"; do
        grep -q "$tag" "$metainfo" || fail "metainfo lacks $tag"
    done

    test -s "$share/icons/hicolor/scalable/apps/$app_id.svg" || fail "SVG icon"
    for size in 48 128 256; do
        png="$share/icons/hicolor/${size}x${size}/apps/$app_id.png"
        [ "$(identify -format '%wx%h' "$png")" = "${size}x${size}" ] || fail "PNG icon at $size px"
    done
    test -s "$share/doc/ondrel-test/copyright" || fail "licence"
    ;;

package)
    make_deb
    dpkg-deb -c "$deb" > "$scratch/contents"
    for path in usr/bin/ondrel-test "usr/share/applications/$app_id.desktop" "usr/share/metainfo/$app_id.metainfo.xml" \
                "usr/share/icons/hicolor/scalable/apps/$app_id.svg" usr/share/doc/ondrel-test/copyright \
                "usr/share/icons/hicolor/48x48/apps/$app_id.png" "usr/share/icons/hicolor/256x256/apps/$app_id.png"; do
        grep -q "\./$path\$" "$scratch/contents" || fail "the package lacks $path"
    done
    depends=$(dpkg-deb -f "$deb" Depends)
    echo "Depends: $depends"
    # Computed from the binary's libraries: the decoders and the C++ runtime with versions.
    for lib in "libsndfile1 (>=" "libmpg123-0 (>=" "libavformat59 (>=" "libavcodec59 (>=" "libswresample4 (>=" "libasound2 (>=" "libpulse0 (>=" "libstdc++6 (>="; do
        [[ $depends == *"$lib"* ]] || fail "Depends lacks $lib"
    done
    lintian --no-tag-display-limit "$deb" | tee "$scratch/lintian.log" || true
    ! grep -q '^E:' "$scratch/lintian.log" || fail "lintian reports errors"
    apt-get install --simulate "$deb" > "$scratch/apt.log" 2>&1 || { cat "$scratch/apt.log"; fail "apt-get would not install it"; }
    grep -q "^Inst ondrel-test" "$scratch/apt.log" || fail "apt-get would not install ondrel-test"
    ;;

menu)
    make_deb
    dpkg-deb -x "$deb" "$scratch/root"
    desktop="$scratch/root/usr/share/applications/$app_id.desktop"
    command=$(entry_value Exec "$desktop")

    # A session bus of the test's own, for the media controls.
    { read -r bus_address; read -r bus_pid; } < <(dbus-daemon --session --fork --print-address=1 --print-pid=1 2>/dev/null)
    export DBUS_SESSION_BUS_ADDRESS=$bus_address
    # Sound goes to the seat's JACK server at 48 kHz: with no output at all, Play says so
    # and stays stopped.
    PATH="$scratch/root/usr/bin:$PATH" XDG_DATA_DIRS="$scratch/root/usr/share:/usr/share" \
        JACK_DEFAULT_SERVER="${ONDREL_JACK_PREFIX:?run on a seat}-48000" \
        sh -c "exec $command" >"$scratch/app.log" 2>&1 &
    pid=$!
    window=
    for _ in $(seq 200); do
        window=$(xdotool search --onlyvisible --pid "$pid" --name '^Ondrel Test$' 2>/dev/null | head -n1) && [ -n "$window" ] && break
        sleep 0.1
    done
    [ -n "$window" ] || { kill "$pid"; fail "no window \"Ondrel Test\" from Exec=$command"; }

    # The icon is set just after the window maps. The property is read whole: with
    # pipefail, a reader that stops early fails the pipe through xprop's SIGPIPE.
    has_icon() { [[ "$(xprop -id "$window" _NET_WM_ICON)" == *"Icon (64 x 64)"* ]]; }
    for _ in $(seq 50); do
        has_icon && break
        sleep 0.1
    done
    has_icon \
        || { xprop -id "$window" | grep -v "^\s" >&2; kill "$pid"; fail "no 64 px icon on the window"; }
    class=$(xprop -id "$window" WM_CLASS)
    [ "$class" = "WM_CLASS(STRING) = \"$(entry_value StartupWMClass "$desktop")\", \"$(entry_value StartupWMClass "$desktop")\"" ] \
        || { kill "$pid"; fail "WM_CLASS is $class"; }

    # The desktop's controls: on the bus, a dropped file loads, Space plays.
    player="ondrel_test.instance$pid"
    until_true() { for _ in $(seq 100); do "$@" && return 0; sleep 0.1; done; return 1; }
    status_is() { [ "$(playerctl -p "$player" status 2>/dev/null)" = "$1" ]; }
    title_is() { [ "$(playerctl -p "$player" metadata xesam:title 2>/dev/null)" = "$1" ]; }
    until_true status_is Stopped || { kill "$pid"; fail "not on the session bus as $player"; }
    sox -n -r 44100 -c 2 "$scratch/dropped.wav" synth 2 sine 440
    eval "$(xdotool getwindowgeometry --shell "$window")"
    dropped=0
    "$(dirname "$0")/../e2e/standin/xdnd-drop" "$window" $((X + 400)) $((Y + 100)) 5 "file://$scratch/dropped.wav" \
        || dropped=$?
    [ "$dropped" -eq 0 ] || { kill "$pid"; fail "the drop was not taken (xdnd-drop exit code $dropped: 2 refused, 3 no answer)"; }
    until_true title_is dropped.wav || { kill "$pid"; fail "the dropped file did not load"; }
    xdotool windowactivate --sync "$window" key space
    until_true status_is Playing || { kill "$pid"; fail "Space did not play"; }

    kill -TERM "$pid"
    wait "$pid" || { code=$?; cat "$scratch/app.log" >&2; fail "exit code $code"; }
    ;;

*)
    fail "unknown case $case_name"
    ;;
esac
echo "passed: $case_name"
