# Sourced by the test and benchmark commands: starts a headless desktop (Xvfb with the
# openbox window manager) and JACK servers on the dummy backend (one per rate in
# $ONDREL_JACK_RATES) behind ALSA's default device. Everything started is stopped on exit.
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

# X server on a free display, with a real window manager for frames and close requests.
exec 3>"$work/display"
Xvfb -displayfd 3 -screen 0 1280x800x24 -noreset -nolisten tcp >"$work/xvfb.log" 2>&1 &
pids+=($!)
exec 3>&-
wait_for 10 test -s "$work/display"
export DISPLAY=":$(head -n1 "$work/display")"
openbox >"$work/openbox.log" 2>&1 &
pids+=($!)
wait_for 10 xprop -root -notype _NET_SUPPORTING_WM_CHECK
wait_for 10 sh -c 'xprop -root _NET_SUPPORTING_WM_CHECK | grep -q "window id"'

# Audio: ALSA's default device goes to JACK; each rate gets a server of its own. No sound
# server answers unless a test starts its own.
export PULSE_SERVER="unix:$work/no-sound-server"
export JACK_NO_START_SERVER=1
export ONDREL_JACK_PREFIX="ondrel-$$"
cat >"$work/asound.conf" <<'CONF'
pcm.!default {
    type jack
    playback_ports { 0 system:playback_1  1 system:playback_2 }
    capture_ports { 0 system:capture_1  1 system:capture_2 }
}
CONF
export ALSA_CONFIG_PATH="/usr/share/alsa/alsa.conf:$work/asound.conf"
for rate in ${ONDREL_JACK_RATES:-44100 48000 32000}; do
    jackd -n "$ONDREL_JACK_PREFIX-$rate" --no-realtime -d dummy -r "$rate" -p 512 -C 2 -P 2 \
        >"$work/jackd-$rate.log" 2>&1 &
    pids+=($!)
done
# jack_lsp can hang in its client's close (libjack 1.9.21), so each try has a deadline.
for rate in ${ONDREL_JACK_RATES:-44100 48000 32000}; do
    wait_for 20 env JACK_DEFAULT_SERVER="$ONDREL_JACK_PREFIX-$rate" timeout -s KILL 5 jack_lsp system:playback_1
done
export ONDREL_TEST_WORKDIR="$work"

# Runs CTest in a build folder; a failed run keeps the desktop's and the audio servers'
# logs in that folder's test-logs/.
run_ctest() { # build folder, ctest arguments...
    local build=$1; shift
    # Two at a time: tests that share an audio server take its lock (RESOURCE_LOCK).
    if ! (cd "$build" && ctest --output-on-failure --parallel 2 "$@"); then
        mkdir -p "$build/test-logs"
        cp "$work"/*.log "$build/test-logs/" 2>/dev/null || true
        echo "Logs of the X server, window manager and audio servers kept in $build/test-logs" >&2
        return 1
    fi
}
