# Sourced by the test and benchmark commands: starts headless seats, each a desktop (Xvfb
# with the openbox window manager) with JACK servers on the dummy backend (one per rate in
# $ONDREL_JACK_RATES) behind ALSA's default device. Everything started is stopped on exit.
# One seat by default ($ONDREL_SEATS). Two run two such tests at once, but on two cores
# they overload the machine now and then (a JACK client that fails to open, a drop not
# answered in time), which is too often for a test command.
# Beside them, one desk ($ONDREL_DESKS): a display alone, for the tests that bring their
# own sound servers.
work=$(mktemp -d /tmp/ondrel-env.XXXXXX)
ondrel_scripts=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
pids=()
cleanup() {
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    for pid in "${pids[@]}"; do
        for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
        kill -9 "$pid" 2>/dev/null || true
    done
    rm -rf "$work"

    # Every server of this run, the tests' own included, must have unregistered.
    if ! /usr/bin/python3 "$ondrel_scripts/jack-registry-leftovers.py" "ondrel-$$-"; then
        exit 1
    fi
}
trap cleanup EXIT
trap 'exit 130' INT TERM

wait_for() { # seconds, command...
    local tries=$(( $1 * 20 )); shift
    for _ in $(seq "$tries"); do "$@" >/dev/null 2>&1 && return 0; sleep 0.05; done
    echo "Timed out waiting for: $*" >&2; return 1
}

# Audio: ALSA's default device goes to JACK; each rate gets a server of its own. No sound
# server answers unless a test starts its own.
export PULSE_SERVER="unix:$work/no-sound-server"
export JACK_NO_START_SERVER=1
cat >"$work/asound.conf" <<'CONF'
pcm.!default {
    type jack
    playback_ports { 0 system:playback_1  1 system:playback_2 }
    capture_ports { 0 system:capture_1  1 system:capture_2 }
}
CONF
export ALSA_CONFIG_PATH="/usr/share/alsa/alsa.conf:$work/asound.conf"

# A system bus of the run's own with RealtimeKit on it, as a desktop has: an ordinary
# user's program asks it for real-time audio threads. polkit grants that to the user at
# the seat; here the rule names "nobody", the user the tests run as, and polkit reads it
# from a mount of its own, so the machine's rules stay as they are. The tests hand the
# bus to the programs they start as ONDREL_SYSTEM_BUS_ADDRESS.
start_realtime_kit() {
    mkdir -p "$work/polkit-rules" "$work/system"
    chmod o+x "$work" # the bus's folder is reached by the tests' user too
    cat >"$work/system-bus.conf" <<CONF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>system</type>
  <listen>unix:path=$work/system/bus</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow user="*"/>
    <allow own="*"/>
    <allow send_destination="*"/>
    <allow receive_sender="*"/>
  </policy>
</busconfig>
CONF
    cat >"$work/polkit-rules/50-seat.rules" <<'RULES'
polkit.addRule(function(action, subject) {
    if (action.id == "org.freedesktop.RealtimeKit1.acquire-real-time" && subject.user == "nobody")
        return polkit.Result.YES;
});
RULES
    export ONDREL_SYSTEM_BUS_ADDRESS="unix:path=$work/system/bus"
    dbus-daemon --config-file="$work/system-bus.conf" --nofork >"$work/system-bus.log" 2>&1 &
    pids+=($!)
    wait_for 10 test -S "$work/system/bus"
    DBUS_SYSTEM_BUS_ADDRESS=$ONDREL_SYSTEM_BUS_ADDRESS unshare --mount sh -c \
        "mount --bind '$work/polkit-rules' /etc/polkit-1/rules.d && exec /usr/lib/polkit-1/polkitd --no-debug" \
        >"$work/polkitd.log" 2>&1 &
    pids+=($!)
    # It limits its own file sizes to nothing: its log goes through a pipe.
    DBUS_SYSTEM_BUS_ADDRESS=$ONDREL_SYSTEM_BUS_ADDRESS /usr/libexec/rtkit-daemon --stderr 2> >(cat >"$work/rtkit-daemon.log") &
    pids+=($!)
}
realtime_kit_ready() {
    local name
    for name in org.freedesktop.PolicyKit1 org.freedesktop.RealtimeKit1; do
        wait_for 10 sh -c "busctl --timeout=2 --address='$ONDREL_SYSTEM_BUS_ADDRESS' call org.freedesktop.DBus \
            /org/freedesktop/DBus org.freedesktop.DBus NameHasOwner s $name | grep -q true"
    done
}

