#!/usr/bin/env bash
# The whole program under load while the simulator stalls, then reads slowly: the
# load scenario (bench/load_common.sh) with STALL_LIVE (700) live aircraft in the
# feed and a park maximum of STALL_MAX_PARK (40), the program reaching the stand-in
# simulator through simproxy, whose connection from the program has a receive
# buffer of RELAY_BUFFER (65536) bytes. Once STALL_AT (250) live aircraft are in
# the simulator, the proxy stops reading the program's calls for STALL_SECONDS (60),
# then reads at most SLOW_RATE (400000) bytes/s of them for SLOW_SECONDS (60), then
# reads them as they come; the run goes on for AFTER_SECONDS (60) more. Then the
# figures:
#   - the first "Exiting:" line of the program's Log.txt before the run ends it, if
#     any, and its restarts;
#   - the program's memory: VmRSS as the stall begins, its peak (VmHWM) and at the
#     end, and the growth (peak minus as the stall began);
#   - the share of the live aircraft moving: of those in the simulator at a moment,
#     how many the stand-in sees position blocks for within the next 10 s, before
#     the stall (for reference), after the stall and after the slow phase.
#
#   bench/stall_run.sh
#
# The run goes in a temporary folder (kept; its path is printed), as bench/load_run.sh's.
set -euo pipefail
cd "$(dirname "$0")/.."
source bench/load_common.sh

LOAD_LIVE="${STALL_LIVE:-700}"
LOAD_MAX_PARK="${STALL_MAX_PARK:-40}"
LOAD_STANDS="${LOAD_STANDS:-400}"
LOAD_RANGE="${LOAD_RANGE:-45}"
stall_at="${STALL_AT:-250}"
stall_seconds="${STALL_SECONDS:-60}"
slow_seconds="${SLOW_SECONDS:-60}"
slow_rate="${SLOW_RATE:-400000}"
relay_buffer="${RELAY_BUFFER:-65536}"
after_seconds="${AFTER_SECONDS:-60}"
window=10        # seconds in which an aircraft must move to count as moving
wait_limit=900   # seconds the program has to reach STALL_AT live aircraft

LOAD_TARGETS=simproxy load_prepare stall 3600
relay_port=$((base + 5))
echo "Stall run: $LOAD_LIVE live aircraft, park maximum $LOAD_MAX_PARK; at $stall_at live aircraft a stall of" \
     "$stall_seconds s, then $slow_seconds s at $slow_rate bytes/s, then $after_seconds s; in $tmp"

# The program reaches the stand-in through the proxy: the endpoint file in its folder.
export STALL_RELAY_PORT="$relay_port"
cat >>"$tmp/setup.sh" <<'SETUP'
printf '[SimConnect]\nProtocol=IPv4\nAddress=127.0.0.1\nPort=%s\n' "$STALL_RELAY_PORT" >"$1/SimConnect.cfg"
SETUP
"$root/build/run/tools/simproxy/simproxy" --port "$relay_port" --to-port "$CLV_SIMCONNECT_PORT" --extra 0 \
  --client-receive-buffer "$relay_buffer" --stall "$stall_seconds" --slow "$slow_seconds" --slow-rate "$slow_rate" \
  >"$tmp/simproxy.txt" 2>&1 &
relay_pid=$!
for _ in $(seq 1 100); do
  grep -q '^simproxy: port' "$tmp/simproxy.txt" 2>/dev/null && break
  sleep 0.1
done
if ! grep -q '^simproxy: port' "$tmp/simproxy.txt"; then cat "$tmp/simproxy.txt" >&2; exit 1; fi

stop_all() {
  load_stop
  kill -TERM "$relay_pid" 2>/dev/null || true
  wait "$relay_pid" 2>/dev/null || true
}
load_start
trap stop_all EXIT

