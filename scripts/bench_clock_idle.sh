#!/usr/bin/env bash
# Idle cost of the clock: under one Xvfb, runs `xclock -update 1`, the bare Qt clock (the
# same menu bar and face drawn straight from its pictures, bench/app/bareclock.h) and then
# our tnvclock, each for a minute, and reports the CPU time of the program and of the X
# server over that minute, how often each woke up (voluntary context switches of all its threads, per
# second), and tnvclock's resident memory. Not part of the tests.
# Usage: scripts/bench_clock_idle.sh [build folder]   (DURATION=seconds to change the minute)
set -euo pipefail

top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${1:-$top/build}
duration=${DURATION:-60}
settle=3
program="$build/bin/tnvclock"
[ -x "$program" ] || { echo "No $program: build first." >&2; exit 1; }
command -v xclock >/dev/null || { echo "Needs xclock (package x11-apps)." >&2; exit 1; }

source "$top/scripts/xvfb.sh"
start_xvfb 97
sleep 0.5

tck=$(getconf CLK_TCK)
# utime + stime in milliseconds, from /proc/PID/stat (fields 14 and 15, after the name).
stat_ms() { awk -v t="$tck" '{ sub(/^.*\) /, ""); print ($12 + $13) * 1000 / t }' "/proc/$1/stat"; }
# Time on the CPU in milliseconds from the scheduler, finer than the stat's clock ticks.
sched_ms() { awk '{ printf "%.1f", $1 / 1e6 }' "/proc/$1/schedstat"; }
rss_kb() { awk '/^VmRSS:/ { print $2 }' "/proc/$1/status"; }
# Times the process's threads went to sleep and were woken again.
wakeups() { cat /proc/"$1"/task/*/status 2>/dev/null | awk '/^voluntary_ctxt_switches:/ { n += $2 } END { print n + 0 }'; }

measure() {
  local name=$1
  shift
  "$@" >/dev/null 2>&1 &
  client=$!
  sleep "$settle" # start-up is not idle cost
  local p0 x0 ps0 xs0 w0 xw0 p1 x1 ps1 xs1 w1 xw1 rss
  p0=$(stat_ms "$client"); x0=$(stat_ms "$xvfb"); ps0=$(sched_ms "$client"); xs0=$(sched_ms "$xvfb")
  w0=$(wakeups "$client"); xw0=$(wakeups "$xvfb")
  sleep "$duration"
  p1=$(stat_ms "$client"); x1=$(stat_ms "$xvfb"); ps1=$(sched_ms "$client"); xs1=$(sched_ms "$xvfb")
  w1=$(wakeups "$client"); xw1=$(wakeups "$xvfb")
  rss=$(rss_kb "$client")
  kill "$client"; wait "$client" 2>/dev/null || true; client=
  awk -v n="$name" -v d="$duration" -v p="$((${p1%.*} - ${p0%.*}))" -v x="$((${x1%.*} - ${x0%.*}))" \
      -v ps0="$ps0" -v ps1="$ps1" -v xs0="$xs0" -v xs1="$xs1" -v r="$rss" \
      -v w="$((w1 - w0))" -v xw="$((xw1 - xw0))" 'BEGIN {
    ps = ps1 - ps0; xs = xs1 - xs0
    printf "%-16s %ss: program %4d + X server %4d = %4d ms (stat)   %6.1f + %6.1f = %6.1f ms (schedstat)   wake-ups/s %5.2f + %5.2f   RSS %.1f MB\n",
           n, d, p, x, p + x, ps, xs, ps + xs, w / d, xw / d, r / 1024 }'
}

measure "xclock -update 1" xclock -update 1
if [ -x "$build/bin/bench_bareclock" ]; then
  measure "bare Qt clock" "$build/bin/bench_bareclock"
fi
measure "tnvclock" "$program"
