# shellcheck shell=bash
# The whole program under the feed stand-in's load scenario, as the runs in bench/
# set it up (sourced by bench/load_run.sh and bench/stall_run.sh, from the checkout):
# Zurich with a park-position file of many stands, the park settings, a free block
# of ports, the release build, the program started through scripts/run under a
# private X server, and the readings taken while it runs.
#
# LOAD_LIVE live aircraft in the feed; LOAD_STANDS stands in Zurich's park-position
# file, each with options for every day and hour naming a demo livery's airline and
# type; LOAD_MAX_PARK the park maximum (CUSTOM_MAX_PARK, with
# CUSTOM_PARKING_PERCENTAGE 100): parked live aircraft and static ones together stay
# within it; LOAD_RANGE the lateral range in nm, wide enough for every aircraft of
# the scenario (its departures leave the feed 38 nm out).

# ---- the setup hook: Zurich with many stands, and the park settings -------------------
# load_setup WORK BUILD: run by scripts/run (CLV_RUN_SETUP) once the working folder is
# prepared, before anything starts.
load_setup() {
  local work="$1" build="$2"
  local listing="$work/LSZH_load_stands.txt"
  # A grid of stands north of the runway, clear of the load scenario's roads (its
  # runway through 47.4581/8.5481 on 280 degrees, its own stands to the south),
  # 80 m apart so that no stand blocks its neighbour.
  awk -v n="$LOAD_STANDS" 'BEGIN {
    split("SWR A320 20|SWR A321 20|SWR B77W 34|EZY A320 20|BAW A320 20|BAW A321 20|DLH A320 20|DLH A321 20|DLH CRJ9 18|RYR B738 20|UAE B77W 34|UAE A388 40", kinds, "|")
    hh = "0"; for (h = 1; h < 48; ++h) hh = hh "," h
    print "airport   LSZH"; print "name      Zurich (load run)"; print "publisher stock"; print "altitude  1416"
    for (i = 0; i < n; ++i) {
      row = int(i / 20); col = i % 20
      split(kinds[i % 12 + 1], k, " ")
      printf "stand     %.6f %.6f 180.0 %s.0 ramp L%03d\n", 47.4670 + row * 0.00072, 8.5330 + col * 0.00106, k[3], i + 1
      for (d = 1; d <= 7; ++d) printf "opt       day=%d hh=%s airl=%s type=%s\n", d, hh, k[1], k[2]
    }
  }' >"$listing"
  "$build/tools/apftool/apftool" write "$listing" "$work/airports/learned/stock/LSZH.xml" >/dev/null
  # The airport file's range settings rule while it is the park airport: the
  # settings' fixed range (LATERAL_RANGE), not the automatic one (10 nm on the
  # ground), so that the airborne part of the scenario is in the simulator too.
  sed -i -e 's#<parameter name="AUTO_RANGE" value="true" />#<parameter name="AUTO_RANGE" value="false" />#' \
    -e "s#<parameter name=\"LATERAL_RANGE\" value=\"[0-9]*\" />#<parameter name=\"LATERAL_RANGE\" value=\"$LOAD_RANGE\" />#" \
    "$work/airports/learned/stock/LSZH.xml"
  cp "$work/airports/learned/stock/LSZH.xml" "$work/server/MSFS/archive/stock/LSZH.xml"
  local settings="$work/config/Calvorinth/parameters.xml"
  sed -i '/<parameter name="LATERAL_RANGE"/d' "$settings"
  sed -i "s#</parameters>#  <parameter name=\"CUSTOM_PARKING_PERCENTAGE\" value=\"100\" />\n  <parameter name=\"CUSTOM_MAX_PARK\" value=\"$LOAD_MAX_PARK\" />\n  <parameter name=\"LATERAL_RANGE\" value=\"$LOAD_RANGE\" />\n</parameters>#" "$settings"
}

