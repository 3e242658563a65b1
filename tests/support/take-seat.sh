#!/bin/sh
# Runs a test on the headless seat CTest gave it: an X display with its window manager and
# JACK servers of its own (started by scripts/headless-env.sh), or on a desk (a display and
# window manager alone), so that tests with windows, clicks and keys run two at a time
# without landing on each other. A test run without either (by hand) uses the display and
# servers of its environment.
given_id() { # kind, CTest's "id:N,slots:1"
    id=${2#id:}
    id=${id%%,*}
    case "$id" in
        ''|*[!0-9]*) echo "take-seat: not a $1: $2" >&2; exit 2 ;;
    esac
}
seat=${CTEST_RESOURCE_GROUP_0_SEATS:-}
if [ -n "$seat" ]; then
    given_id seat "$seat"
    DISPLAY=$(printenv "ONDREL_SEAT_${id}_DISPLAY") &&
        ONDREL_JACK_PREFIX=$(printenv "ONDREL_SEAT_${id}_JACK_PREFIX") || {
        echo "take-seat: seat $id was not started" >&2; exit 2; }
    ONDREL_SEAT_ID=$id
    export DISPLAY ONDREL_JACK_PREFIX ONDREL_SEAT_ID
fi
# A desk is a display alone: its tests bring their own audio.
desk=${CTEST_RESOURCE_GROUP_0_DESKS:-}
if [ -n "$desk" ]; then
    given_id desk "$desk"
    DISPLAY=$(printenv "ONDREL_DESK_${id}_DISPLAY") || { echo "take-seat: desk $id was not started" >&2; exit 2; }
    export DISPLAY
fi
exec "$@"
