#!/usr/bin/env python3
"""Ground movement as real feeds make it, black-box: the feed stand-in's track script of
the shapes, a recorder of what the stand-in simulator saw, and the figures per shape.

  ground_shapes.py track SCRIPT.trk SHAPES.json
      writes the track script (one line per point, every 2 s) and the shapes' lines
  ground_shapes.py record SIMSTANDIN CONTROL_PORT UNTIL OUT_DIR
      polls the stand-in's call log for creations and removals until the Unix time
      UNTIL, then saves them, the position history and the stand-in's clock
  ground_shapes.py analyse SHAPES.json FEED_OUTPUT OUT_DIR
      prints the figures of each shape (FEED_OUTPUT: the feed stand-in's output,
      which names the Unix time of its offset 0)

bench/ground_shapes_run.sh runs the three around the program.

The shapes, each aircraft at a place of its own west of Zurich's apron, more than
1 nm from the demo's user aircraft (so that no aircraft is in its way) and within
5 nm of the park airport:
  1 stand_jump     appears standing 25 m from stand F55 (placed on it); its lines
                   stand for 64 s, jump 281 m, and 32 s later lie 249 m from F55
  2 taxi_jump_D    taxiing east at 20 kt, a line every 2 s; the feed jumps D m aside
                   (north) and goes on there; D = 180, 250, 300, 400, 450
    taxi_2jump_D   the same, and 32 s after the jump back onto the first line
  3 stale38        taxiing, then 26 lines (50 s) of one position at 38 kt, then a
                   jump of 391 m, then 5 kt
  4 stale155_S    its position stale from the first line (lines 14-19 kt) for
                   S = 16 or 40 s, then a jump of 155 m, then taxiing at 17 kt
  5 spike6/spike8  taxiing at 15 kt; the lines lie 300 m off the way for 6 (8) s
  6 takeoff        taxies in and stands heading 23 deg, lines step back 11.6 m, then a take-off
                   roll on 275 deg, 10 kt rising to 80 kt (52 kt after 21 s)
  7 turn_short     taxies in and stands heading 23 deg, then 6 s of lines at 15 kt on
                   275 deg, then lines that stand; turn_short_end: the lines end there
  8 departure_G    taxi 40 s at 12 kt, 40 s at the holding point, a line-up without
                   lines, a roll of 50 s rising 3 kt/s, a climb at 2,000 ft/min; the
                   ground lines' speed as given (G = speed) or 0 (G = zero)
    landing_G      140 kt down at 700 ft/min onto a runway on 090, a roll-out slowing
                   to 20 kt, a turn-off at 2 deg/s and a taxi; ground lines as above
  9 hold_air_K     taxies 30 s, holds 10 s, silent 60 s, then back 2 km on at 800 ft
                   above the ground flying at K kt (70 or 160; an A320: the demo has no
                   light aircraft)
    stand_air_K    parked on its stand 60 s, silent 120 s, then back 3 km away at 800 ft
                   above the ground flying at K kt (75 or 160)
 10 park_*         parked on its stand 60 s (lines at 0 kt), then one line 150 m behind
                   or ahead of the nose, three lines 120 m aside, or two or three lines
                   300 m aside, then on the stand again for 60 s
 11 push_way_A     on stand E18 or E22 (nose south), the lines push back 45 m north
                   and stand (track west, where the push back swings the nose if its
                   tail goes east), then taxi at 8 kt on a way A deg right of west (60
                   or 84): almost across the nose the push back left
 12 roll_spikeM    departure_speed with the first roll line at 92 kt (x2: two lines in
                   a row) M = 300 or 60 m north of the runway's line;
                   landing_spike300 the landing with its first roll-out line at 99 kt
                   or slower 300 m north
 13 departure_repeat, landing_repeat   departure_zero and landing_zero with each
                   ground position given on two lines in a row (one every 4 s)
 14 park_*60/30    30 lines at 0 kt 4 m north of stand F52, E26 or F56, one line 60 m
                   south (F52: aside of the nose, E26: ahead) or 30 m north (F56, aside),
                   then 30 lines 4 m north again
 15 taxi290_20     taxiing east, a line every 10 s, each 290 m beyond the one before
                   (56 kt by the positions) and saying 20 kt; 13 lines

GROUND_SHAPES_ONLY=name,... in the environment of "track" keeps only those shapes (a
name also takes name_...); they keep their hexids, callsigns and registrations.
"""
import bisect
import json
import math
import os
import subprocess
import sys
import time

EARTH_M = 6371008.8
KT = 1852.0 / 3600.0          # m/s per knot
DELAY = 30.0                  # seconds from a line's arrival to its playing
ELEVATION = 1416              # ft, Zurich (the stand-in's ground)
LEAD = 20.0                   # seconds of the feed before the first shape starts
STAGGER = 2.0                 # seconds between the shapes' starts
STAND_F55 = (47.458500, 8.550551)


def dest(lat, lon, bearing, dist):
    la, lo, b, d = math.radians(lat), math.radians(lon), math.radians(bearing), dist / EARTH_M
    la2 = math.asin(math.sin(la) * math.cos(d) + math.cos(la) * math.sin(d) * math.cos(b))
    lo2 = lo + math.atan2(math.sin(b) * math.sin(d) * math.cos(la), math.cos(d) - math.sin(la) * math.sin(la2))
    return math.degrees(la2), math.degrees(lo2)