# A seat: an X server on a free display, with a real window manager for frames and close
# requests, and the JACK servers. Tests that need a display or the servers to themselves
# take a seat (CTest's resource "seats", handed out by tests/support/take-seat.sh).
# ONDREL_X_SERVER=xorg (the benchmarks) runs Xorg's dummy driver instead of Xvfb: its
# display has a refresh rate, 60 Hz as a desktop's, which the framework's repaint timer
# follows; on Xvfb, which reports none, that timer runs at its fallback 100 Hz.
start_x_server() { # number; its display number is written to fd 3
    if [ "${ONDREL_X_SERVER:-xvfb}" = xorg ]; then
        cat >"$work/xorg-$1.conf" <<'CONF'
Section "Device"
    Identifier "dummy"
    Driver "dummy"
    VideoRam 16384
EndSection
Section "Monitor"
    Identifier "monitor"
    HorizSync 28.0-80.0
    VertRefresh 48.0-75.0
    Modeline "1280x800_60" 83.50 1280 1352 1480 1680 800 803 809 831 -hsync +vsync
EndSection
Section "Screen"
    Identifier "screen"
    Device "dummy"
    Monitor "monitor"
    DefaultDepth 24
    SubSection "Display"
        Depth 24
        Modes "1280x800_60"
    EndSubSection
EndSection
CONF
        Xorg -displayfd 3 -config "$work/xorg-$1.conf" -logfile "$work/xorg-$1.log" -noreset -nolisten tcp \
            >"$work/xorg-$1.out" 2>&1 &
    else
        Xvfb -displayfd 3 -screen 0 1280x800x24 -noreset -nolisten tcp >"$work/xvfb-$1.log" 2>&1 &
    fi
    pids+=($!)
}
start_desktop() { # name; sets desktop_display
    exec 3>"$work/display-$1"
    start_x_server "$1"
    exec 3>&-
    wait_for 10 test -s "$work/display-$1"
    desktop_display=":$(head -n1 "$work/display-$1")"
    DISPLAY=$desktop_display openbox >"$work/openbox-$1.log" 2>&1 &
    pids+=($!)
}
wm_ready() { # display
    wait_for 10 sh -c "DISPLAY=$1 xprop -root _NET_SUPPORTING_WM_CHECK | grep -q 'window id'"
}
start_seat() { # number, JACK server prefix
    local seat=$1 prefix=$2
    start_desktop "$seat"
    # Real-time, as a desktop's JACK runs, so that a build beside the suite can't make its
    # cycles late (a late cycle costs a recording blocks of what was played); its clients'
    # threads, the player's and the recorder's, are real-time too.
    for rate in ${ONDREL_JACK_RATES:-44100 48000 32000}; do
        jackd -n "$prefix-$rate" -R -d dummy -r "$rate" -p 512 -C 2 -P 2 \
            >"$work/jackd-$seat-$rate.log" 2>&1 &
        pids+=($!)
    done
    export "ONDREL_SEAT_${seat}_DISPLAY=$desktop_display" "ONDREL_SEAT_${seat}_JACK_PREFIX=$prefix"
}
seat_ready() { # number
    local prefix
    prefix=$(printenv "ONDREL_SEAT_$1_JACK_PREFIX")
    wm_ready "$(printenv "ONDREL_SEAT_$1_DISPLAY")"
    # jack_lsp can hang in its client's close (libjack 1.9.21), so each try has a deadline.
    for rate in ${ONDREL_JACK_RATES:-44100 48000 32000}; do
        wait_for 20 env JACK_DEFAULT_SERVER="$prefix-$rate" timeout -s KILL 5 jack_lsp system:playback_1
    done
}
# A desk: a display and its window manager without the JACK servers, for the tests that
# start sound servers of their own. They play beside a seat's test: one desktop's windows
# and the other's audio can't meet, and a desk is light enough for two cores.
start_desk() { # number
    start_desktop "desk-$1"
    export "ONDREL_DESK_$1_DISPLAY=$desktop_display"
}
seats=${ONDREL_SEATS:-1}
desks=${ONDREL_DESKS:-1}
for seat in $(seq 0 $((seats - 1))); do
    if [ "$seat" -eq 0 ]; then start_seat 0 "ondrel-$$"; else start_seat "$seat" "ondrel-$$-s$seat"; fi
done
for desk in $(seq 0 $((desks - 1))); do start_desk "$desk"; done
start_realtime_kit
for seat in $(seq 0 $((seats - 1))); do seat_ready "$seat"; done
for desk in $(seq 0 $((desks - 1))); do wm_ready "$(printenv "ONDREL_DESK_${desk}_DISPLAY")"; done
realtime_kit_ready

# Outside a test's seat: the first one.
export DISPLAY=$ONDREL_SEAT_0_DISPLAY
export ONDREL_JACK_PREFIX=$ONDREL_SEAT_0_JACK_PREFIX
{
    ids() { # count
        for id in $(seq 0 $(($1 - 1))); do printf '%s { "id": "%s", "slots": 1 }' "$([ "$id" -gt 0 ] && echo ,)" "$id"; done
    }
    printf '{ "version": { "major": 1, "minor": 0 }, "local": [ { "seats": [%s ], "desks": [%s ] } ] }\n' \
        "$(ids "$seats")" "$(ids "$desks")"
} >"$work/seats.json"
export ONDREL_TEST_WORKDIR="$work"

# Runs CTest in a build folder; a failed run keeps the desktop's and the audio servers'
# logs in that folder's test-logs/.
run_ctest() { # build folder, ctest arguments...
    local build=$1; shift
    # Two at a time, each test that needs a display or the audio servers on a seat of its own.
    if ! (cd "$build" && ctest --output-on-failure --parallel 2 --resource-spec-file "$work/seats.json" "$@"); then
        mkdir -p "$build/test-logs"
        cp "$work"/*.log "$build/test-logs/" 2>/dev/null || true
        echo "Logs of the X server, window manager and audio servers kept in $build/test-logs" >&2
        return 1
    fi
}
