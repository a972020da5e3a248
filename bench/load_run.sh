#!/usr/bin/env bash
# The whole program under load: the feed stand-in's load scenario of N live
# aircraft around Zurich and static parked aircraft on a park-position file of
# many stands, against the stand-in simulator, release build, for a given
# number of minutes; then the figures.
#
#   bench/load_run.sh [minutes (30)]
#
# LOAD_LIVE (300) live aircraft in the feed; LOAD_STANDS (400) stands in Zurich's
# park-position file; LOAD_MAX_PARK (260) the park maximum, so about 250 static
# ones stand; LOAD_RANGE (45) the lateral range in nm (bench/load_common.sh, the
# set-up it shares with bench/stall_run.sh, says more).
#
# The run goes in a temporary folder (kept; its path is printed) through
# scripts/run (CLV_RUN_SETUP), with ports of its own, CLV_MEASURE=1 and a
# private Xvfb. Every 15 s it notes the program's memory (VmRSS) and the AI
# objects in the stand-in: live (moved by position blocks), static (callsign
# ending in "*") and live ones never moved. At the end it prints the program's "measure:" lines of Log.txt
# summed up: tick rate, late ticks, busy share, the playback lag (the samples
# played and how far behind their feed stamp, per minute) and the frame
# handler's time in the queue lock (p50: median of the minutes' p50; p99 and
# max: the worst minute's).
set -euo pipefail
cd "$(dirname "$0")/.."
source bench/load_common.sh

LOAD_LIVE="${LOAD_LIVE:-300}"
LOAD_STANDS="${LOAD_STANDS:-400}"
LOAD_MAX_PARK="${LOAD_MAX_PARK:-260}"
LOAD_RANGE="${LOAD_RANGE:-45}"
minutes="${1:-30}"
case "$minutes" in ''|*[!0-9]*) echo "usage: bench/load_run.sh [minutes]" >&2; exit 2 ;; esac
live="$LOAD_LIVE" stands="$LOAD_STANDS" max_park="$LOAD_MAX_PARK"

load_prepare load $(( minutes * 60 + 600 ))
echo "Load run: $live live aircraft, $stands stands (park maximum $max_park), $minutes minutes, in $tmp"
load_start

samples="$tmp/samples.txt"
: >"$samples"
start=$(date +%s)
end=$(( start + minutes * 60 ))
rss2=""
while [ "$(date +%s)" -lt "$end" ] && kill -0 "$program" 2>/dev/null; do
  now=$(( $(date +%s) - start ))
  rss="$(rss_kb "$program")"
  [ -z "$rss2" ] && [ "$now" -ge 120 ] && rss2="$rss"
  echo "$now $rss $(ai_counts)" >>"$samples"
  sleep 15
done
if ! kill -0 "$program" 2>/dev/null; then echo "the program ended early; see $tmp/run.txt and $work/Log.txt" >&2; fi
rss_end="$(rss_kb "$program")"
counts_end="$(ai_counts)"
load_stop

echo
echo "== figures ($minutes minutes, $live live aircraft in the feed, park maximum $max_park, $stands stands)"
python3 - "$work/Log.txt" "$samples" "${rss2:-0}" "$rss_end" "$counts_end" <<'EOF'
import re, statistics, sys
log, samples, rss2, rss_end, counts_end = sys.argv[1:6]
pattern = re.compile(r"measure: (?P<s>\d+) s, ticks/s (?P<tps>[\d.]+) \(min (?P<tmin>\d+)\), slips (?P<slips>\d+), busy (?P<busy>[\d.]+) %, "
                     r"played (?P<played>\d+) samples(?:, lag behind feed stamp min/median/max (?P<lmin>-?[\d.]+)/(?P<lmed>-?[\d.]+)/(?P<lmax>-?[\d.]+) s)?, "
                     r"frame lock p50 (?P<p50>\d+) us p99 (?P<p99>\d+) us max (?P<fmax>\d+) us, frames (?P<frames>\d+), blocks (?P<blocks>\d+)")
rows = []
with open(log, encoding="utf-8", errors="replace") as f:
    for line in f:
        m = pattern.search(line)
        if m: rows.append(m.groupdict())
if not rows:
    print("no measure lines in", log); sys.exit(1)
whole = [r for r in rows if int(r["s"]) >= 30]  # the closing window may be a few seconds only
seconds = sum(int(r["s"]) for r in whole)
ticks = sum(float(r["tps"]) * int(r["s"]) for r in whole)
print(f"minutes measured       {seconds / 60:.1f} ({len(rows)} lines)")
print(f"ticks/s                mean {ticks / seconds:.1f}, lowest second {min(int(r['tmin']) for r in whole)}, lowest minute {min(float(r['tps']) for r in whole):.1f}")
print(f"late ticks (> 10 ms)   {sum(int(r['slips']) for r in rows)}")
print(f"run thread busy        mean {sum(float(r['busy']) * int(r['s']) for r in whole) / seconds:.2f} %, worst minute {max(float(r['busy']) for r in whole):.2f} %")
# The playback lag: each sample played (a feed line its aircraft reached), the wall
# clock then against the line's time stamp.
lagged = [r for r in rows if r["lmin"] is not None]
if lagged:
    print(f"playback lag           {sum(int(r['played']) for r in rows)} samples played, behind their feed stamp "
          f"min {min(float(r['lmin']) for r in lagged):.2f} s, max {max(float(r['lmax']) for r in lagged):.2f} s; per minute min/median/max:")
    for i, r in enumerate(rows, 1):
        lag = f"{r['lmin']}/{r['lmed']}/{r['lmax']} s" if r["lmin"] is not None else "-"
        print(f"  {i:3d} ({int(r['s']):2d} s)  {int(r['played']):6d} played  {lag}")
framed = [r for r in rows if int(r["frames"]) > 0]
if framed:
    print(f"frame lock             p50 {statistics.median(int(r['p50']) for r in framed)} us, p99 {max(int(r['p99']) for r in framed)} us, "
          f"max {max(int(r['fmax']) for r in framed)} us; {sum(int(r['frames']) for r in framed)} frames of mean "
          f"{sum(int(r['blocks']) * int(r['frames']) for r in framed) / sum(int(r['frames']) for r in framed):.0f} position blocks")
print(f"RSS                    {int(rss2) / 1024:.1f} MB at 2 min, {int(rss_end) / 1024:.1f} MB at the end")
pts = []
with open(samples) as f:
    for line in f:
        p = line.split()
        if len(p) == 5 and p[2] != "-": pts.append(tuple(int(x) for x in p))
later = [p for p in pts if p[0] >= 300] or pts
if later:
    print(f"AI aircraft (from 5 min) live {min(p[2] for p in later)} to {max(p[2] for p in later)}, static {min(p[3] for p in later)} to {max(p[3] for p in later)}, "
          f"never moved {min(p[4] for p in later)} to {max(p[4] for p in later)}")
    print(f"RSS (from 5 min)       {min(p[1] for p in later) / 1024:.1f} to {max(p[1] for p in later) / 1024:.1f} MB")
end = counts_end.split()
print(f"AI aircraft at the end live {end[0]}, static {end[1]}, never moved {end[2]}")
EOF
echo "marked lines in Log.txt: $(grep -c '===>' "$work/Log.txt" || true)"
echo "the run's folder: $tmp"