def distance(a, b):
    la1, lo1, la2, lo2 = map(math.radians, (a[0], a[1], b[0], b[1]))
    h = math.sin((la2 - la1) / 2) ** 2 + math.cos(la1) * math.cos(la2) * math.sin((lo2 - lo1) / 2) ** 2
    return 2 * EARTH_M * math.asin(min(1.0, math.sqrt(h)))


def bearing(a, b):
    la1, lo1, la2, lo2 = map(math.radians, (a[0], a[1], b[0], b[1]))
    y = math.sin(lo2 - lo1) * math.cos(la2)
    x = math.cos(la1) * math.sin(la2) - math.sin(la1) * math.cos(la2) * math.cos(lo2 - lo1)
    return math.degrees(math.atan2(y, x)) % 360.0


def angle_between(a, b):
    d = abs(a - b) % 360.0
    return 360.0 - d if d > 180.0 else d


# ---- the shapes ------------------------------------------------------------------------
# A line: (t, lat, lon, gs, track, roll[, altitude ft, vertical speed ft/min]); t in
# seconds from the shape's start; a line with an altitude is in the air.

STANDS = {"F51": (47.458500, 8.548000, 90.0), "F52": (47.458500, 8.548638, 90.0),
          "F53": (47.458500, 8.549275, 90.0), "F56": (47.458500, 8.551188, 90.0),
          "E26": (47.460500, 8.559646, 180.0),
          "F60": (47.464610, 8.547190, 90.0), "E16": (47.460500, 8.554000, 180.0),
          "E18": (47.460500, 8.555129, 180.0), "E20": (47.460500, 8.556259, 180.0),
          "E22": (47.460500, 8.557388, 180.0),
          "E24": (47.460500, 8.558517, 180.0), "E28": (47.460500, 8.561905, 180.0)}

def taxi(start, track, speeds, t0=0.0, step=2.0):
    """Lines along one track from `start`, one per step, at the speeds given per line."""
    lines, pos, t = [], start, t0
    for i, gs in enumerate(speeds):
        if i:
            pos = dest(pos[0], pos[1], track, (speeds[i - 1] + gs) / 2 * KT * step)
        lines.append([t, pos[0], pos[1], gs, track, False])
        t += step
    return lines


def taxi_then_stop(start, track, knots, seconds):
    speeds = [knots] * (int(seconds / 2) + 1) + [knots * 0.75, knots * 0.5, knots * 0.25, 0.0] + [0.0] * 10
    return taxi(start, track, speeds)


def shape_stand_jump():
    p0 = dest(*STAND_F55, 0.0, 25.0)             # 25 m north of it; F54 and F56 lie 48 m west and east
    p1 = dest(*p0, 315.0, 281.0)
    p2 = dest(*STAND_F55, 260.0, 249.0)
    lines = [[t, *p0, 0.0, 90.0, False] for t in range(0, 64, 2)]
    lines += [[t, *p1, 0.0, 90.0, False] for t in range(64, 96, 2)]
    lines += [[t, *p2, 0.0, 90.0, False] for t in range(96, 202, 2)]
    return lines, {"stand": "F55", "stand_lat": STAND_F55[0], "stand_lon": STAND_F55[1],
                   "jumps_m": [round(distance(p0, p1), 1), round(distance(p1, p2), 1)],
                   "from_stand_m": [round(distance(STAND_F55, p0), 1), round(distance(STAND_F55, p2), 1)]}


def shape_taxi_jump(start, aside, back_after):
    lines = taxi_then_stop(start, 90.0, 20.0, 120)
    for line in lines:
        if line[0] >= 40 and (back_after is None or line[0] < 40 + back_after):
            line[1], line[2] = dest(line[1], line[2], 0.0, aside)
    return lines, {"aside_m": aside, "jumps": 1 if back_after is None else 2}


def shape_stale38(start):
    speeds = [20 + i * 18 / 14 for i in range(15)]               # t 0..28: 20 kt rising to 38
    lines = taxi(start, 90.0, speeds)
    stale = lines[-1][1:3]
    lines += [[t, *stale, 38.0, 90.0, False] for t in range(30, 82, 2)]   # 26 lines, 50 s
    jumped = dest(*stale, 90.0, 391.0)
    lines.append([82, *jumped, 38.0, 90.0, False])
    lines += taxi(dest(*jumped, 90.0, 5 * KT * 2), 90.0, [5.0] * 15 + [0.0] * 10, t0=84)
    return lines, {"stale_lines": 26, "jump_m": 391}


