#!/usr/bin/env bash
# Ground movement as real feeds make it, through the whole program: the feed
# stand-in plays the shapes of bench/ground_shapes.py (an aircraft standing by a
# stand whose lines jump away, taxis whose lines jump 180-450 m aside once or twice,
# positions stale at 38 kt or since the first line and then jumping, spikes of
# 6 and 8 s, a take-off roll at right angles to the heading the aircraft stood
# with, a departure and a landing whose ground lines say 0 kt beside the same with
# their speed, a holding and a parked aircraft whose feed comes back in the air
# after a silence, lines that leave a parked aircraft's stand for one to three lines
# and come back, a taxi on a way almost across the nose after a push back, roll lines
# 300 or 60 m beside the runway on a take-off and a landing, rolls whose ground lines
# say 0 kt and give each position twice, a parked aircraft's single line 30-60 m away,
# a taxi whose lines' speed field says 20 kt where its positions move 56 kt), each
# aircraft at a place of its own at Zurich, into the program started
# by scripts/run against the stand-in simulator (release build). The stand-in's
# creations, removals and position history are recorded; then the figures per
# shape: the objects and their lives, the longest time missing while the feed had
# the aircraft, the fastest 2 s on the ground against max(40 kt, 1.5 x the lines'
# ground speed) (on the take-off roll 1.5 x the lines' speed), the largest angle
# between heading and movement above 10 kt, and backwards movement; where a shape is
# about it, when the aircraft lifts off or turns off against its feed, when it is
# first taken out against the far line's play time, and how far it went from its stand.
# A line's speed is what it says, or where it says 0 the speed of its positions.
#
#   bench/ground_shapes_run.sh
#   GROUND_SHAPES_ONLY=hold_air,stand_air GROUND_SHAPES_CREATE_MS=1000 GROUND_SHAPES_REMOVE_MS=500 \
#     bench/ground_shapes_run.sh
#
# GROUND_SHAPES_ONLY names the shapes to play (comma-separated; a name also takes the
# shapes named name_...); GROUND_SHAPES_CREATE_MS and GROUND_SHAPES_REMOVE_MS make the
# simulator stand-in take that long to make an object and to carry a removal out, as
# a real simulator does (0, at once, when unset). Build build/run first with a few
# jobs on a shared machine: the run builds only what is missing.
#
# About five minutes. The run goes in a temporary folder (kept; its path is
# printed), with ports of its own and a private Xvfb, as bench/load_run.sh's.
set -euo pipefail
cd "$(dirname "$0")/.."
source bench/load_common.sh

LOAD_LIVE=0 LOAD_STANDS=0 LOAD_MAX_PARK=0 LOAD_RANGE=30
load_prepare ground_shapes 900
# The demo as it is, with the shapes' track script for its traffic: not the load
# scenario, nor its airport.
unset CLV_LOAD CLV_LOAD_SECONDS CLV_RUN_SETUP
python3 bench/ground_shapes.py track "$tmp/shapes.trk" "$tmp/shapes.json"
export CLV_TRAFFIC_SCRIPT="$tmp/shapes.trk"
feed_seconds="$(awk '$1 ~ /^[0-9.]+$/ { if ($1 > m) m = $1 } END { printf "%d", m + 1 }' "$tmp/shapes.trk")"
echo "Ground shapes run in $tmp"
load_start
if [ -n "${GROUND_SHAPES_CREATE_MS:-}${GROUND_SHAPES_REMOVE_MS:-}" ]; then
  "$simstandin" cmd "{\"cmd\":\"set_sim\",\"create_delay_ms\":${GROUND_SHAPES_CREATE_MS:-0},\"remove_delay_ms\":${GROUND_SHAPES_REMOVE_MS:-0}}" \
    --control-port "$CLV_SIMSTANDIN_CONTROL_PORT" >/dev/null
  echo "the simulator stand-in makes an object after ${GROUND_SHAPES_CREATE_MS:-0} ms and removes one after ${GROUND_SHAPES_REMOVE_MS:-0} ms"
fi

# The feed starts once the program listens for traffic; its output names when.
feed_output="$work/feedstandin_traffic.txt"
for _ in $(seq 1 600); do
  grep -q 'offset 0 at Unix time' "$feed_output" 2>/dev/null && break
  if ! kill -0 "$program" 2>/dev/null; then echo "the program ended; see $work/Log.txt" >&2; exit 1; fi
  sleep 0.5
done
if ! grep -q 'offset 0 at Unix time' "$feed_output" 2>/dev/null; then
  echo "the feed did not start; see $tmp/run.txt" >&2
  exit 1
fi
feed_start="$(sed -n 's/.*offset 0 at Unix time \([0-9.]*\).*/\1/p' "$feed_output" | head -1)"
# The last line is played 30 s after it arrives; the aircraft go some seconds later.
until=$(awk -v s="$feed_start" -v n="$feed_seconds" 'BEGIN { printf "%.0f", s + n + 30 + 20 }')
echo "the feed started at $feed_start; recording until $(date -d "@$until" +%T)"
python3 bench/ground_shapes.py record "$simstandin" "$CLV_SIMSTANDIN_CONTROL_PORT" "$until" "$tmp"
alive=yes
kill -0 "$program" 2>/dev/null || alive=no
load_stop

echo
echo "== figures (program alive at the end: $alive; marked lines in Log.txt: $(grep -c '===>' "$work/Log.txt" || true))"
python3 bench/ground_shapes.py analyse "$tmp/shapes.json" "$feed_output" "$tmp" | tee "$tmp/figures.txt"
echo "the run's folder: $tmp"