# The live aircraft in the stand-in (AI objects without the static callsign's "*")
# and their position blocks so far, one "id updates" line each.
snapshot() {
  ai_objects | python3 -c '
import json, sys
try:
    objects = json.load(sys.stdin).get("objects", [])
except ValueError:
    sys.exit(0)
for o in objects:
    if not str(o.get("atc_id", "")).endswith("*"):
        print(o["id"], o.get("position_updates", 0))' >"$1"
}
# The share of the live aircraft of one snapshot that moved by the next.
moving() {
  python3 - "$1" "$2" <<'EOF'
import sys
def read(path):
    with open(path) as f:
        return {int(i): int(n) for i, n in (line.split() for line in f)}
before, after = read(sys.argv[1]), read(sys.argv[2])
moved = sum(1 for i, n in before.items() if after.get(i, n) > n)
share = 100.0 * moved / len(before) if before else 0.0
print(f"{moved} of {len(before)} ({share:.1f} %)")
EOF
}
stall_began=""
# Takes a snapshot NAME now and NAME_later after the window; notes the program's memory meanwhile.
peak_kb=0
window_from() {
  snapshot "$tmp/$1.txt"
  local end=$(( $(date +%s) + window ))
  while [ "$(date +%s)" -lt "$end" ]; do note_memory; sleep 1; done
  snapshot "$tmp/$1_later.txt"
}
# Also notes when the first "Exiting:" line is seen, in seconds after the stall began.
exit_seen=""
note_memory() {
  local kb
  kb="$(rss_kb "$program")"
  [ "${kb:-0}" -gt "$peak_kb" ] && peak_kb="$kb"
  if [ -n "$stall_began" ] && [ -z "$exit_seen" ] && grep -q 'Exiting:' "$work/Log.txt"; then
    exit_seen="$(awk -v ns="$(( $(date +%s%N) - stall_began ))" 'BEGIN { printf "%.0f s after the stall began", ns / 1e9 }')"
  fi
  return 0
}
# Waits (noting the memory) until the proxy has said that a phase began.
wait_for_phase() {
  until grep -q "^simproxy: pacing: $1" "$tmp/simproxy.txt"; do
    if ! kill -0 "$relay_pid" 2>/dev/null; then echo "simproxy ended; see $tmp/simproxy.txt" >&2; exit 1; fi
    note_memory
    sleep 0.2
  done
}

echo "waiting for $stall_at live aircraft in the simulator ..."
start=$(date +%s)
while :; do
  live="$(snapshot "$tmp/count.txt"; wc -l <"$tmp/count.txt")"
  [ "$live" -ge "$stall_at" ] && break
  if ! kill -0 "$program" 2>/dev/null; then echo "the program ended; see $work/Log.txt" >&2; exit 1; fi
  if [ $(( $(date +%s) - start )) -ge "$wait_limit" ]; then
    echo "only $live live aircraft after $wait_limit s; see $work/Log.txt" >&2; exit 1
  fi
  sleep 2
done
echo "$live live aircraft after $(( $(date +%s) - start )) s"

window_from before
rss_at_stall="$(rss_kb "$program")"
hwm_at_stall="$(peak_rss_kb "$program")"
peak_kb="$rss_at_stall"
grep -q 'Exiting:' "$work/Log.txt" && exit_seen="before the stall began"
stall_began="$(date +%s%N)"
kill -USR1 "$relay_pid"
wait_for_phase stall
wait_for_phase slow
window_from after_stall
wait_for_phase free
window_from after_slow
end=$(( $(date +%s) + after_seconds ))
while [ "$(date +%s)" -lt "$end" ] && kill -0 "$program" 2>/dev/null; do note_memory; sleep 1; done
alive=yes
kill -0 "$program" 2>/dev/null || alive=no
# The lifetime peak counts when it rose after the stall began (it catches what
# falls between the samples).
hwm_kb="$(peak_rss_kb "$program")"
[ "${hwm_kb:-0}" -gt "$hwm_at_stall" ] && [ "$hwm_kb" -gt "$peak_kb" ] && peak_kb="$hwm_kb"
rss_end="$(rss_kb "$program")"
note_memory
# Read before the end: the program's closing at the end writes an "Exiting:" line of its own.
log="$work/Log.txt"
first_exit="$(grep -m1 'Exiting:' "$log" || true)"
stop_all
trap - EXIT
echo
echo "== figures ($LOAD_LIVE live aircraft in the feed, park maximum $LOAD_MAX_PARK; a stall of $stall_seconds s at" \
     "$stall_at live aircraft, then $slow_seconds s at $slow_rate bytes/s; relay receive buffer $relay_buffer bytes)"
echo "first Exiting:         ${first_exit:-none before the end}${exit_seen:+ (seen $exit_seen)}"
echo "restarts               $(grep -c 'Restarting after' "$log" || true)"
echo "program alive at end   $alive"
awk -v s="$rss_at_stall" -v p="$peak_kb" -v e="${rss_end:-0}" 'BEGIN {
  printf "RSS                    %.1f MB as the stall began, peak %.1f MB after, %.1f MB at the end; growth %.1f MB\n",
         s / 1024, p / 1024, e / 1024, (p - s) / 1024 }'
echo "live aircraft that moved within $window s, of those in the simulator at the moment:"
echo "  before the stall     $(moving "$tmp/before.txt" "$tmp/before_later.txt")"
echo "  after the stall      $(moving "$tmp/after_stall.txt" "$tmp/after_stall_later.txt")"
echo "  after the slow phase $(moving "$tmp/after_slow.txt" "$tmp/after_slow_later.txt")"
echo "relay                  $(grep '^simproxy: held' "$tmp/simproxy.txt" || echo '-')"
echo "marked lines in Log.txt: $(grep -c '===>' "$log" || true)"
echo "the run's folder: $tmp"