def shape_stale155(start, stale):
    knots = [14, 15, 16, 17, 18, 19, 17, 15]
    lines = [[t, *start, float(knots[(t // 2) % len(knots)]), 90.0, False] for t in range(0, stale + 2, 2)]
    lines += taxi(dest(*start, 90.0, 155.0), 90.0, [17.0] * 22 + [12.0, 8.0, 4.0] + [0.0] * 8, t0=stale + 2)
    return lines, {"stale_s": stale, "jump_m": 155}


def shape_spike(start, seconds):
    lines = taxi_then_stop(start, 90.0, 15.0, 100)
    for line in lines:
        if 40 <= line[0] < 40 + seconds:
            line[1], line[2] = dest(line[1], line[2], 0.0, 300.0)
    return lines, {"spike_s": seconds, "off_m": 300}


def shape_takeoff(start):
    # It taxies in on 23 deg and stops, so that it stands in the simulator heading 23 deg.
    lines = taxi(start, 23.0, [15.0] * 16 + [10.0, 5.0, 0.0])                 # t 0..36
    stand = tuple(lines[-1][1:3])
    lines += [[t, *stand, 0.0, 23.0, False] for t in range(38, 62, 2)]
    back = dest(*stand, 203.0, 11.6)
    lines.append([62, *back, 1.0, 23.0, False])
    lines += [[t, *back, 0.0, 23.0, False] for t in range(64, 72, 2)]
    roll = taxi(back, 275.0, [10.0 + 4.0 * i for i in range(18)], t0=72)   # 10 .. 78 kt
    for line in roll:
        line[5] = True
    return lines + roll, {"heading_before": 23, "roll_track": 275, "step_back_m": 11.6}


def shape_turn_short(start, standing):
    # It taxies in on 23 deg and stops; then its lines go 275 deg for 6 s at 15 kt and
    # stand (or end): it turns before it rolls, so it falls behind its lines.
    lines = taxi(start, 23.0, [15.0] * 8 + [10.0, 5.0, 0.0])                  # t 0..20
    stand = tuple(lines[-1][1:3])
    lines += [[t, *stand, 0.0, 23.0, False] for t in range(22, 32, 2)]
    lines += taxi(stand, 275.0, [15.0] * 4, t0=32)[1:]
    end = tuple(lines[-1][1:3])
    lines += [[t, *end, 0.0, 275.0, False] for t in range(40, 40 + 2 * standing, 2)]
    return lines, {"heading_before": 23, "way": 275, "standing_lines": standing}


def fly(start, track, knots, seconds, t0, altitude, vs=0.0, accel=0.0, every=2, zero=False, roll=False):
    """Second by second along one track; a line every `every` s (none when 0). On the
    ground (altitude None) the lines say 0 kt when `zero`. Returns the lines and the end."""
    lines, pos, t = [], start, t0
    for i in range(1, int(seconds) + 1):
        pos = dest(pos[0], pos[1], track, (knots + accel / 2.0) * KT)
        knots += accel
        if altitude is not None or vs > 0.0:
            altitude = (altitude if altitude is not None else ELEVATION) + vs / 60.0
        t += 1.0
        if every and i % every == 0:
            line = [t, pos[0], pos[1], 0.0 if zero and altitude is None else knots, track, roll]
            if altitude is not None:
                line += [altitude, vs]
            lines.append(line)
    return lines, pos, t, knots, altitude


def shape_departure(start, zero):
    lines = [[0.0, *start, 0.0 if zero else 12.0, 0.0, False]]
    more, pos, t, _, _ = fly(start, 0.0, 12.0, 40, 0.0, None, zero=zero)
    lines += more
    hold = pos
    for i in range(1, 21):                                   # 40 s at the holding point, wobbling
        t += 2.0
        lines.append([t, *dest(*hold, 45.0 * i, 0.0 if i % 3 == 0 else 1.5), 0.0, 0.0, False])
    _, pos, t, _, _ = fly(hold, 45.0, 8.0, 15, t, None, every=0)   # lining up: no lines
    more, pos, t, knots, _ = fly(pos, 90.0, 8.0, 50, t, None, accel=3.0, zero=zero, roll=True)
    lines += more
    liftoff = t + 2.0                                        # the first line in the air
    more, pos, t, _, _ = fly(pos, 90.0, knots, 60, t, ELEVATION + 10.0, vs=2000.0)
    lines += more
    return lines, {"ground_lines": "0 kt" if zero else "their speed", "liftoff_t": liftoff}


def shape_landing(threshold, zero):
    minutes = 1800.0 / 700.0
    start = dest(*threshold, 270.0, minutes * 140.0 / 60.0 * 1852.0)
    lines, pos, t, _, _ = fly(start, 90.0, 140.0, math.floor(minutes * 60.0 / 2.0) * 2.0, 0.0, ELEVATION + 1800.0,
                              vs=-700.0)
    more, pos, t, _, _ = fly(pos, 90.0, 130.0, 50, t, None, accel=-2.2, zero=zero, roll=True)   # down to 20 kt
    lines += more
    turnoff = t + 7.5                                        # 15 deg into a turn of 2 deg/s
    track = 90.0
    for _ in range(5):                                       # the turn-off, 30 deg in 15 s
        for _ in range(3):
            pos = dest(*pos, track + 1.0, 20.0 * KT)
            track += 2.0
            t += 1.0
        lines.append([t, *pos, 0.0 if zero else 20.0, track, False])
    more, pos, t, _, _ = fly(pos, 120.0, 20.0, 45, t, None, every=3, zero=zero)
    lines += more
    return lines, {"ground_lines": "0 kt" if zero else "their speed", "turnoff_t": turnoff, "runway": 90.0}


def shape_hold_air(start, knots):
    lines = [[0.0, *start, 12.0, 90.0, False]]
    more, hold, t, _, _ = fly(start, 90.0, 12.0, 30, 0.0, None)
    lines += more
    lines += [[t + 2.0 * i, *hold, 0.0, 90.0, False] for i in range(1, 6)]
    t += 10.0 + 60.0
    far = dest(*hold, 90.0, 2000.0)
    lines.append([t, *far, knots, 90.0, False, ELEVATION + 800.0, 0.0])
    more, _, _, _, _ = fly(far, 90.0, knots, 60, t, ELEVATION + 800.0)
    return lines + more, {"silence_s": 60, "back_m": 2000, "back_kt": knots, "far_t": t}


def shape_stand_air(stand, knots):
    lat, lon, _ = STANDS[stand]
    lines = [[float(t), lat, lon, 0.0, 90.0, False] for t in range(0, 60, 2)]
    t = 58.0 + 2.0 + 120.0
    far = dest(lat, lon, 90.0, 3000.0)
    lines.append([t, *far, knots, 90.0, False, ELEVATION + 800.0, 0.0])
    more, _, _, _, _ = fly(far, 90.0, knots, 60, t, ELEVATION + 800.0)
    return lines + more, {"stand": stand, "stand_lat": lat, "stand_lon": lon, "silence_s": 120, "back_m": 3000,
                          "back_kt": knots, "far_t": t}


def shape_park_away(stand, off, metres, count):
    """Lines on the stand, `count` lines `metres` away at `off` deg right of its heading, on it again."""
    lat, lon, heading = STANDS[stand]
    away = dest(lat, lon, (heading + off) % 360.0, metres)
    lines = [[float(t), lat, lon, 0.0, heading, False] for t in range(0, 60, 2)]
    lines += [[60.0 + 2.0 * i, *away, 0.0, heading, False] for i in range(count)]
    lines += [[60.0 + 2.0 * (count + i), lat, lon, 0.0, heading, False] for i in range(30)]
    return lines, {"stand": stand, "stand_lat": lat, "stand_lon": lon, "off_deg": off, "metres": metres,
                   "lines": count, "far_t": 60.0}


def shape_push_way(stand, off):
    """On its stand, pushed back 45 m, standing, then a taxi at 8 kt on a way `off` deg
    right of the nose the push back leaves (the stand's heading + 90 deg)."""
    lat, lon, heading = STANDS[stand]
    nose = (heading + 90.0) % 360.0
    lines = [[float(t), lat, lon, 0.0, heading, False] for t in range(0, 20, 2)]
    pos, t = (lat, lon), 20.0
    for _ in range(8):                                       # pushed back 45 m at 3 kt
        pos = dest(*pos, (heading + 180.0) % 360.0, 45.0 / 8)
        t += 2.0
        lines.append([t, *pos, 3.0, heading, False])
    lines += [[t + 2.0 * i, *pos, 0.0, nose, False] for i in range(1, 8)]
    t += 14.0
    more, pos, t, _, _ = fly(pos, (nose + off) % 360.0, 8.0, 60, t, None)
    lines += more
    lines += [[t + 2.0 * i, *pos, 0.0, (nose + off) % 360.0, False] for i in range(1, 11)]
    return lines, {"stand": stand, "stand_lat": lat, "stand_lon": lon, "way_off_nose_deg": off}


def shape_roll_spike(start, metres, count, landing=False):
    """The departure (or landing) with its lines given speeds, and `count` roll lines in a
    row from the first at 92 kt (on the landing the first at 99 kt or slower) lying
    `metres` north of the runway's line (left of 090)."""
    lines, info = shape_landing(start, False) if landing else shape_departure(start, False)
    roll = [ln for ln in lines if ln[5] and len(ln) <= 6]
    if landing:
        roll = [ln for ln in lines if len(ln) <= 6 and abs(ln[4] - 90.0) < 1e-9 and ln[3] > 20.0]
        hit = [ln for ln in roll if ln[3] <= 99.0][:count]
    else:
        hit = [ln for ln in roll if ln[3] >= 92.0][:count]
    info = dict(info)
    info.update({"runway": 90.0, "roll_lat": roll[0][1], "roll_lon": roll[0][2], "roll_from_t": roll[0][0],
                 "roll_to_t": roll[-1][0], "beside_m": metres, "beside_lines": count,
                 "beside_t": [ln[0] for ln in hit]})
    for ln in hit:
        ln[1], ln[2] = dest(ln[1], ln[2], 0.0, metres)
    return lines, info


def shape_roll_repeat(start, landing):
    """The departure (landing) with ground lines at 0 kt, each ground position given on two
    lines in a row: a new position every 4 s, a line every 2 s."""
    lines, info = shape_landing(start, True) if landing else shape_departure(start, True)
    ground = [ln for ln in lines if len(ln) <= 6]
    for k in range(1, len(ground), 2):
        ground[k][1], ground[k][2] = ground[k - 1][1], ground[k - 1][2]
    info = dict(info)
    info["repeats"] = 2
    return lines, info


def shape_park_near(stand, bearing_deg, metres):
    """30 lines at 0 kt 4 m north of the stand's point, one line `metres` away on
    `bearing_deg` from there, then 30 lines 4 m north again."""
    lat, lon, heading = STANDS[stand]
    base = dest(lat, lon, 0.0, 4.0)
    away = dest(*base, bearing_deg, metres)
    lines = [[float(t), *base, 0.0, heading, False] for t in range(0, 60, 2)]
    lines.append([60.0, *away, 0.0, heading, False])
    lines += [[62.0 + 2.0 * i, *base, 0.0, heading, False] for i in range(30)]
    return lines, {"stand": stand, "stand_lat": lat, "stand_lon": lon, "bearing_deg": bearing_deg,
                   "metres": metres, "lines": 1, "far_t": 60.0, "base_north_m": 4.0}


def shape_taxi_slow_field(start):
    """Taxiing east, a line every 10 s, each 290 m beyond the one before (56 kt by the
    positions) and each saying 20 kt; 13 lines."""
    lines, pos = [], start
    for i in range(13):
        if i:
            pos = dest(*pos, 90.0, 290.0)
        lines.append([10.0 * i, *pos, 20.0, 90.0, False])
    return lines, {"every_s": 10, "step_m": 290, "said_kt": 20}


def shapes():
    out = []

    def add(name, shape, made):
        lines, info = made
        out.append({"name": name, "shape": shape, "lines": lines, "info": info})

    add("stand_jump", 1, shape_stand_jump())
    lat = 47.420
    for aside in (180, 250, 300, 400, 450):
        add(f"taxi_jump_{aside}", 2, shape_taxi_jump((lat, 8.462), aside, None))
        add(f"taxi_2jump_{aside}", 2, shape_taxi_jump((lat, 8.492), aside, 32))
        lat += (aside + 300) / 111133.0
    add("stale38", 3, shape_stale38((47.470, 8.470)))
    add("stale155_16", 4, shape_stale155((47.476, 8.490), 16))
    add("stale155_40", 4, shape_stale155((47.4725, 8.505), 40))
    add("spike6", 5, shape_spike((47.482, 8.466), 6))
    add("spike8", 5, shape_spike((47.488, 8.466), 8))
    add("takeoff", 6, shape_takeoff((47.478, 8.530)))
    add("turn_short", 7, shape_turn_short((47.484, 8.530), 15))
    add("turn_short_end", 7, shape_turn_short((47.490, 8.530), 0))
    add("departure_speed", 8, shape_departure((47.500, 8.470), False))
    add("departure_zero", 8, shape_departure((47.505, 8.470), True))
    add("landing_speed", 8, shape_landing((47.510, 8.470), False))
    add("landing_zero", 8, shape_landing((47.515, 8.470), True))
    add("hold_air_70", 9, shape_hold_air((47.430, 8.530), 70.0))
    add("hold_air_160", 9, shape_hold_air((47.436, 8.530), 160.0))
    add("stand_air_75", 9, shape_stand_air("F60", 75.0))
    add("stand_air_160", 9, shape_stand_air("F51", 160.0))
    add("park_behind150", 10, shape_park_away("E16", 180.0, 150.0, 1))
    add("park_ahead150", 10, shape_park_away("E20", 0.0, 150.0, 1))
    add("park_aside120x3", 10, shape_park_away("E24", 270.0, 120.0, 3))
    add("park_aside300x2", 10, shape_park_away("F53", 90.0, 300.0, 2))
    add("park_aside300x3", 10, shape_park_away("E28", 270.0, 300.0, 3))
    add("push_way_60", 11, shape_push_way("E18", 60.0))
    add("push_way_84", 11, shape_push_way("E22", 84.0))
    add("roll_spike300", 12, shape_roll_spike((47.4200, 8.580), 300.0, 1))
    add("roll_spike300x2", 12, shape_roll_spike((47.4255, 8.580), 300.0, 2))
    add("roll_spike60", 12, shape_roll_spike((47.4310, 8.580), 60.0, 1))
    add("landing_spike300", 12, shape_roll_spike((47.4050, 8.600), 300.0, 1, landing=True))
    add("departure_repeat", 13, shape_roll_repeat((47.4365, 8.580), False))
    add("landing_repeat", 13, shape_roll_repeat((47.4100, 8.600), True))
    add("park_south60", 14, shape_park_near("F52", 180.0, 60.0))
    add("park_ahead60", 14, shape_park_near("E26", 180.0, 60.0))
    add("park_aside30", 14, shape_park_near("F56", 0.0, 30.0))
    add("taxi290_20", 15, shape_taxi_slow_field((47.4000, 8.500)))
    only = os.environ.get("GROUND_SHAPES_ONLY", "").split(",")
    only = [o.strip() for o in only if o.strip()]
    for i, s in enumerate(out):
        s["index"] = i
    if only:
        out = [s for s in out if any(s["name"] == o or s["name"].startswith(o + "_") for o in only)]
    for k, s in enumerate(out):
        i = s.pop("index")
        s["hexid"] = 4934500 + i
        s["callsign"] = f"SWR{901 + i}"
        s["reg"] = f"HB-J{'XY'[i // 26]}{chr(ord('A') + i % 26)}"
        s["start"] = LEAD + STAGGER * k
    return out


def write_track(script_path, shapes_path):
    all_shapes = shapes()
    with open(script_path, "w") as f:
        f.write("# Ground shapes of real feeds (bench/ground_shapes.py made this file).\n"
                "# time lat lon alt gs track vs ground|air\nevery 0\n")
        for s in all_shapes:
            f.write(f"\n# {s['name']}: {json.dumps(s['info'])}\n")
            f.write(f"aircraft hexid={s['hexid']} callsign={s['callsign']} type=A320 reg={s['reg']} airline=SWR "
                    f"from=LSZH to=LSGG category=A3\n")
            for line in s["lines"]:
                t, la, lo, gs, track = line[:5]
                if len(line) > 6:
                    f.write(f"  {s['start'] + t:7.2f} {la:.7f} {lo:.7f} {line[6]:.0f} {gs:.1f} {track:.1f} "
                            f"{line[7]:.0f} air\n")
                else:
                    f.write(f"  {s['start'] + t:7.2f} {la:.7f} {lo:.7f} {ELEVATION} {gs:.1f} {track:.1f} 0 ground\n")
    with open(shapes_path, "w") as f:
        json.dump(all_shapes, f)
    end = max(s["start"] + s["lines"][-1][0] for s in all_shapes)
    print(f"{len(all_shapes)} aircraft, the feed lasts {end:.0f} s")


# ---- the recorder ------------------------------------------------------------------------

def standin(binary, port, command):
    out = subprocess.run([binary, "cmd", json.dumps(command), "--control-port", str(port)],
                         check=True, capture_output=True, text=True).stdout
    reply = json.loads(out)
    if not reply.get("ok"):
        raise RuntimeError(f"the stand-in refused {command}: {reply}")
    return reply


def record(binary, port, until, out_dir):
    # The call log keeps its newest entries only: the creations and removals are
    # read as they come.
    calls = ("SimConnect_AICreateNonATCAircraft", "SimConnect_AIRemoveObject")
    since = {c: 0 for c in calls}
    entries = []
    while True:
        last = time.time() >= until
        for c in calls:
            reply = standin(binary, port, {"cmd": "log", "call": c, "since": since[c]})
            entries += reply["entries"]
            since[c] = reply["next_seq"]
        if last:
            break
        time.sleep(min(5.0, max(0.0, until - time.time())))
    status = standin(binary, port, {"cmd": "status"})
    history = standin(binary, port, {"cmd": "history"})
    with open(os.path.join(out_dir, "calls.json"), "w") as f:
        json.dump(sorted(entries, key=lambda e: e["seq"]), f)
    with open(os.path.join(out_dir, "history.json"), "w") as f:
        json.dump(history, f)
    with open(os.path.join(out_dir, "clock.json"), "w") as f:
        json.dump({"t": status["t"], "unix_time": status["unix_time"]}, f)


# ---- the figures ---------------------------------------------------------------------------

def interpolate(points, t, times=None):
    """Position, heading and on-ground of an object at time t (points sorted by time,
    `times` their times)."""
    if times is None:
        times = [p["t"] for p in points]
    i = bisect.bisect_right(times, t)
    if i == 0:
        p = points[0]
        return p["lat"], p["lon"], p["heading_deg"], p["on_ground"]
    if i == len(points):
        p = points[-1]
        return p["lat"], p["lon"], p["heading_deg"], p["on_ground"]
    a, b = points[i - 1], points[i]
    f = 0.0 if b["t"] == a["t"] else (t - a["t"]) / (b["t"] - a["t"])
    dh = ((b["heading_deg"] - a["heading_deg"] + 540.0) % 360.0) - 180.0
    return (a["lat"] + (b["lat"] - a["lat"]) * f, a["lon"] + (b["lon"] - a["lon"]) * f,
            (a["heading_deg"] + dh * f) % 360.0, a["on_ground"] and b["on_ground"])


def analyse(shapes_path, feed_output, out_dir):
    with open(shapes_path) as f:
        all_shapes = json.load(f)
    feed_start = None
    with open(feed_output) as f:
        for line in f:
            if "offset 0 at Unix time" in line:
                feed_start = float(line.rsplit(" ", 1)[1])
    if feed_start is None:
        sys.exit(f"{feed_output} names no start of the lines")
    with open(os.path.join(out_dir, "calls.json")) as f:
        calls = json.load(f)
    with open(os.path.join(out_dir, "history.json")) as f:
        history = json.load(f)
    with open(os.path.join(out_dir, "clock.json")) as f:
        clock = json.load(f)
    # Everything on the feed's time line: seconds since the feed's offset 0.
    shift = clock["unix_time"] - clock["t"] - feed_start
    run_end = clock["t"] + shift

    # A stand-in that takes its time makes the object (and a removal takes it away) later than the call.
    creations = {e["object_id"]: e["t"] + e.get("made_after_ms", 0) / 1000.0 + shift for e in calls
                 if e["call"] == "SimConnect_AICreateNonATCAircraft" and "object_id" in e}
    created_tail = {e["object_id"]: e["tail_number"] for e in calls
                    if e["call"] == "SimConnect_AICreateNonATCAircraft" and "object_id" in e}
    removals = {e["object_id"]: e["t"] + e.get("removed_after_ms", 0) / 1000.0 + shift for e in calls
                if e["call"] == "SimConnect_AIRemoveObject"}
    tracks = {tr["id"]: tr for tr in history["tracks"]}
    for tr in tracks.values():
        for p in tr["points"]:
            p["t"] += shift

    print(f"the program plays a line {DELAY:.0f} s after it arrives; times below are seconds of the feed "
          f"(its offset 0 at Unix time {feed_start:.3f}), a line of offset x is played at x + {DELAY:.0f}")
    summary = []
    for s in all_shapes:
        lines = s["lines"]
        played = [s["start"] + ln[0] + DELAY for ln in lines]
        first, last = played[0], played[-1]
        ids = sorted(i for i, tail in created_tail.items() if tail in (s["callsign"], s["reg"]))
        ids += sorted(i for i, tr in tracks.items() if tr["atc_id"] in (s["callsign"], s["reg"]) and i not in ids)
        objects = []
        for i in ids:
            pts = tracks.get(i, {"points": []})["points"]
            born = creations.get(i, pts[0]["t"] if pts else None)
            if born is None:
                continue
            gone = removals.get(i)
            objects.append({"id": i, "born": born, "gone": gone, "points": sorted(pts, key=lambda p: p["t"])})
        objects.sort(key=lambda o: o["born"])
        print()
        print(f"== shape {s['shape']}: {s['name']} ({s['callsign']}) {json.dumps(s['info'])}")
        print(f"   the feed has it from {first:.1f} to {last:.1f} (played)")
        if not objects:
            print("   never created")
            summary.append((s, None))
            continue
        for o in objects:
            end = o["gone"] if o["gone"] is not None else run_end
            how = f"removed at {o['gone']:.1f}" if o["gone"] is not None else "still there at the end"
            short = " (UNDER 20 s)" if o["gone"] is not None and end - o["born"] < 20.0 else ""
            print(f"   object {o['id']}: created at {o['born']:.1f}, {how}: life {end - o['born']:.1f} s{short}, "
                  f"{len(o['points'])} position blocks")
        # Missing: between a removal and the next creation while the feed has it.
        gaps = []
        for a, b in zip(objects, objects[1:]):
            if a["gone"] is not None:
                lo, hi = max(a["gone"], first), min(b["born"], last)
                if hi > lo:
                    gaps.append((hi - lo, a["gone"], b["born"]))
        tail = objects[-1]
        if tail["gone"] is not None and tail["gone"] < last:
            gaps.append((last - tail["gone"], tail["gone"], None))
        longest = max(gaps, key=lambda g: g[0]) if gaps else None
        print(f"   first line played {first:.1f}, first created {objects[0]['born']:.1f} "
              f"({objects[0]['born'] - first:+.1f} s)")
        if longest:
            until = f"{longest[2]:.1f}" if longest[2] is not None else "the feed's end"
            print(f"   longest missing while the feed has it: {longest[0]:.1f} s (removed {longest[1]:.1f}, "
                  f"back {until}); {len(gaps)} gap(s)")
        else:
            print("   longest missing while the feed has it: none")

        # A line's speed: what it says, or where it says 0 its positions' (the lines
        # around it over their time).
        speeds = []
        for k, ln in enumerate(lines):
            if ln[3] > 0.0:
                speeds.append(ln[3])
                continue
            a, b = lines[max(0, k - 1)], lines[min(len(lines) - 1, k + 1)]
            speeds.append(distance(a[1:3], b[1:3]) / (b[0] - a[0]) / KT if b[0] > a[0] else 0.0)

        # The feed's speed about a moment: the line being played and those played
        # within 2 s either side (the bound is the larger).
        def line_speed(t0, t1):
            i = max(0, bisect.bisect_right(played, t0 - 2.0) - 1)
            j = max(bisect.bisect_right(played, t1 + 2.0), i + 1)
            return max(speeds[i:j]), any(ln[5] for ln in lines[i:j])

        fastest = None      # (kt, t, bound)
        over = []           # windows over the bound
        worst_angle = None  # (deg, t, kt)
        sideways = 0.0
        backwards = 0.0
        crawl = 0.0         # sideways: 45-90 deg off the movement above 2 kt
        backwards_fastest = 0.0
        backwards_span = None
        step = 0.1
        for o in objects:
            pts = o["points"]
            if len(pts) < 2:
                continue
            lo_t = max(pts[0]["t"], first)
            hi_t = min(pts[-1]["t"], last, o["gone"] if o["gone"] is not None else run_end)
            n = int((hi_t - lo_t) / step)
            grid = [lo_t + k * step for k in range(n + 1)]
            times = [p["t"] for p in pts]
            at = [interpolate(pts, t, times) for t in grid]
            w2, w1 = int(round(2.0 / step)), int(round(1.0 / step))
            for k in range(len(grid) - w2):
                a, b = at[k], at[k + w2]
                if not (a[3] and b[3]):
                    continue
                kt = distance(a, b) / 2.0 / KT
                gs, roll = line_speed(grid[k], grid[k + w2])
                bound = 1.5 * gs if roll else max(40.0, 1.5 * gs)
                if fastest is None or kt > fastest[0]:
                    fastest = (kt, grid[k], bound)
                if kt > bound:
                    over.append((grid[k], kt, bound))
            for k in range(len(grid) - w1):
                a, b = at[k], at[k + w1]
                if not (a[3] and b[3]):
                    continue
                d = distance(a, b)
                kt = d / KT
                if kt <= 0.4:
                    continue
                move = bearing(a, b)
                mid = interpolate(pts, grid[k] + 0.5, times)[2]
                off = angle_between(mid, move)
                if 45.0 < off <= 90.0 and kt > 2.0:
                    crawl += step
                if off > 90.0:
                    backwards += step
                    backwards_fastest = max(backwards_fastest, kt)
                    backwards_span = (backwards_span[0] if backwards_span else grid[k], grid[k])
                if kt > 10.0:
                    if worst_angle is None or off > worst_angle[0]:
                        worst_angle = (off, grid[k], kt)
                    if off > 30.0:
                        sideways += step
        if fastest:
            verdict = "over" if fastest[0] > fastest[2] else "within"
            print(f"   fastest 2 s on the ground: {fastest[0]:.1f} kt at {fastest[1]:.1f}, bound {fastest[2]:.1f} kt "
                  f"({verdict})")
        if over:
            worst = max(over, key=lambda w: w[1] - w[2])
            print(f"   2 s windows over the bound: {len(over) * step:.1f} s of window starts, from {over[0][0]:.1f} to "
                  f"{over[-1][0]:.1f}; the worst {worst[1]:.1f} kt against {worst[2]:.1f} at {worst[0]:.1f}")
        else:
            print("   2 s windows over the bound: none")
        if worst_angle:
            print(f"   largest angle heading/movement above 10 kt: {worst_angle[0]:.1f} deg at {worst_angle[1]:.1f} "
                  f"({worst_angle[2]:.1f} kt); over 30 deg: {sideways:.1f} s")
        else:
            print("   largest angle heading/movement above 10 kt: never above 10 kt")
        print(f"   backwards (heading > 90 deg off the movement, > 0.4 kt over 1 s): {backwards:.1f} s"
              + (f", up to {backwards_fastest:.1f} kt, from {backwards_span[0]:.1f} to {backwards_span[1]:.1f}"
                 if backwards else ""))
        print(f"   sideways (45-90 deg off the movement, > 2 kt over 1 s): {crawl:.1f} s")
        # Where it stands 15 s after its last line was played, from the feed's last position.
        tail_pts = tail["points"]
        ends = None
        if tail_pts:
            at = min(last + 15.0, tail["gone"] if tail["gone"] is not None else run_end)
            lat, lon, _, _ = interpolate(tail_pts, at)
            ends = distance((lat, lon), (lines[-1][1], lines[-1][2]))
            print(f"   {at - last:.1f} s after its last line was played it stands {ends:.1f} m from that line")
        # What the shape is about.
        info = s["info"]
        extra = []
        all_pts = sorted((p for o in objects for p in o["points"]), key=lambda p: p["t"])
        if "liftoff_t" in info:
            due = s["start"] + info["liftoff_t"] + DELAY
            up = next((p["t"] for p in all_pts if p["t"] >= first and not p["on_ground"]), None)
            extra.append(f"lifts off {up - due:+.1f} s from its feed" if up is not None else "never lifts off")
        if "turnoff_t" in info:
            due = s["start"] + info["turnoff_t"] + DELAY
            was_up, off_t = False, None
            for p in all_pts:
                was_up = was_up or not p["on_ground"]
                if was_up and p["on_ground"] and angle_between(p["heading_deg"], info["runway"]) >= 15.0:
                    off_t = p["t"]
                    break
            extra.append(f"turns off {off_t - due:+.1f} s from its feed" if off_t is not None else "never turns off")
        if "far_t" in info:
            due = s["start"] + info["far_t"] + DELAY
            gone = [o["gone"] for o in objects if o["gone"] is not None]
            extra.append(f"first removal {gone[0] - due:+.1f} s from the far line's play" if gone else "never removed")
        if "stand_lat" in info:
            stand = (info["stand_lat"], info["stand_lon"])
            inside = [p for p in all_pts if first <= p["t"] <= last]
            far = max((distance(stand, (p["lat"], p["lon"])) for p in inside), default=0.0)
            extra.append(f"farthest from {info['stand']} {far:.1f} m")
            if "far_t" in info:
                due = s["start"] + info["far_t"] + DELAY
                off = next((p["t"] for p in inside if distance(stand, (p["lat"], p["lon"])) > 10.0), None)
                extra.append(f"first 10 m off its stand {off - due:+.1f} s from the far line's play"
                             if off is not None else "never 10 m off its stand")
                tail_at = [p for p in inside if p["t"] <= last]
                if tail_at:
                    extra.append(f"at the feed's end {distance(stand, (tail_at[-1]['lat'], tail_at[-1]['lon'])):.1f} m "
                                 f"from {info['stand']}")
        if "roll_lat" in info:
            lo_t = s["start"] + info["roll_from_t"] + DELAY
            hi_t = s["start"] + info["roll_to_t"] + DELAY
            origin = (info["roll_lat"], info["roll_lon"])
            worst = None
            for p in all_pts:
                if not (lo_t <= p["t"] <= hi_t) or not p["on_ground"]:
                    continue
                d = distance(origin, (p["lat"], p["lon"]))
                off_line = abs(d * math.sin(math.radians(bearing(origin, (p["lat"], p["lon"])) - info["runway"])))
                if worst is None or off_line > worst[0]:
                    worst = (off_line, p["t"])
            extra.append(f"off the roll's line up to {worst[0]:.1f} m at {worst[1]:.1f}" if worst
                         else "no ground point on the roll")
        if extra:
            print("   " + "; ".join(extra))
        summary.append((s, {"extra": "; ".join(extra), "objects": [(o["id"], (o["gone"] if o["gone"] is not None else run_end) - o["born"])
                                        for o in objects],
                            "missing": longest[0] if longest else 0.0,
                            "late": objects[0]["born"] - first,
                            "fastest": fastest, "angle": worst_angle, "backwards": backwards, "crawl": crawl,
                            "ends": ends}))

    print()
    print("== summary: shape, objects (lives s), first created after its first line was played, longest missing, "
          "fastest 2 s / bound, largest angle above 10 kt, backwards, sideways, metres from the last line 15 s after "
          "it")
    for s, r in summary:
        if r is None:
            print(f"{s['name']:16} never created")
            continue
        lives = " ".join(f"{life:.1f}" for _, life in r["objects"])
        fast = f"{r['fastest'][0]:.1f}/{r['fastest'][2]:.1f} kt" if r["fastest"] else "-"
        angle = f"{r['angle'][0]:.1f} deg" if r["angle"] else "-"
        ends = f"{r['ends']:.1f} m" if r["ends"] is not None else "-"
        print(f"{s['name']:16} {len(r['objects'])} ({lives})  late {r['late']:+.1f} s  missing {r['missing']:.1f} s  "
              f"{fast}  {angle}  "
              f"back {r['backwards']:.1f} s  side {r['crawl']:.1f} s  ends {ends}" + (f"  {r['extra']}" if r["extra"] else ""))


def main(argv):
    if len(argv) >= 2 and argv[1] == "track" and len(argv) == 4:
        write_track(argv[2], argv[3])
    elif len(argv) >= 2 and argv[1] == "record" and len(argv) == 6:
        record(argv[2], int(argv[3]), float(argv[4]), argv[5])
    elif len(argv) >= 2 and argv[1] == "analyse" and len(argv) == 5:
        analyse(argv[2], argv[3], argv[4])
    else:
        sys.exit(__doc__)


if __name__ == "__main__":
    main(sys.argv)