# ---- before the start ---------------------------------------------------------------
# load_prepare NAME SECONDS: a temporary folder for the run (tmp, work), ports of its
# own, the release build of the program, its stand-ins and the extra targets named in
# LOAD_TARGETS, and the environment scripts/run reads, for a run of SECONDS at most.
# The setup hook is "$tmp/setup.sh"; a run may append lines to it (they get the
# working folder and the build folder as $1 and $2).
load_prepare() {
  local name="$1" seconds="$2"
  root="$(pwd)"
  tmp="$(mktemp -d "${TMPDIR:-/tmp}/clv_$name.XXXXXX")"
  work="$tmp/work"
  mkdir -p "$work" "$tmp/runtime"
  chmod 700 "$tmp/runtime"

  # Ports of this run's own: a free block of 20000-32699 (the sixth for a run's
  # relay), below Linux's ephemeral range (32768 up), from which the system gives
  # ports to other processes' sockets unasked.
  local b
  base=""
  for _ in $(seq 1 50); do
    b=$(( 20000 + (RANDOM % 127) * 100 ))
    if load_free_port tcp "$b" && load_free_port tcp $((b + 1)) && load_free_port udp $((b + 2)) &&
       load_free_port udp $((b + 3)) && load_free_port tcp $((b + 4)) && load_free_port tcp $((b + 5)); then
      base="$b"; break
    fi
  done
  if [ -z "$base" ]; then echo "no free ports found" >&2; exit 1; fi
  export CLV_SIMCONNECT_PORT="$base" CLV_SIMSTANDIN_CONTROL_PORT=$((base + 1)) CLV_TRAFFIC_PORT=$((base + 2))
  export CLV_QNH_PORT=$((base + 3)) CLV_RT_LINK_PORT=$((base + 4))

  # apftool for the setup hook; scripts/run builds the rest in the same folder.
  bash scripts/deps
  cmake -S . -B build/run -G Ninja -DCMAKE_BUILD_TYPE=Release -DCLV_TESTS=OFF -DCLV_BENCH=OFF >/dev/null
  # shellcheck disable=SC2086 # LOAD_TARGETS is a list of target names
  cmake --build build/run --target apftool calvorinth simstandin feedstandin dbasetool ${LOAD_TARGETS:-} >/dev/null
  simstandin="$root/build/run/tools/simstandin/simstandin"

  printf '#!/usr/bin/env bash\nset -euo pipefail\nsource %q\nload_setup "$@"\n' "$root/bench/load_common.sh" >"$tmp/setup.sh"
  export CLV_RUN_DIR="$work" CLV_RUN_SETUP="$tmp/setup.sh" CLV_LOAD="$LOAD_LIVE"
  export CLV_LOAD_SECONDS="$seconds" CLV_MEASURE=1 XDG_RUNTIME_DIR="$tmp/runtime"
  export LOAD_STANDS LOAD_MAX_PARK LOAD_RANGE
}

load_free_port() {
  local proto="$1" port="$2"
  if [ "$proto" = tcp ]; then [ -z "$(ss -Hltn "sport = :$port" 2>/dev/null)" ]; else [ -z "$(ss -Hlun "sport = :$port" 2>/dev/null)" ]; fi
}

# ---- the run ------------------------------------------------------------------------
# load_start: the demo script under a private X server (its own pid is kept to stop
# it); sets `program` to the calvorinth process working in this run's folder.
load_start() {
  run_pid_file="$tmp/run.pid"
  xvfb-run -a bash -c 'echo $$ >"$0"; exec bash scripts/run' "$run_pid_file" >"$tmp/run.txt" 2>&1 &
  xvfb_pid=$!
  trap load_stop EXIT
  program=""
  local pid
  for _ in $(seq 1 600); do
    for pid in $(pgrep -x calvorinth || true); do
      if [ "$(readlink "/proc/$pid/cwd" 2>/dev/null)" = "$work" ]; then program="$pid"; fi
    done
    [ -n "$program" ] && break
    if ! kill -0 "$xvfb_pid" 2>/dev/null; then break; fi
    sleep 0.5
  done
  if [ -z "$program" ]; then
    echo "the program did not start; see $tmp/run.txt" >&2
    cat "$tmp/run.txt" >&2
    exit 1
  fi
  echo "program pid $program; log $work/Log.txt"
}

# load_stop: ends the demo script (the program closes in order, then its peers).
load_stop() {
  if [ -s "$run_pid_file" ]; then kill -TERM "$(cat "$run_pid_file")" 2>/dev/null || true; fi
  wait "$xvfb_pid" 2>/dev/null || true
  trap - EXIT
}

# The program's memory in kB: its resident set now (VmRSS), or its largest so far (VmHWM).
rss_kb() { awk '/^VmRSS:/ {print $2}' "/proc/$1/status" 2>/dev/null || echo 0; }
peak_rss_kb() { awk '/^VmHWM:/ {print $2}' "/proc/$1/status" 2>/dev/null || echo 0; }

# The stand-in's AI objects as JSON (empty when it does not answer).
ai_objects() {
  "$simstandin" cmd '{"cmd":"objects","ai_only":true}' --control-port "$CLV_SIMSTANDIN_CONTROL_PORT" 2>/dev/null || true
}

# AI aircraft in the stand-in: live ones moved by position blocks, static ones (the
# program's static callsigns end in "*"), and live ones never moved (not bound).
ai_counts() {
  ai_objects | python3 -c '
import json, sys
try:
    objects = json.load(sys.stdin).get("objects", [])
except ValueError:
    print("- - -"); sys.exit(0)
static = [o for o in objects if str(o.get("atc_id", "")).endswith("*")]
live = [o for o in objects if not str(o.get("atc_id", "")).endswith("*")]
moved = sum(1 for o in live if o.get("position_updates", 0) > 0)
print(moved, len(static), len(live) - moved)'
}
