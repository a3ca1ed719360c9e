#!/usr/bin/env bash
# Instructions per mode, counted by callgrind on bench/run.sh's fixed inputs
# (200,000 observations, 200,000 objects), start-up included: the same for
# the same binary and input on any machine, so that a slower change shows
# when it is made, where times would drown it in the machine's noise.
#   bench/instructions.sh SKYNOTE [BASELINE]
# Prints one line per mode.  With BASELINE (bench/instructions.baseline),
# fails when a mode's count lies more than TOLERANCE_PERCENT (in the
# baseline file) above or below it: above is a slowdown; below means the
# baseline is stale and should be brought down with the change.  The counts
# belong to one kernel: the baseline names it, and a binary that runs
# another one (a processor without AVX2) is not compared.
set -euo pipefail
cd "$(dirname "$0")/.."
skynote=${1:?usage: $0 SKYNOTE [BASELINE]}
baseline=${2:-}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

kernel=sse2
grep -qw avx2 /proc/cpuinfo 2>/dev/null && grep -qw bmi2 /proc/cpuinfo 2>/dev/null && kernel=avx2
c++ -O2 -std=c++17 -o "$work/generate" bench/generate.cpp
"$work/generate" list 200000 >"$work/count.l"
ln -s count.l "$work/count.L"
"$work/generate" raw-d 200000 >"$work/count.d"
"$work/generate" raw-m 200000 >"$work/count.m"

echo "instructions (callgrind, kernel $kernel)"
for mode in d m l L; do
    count=$(valgrind --tool=callgrind --callgrind-out-file=/dev/null "$skynote" "$mode" <"$work/count.$mode" 2>&1 >/dev/null |
        sed -n 's/.*Collected : //p')
    echo "$mode $count"
done | tee "$work/counts"

[ -n "$baseline" ] || exit 0
tolerance=$(sed -n 's/^TOLERANCE_PERCENT=//p' "$baseline")
want_kernel=$(sed -n 's/^KERNEL=//p' "$baseline")
if [ "$kernel" != "$want_kernel" ]; then
    echo "SKIP: the baseline counts the $want_kernel kernel; this machine runs $kernel"
    exit 0
fi
# Every mode is told; the check fails after the last.
awk -v tol="$tolerance" 'NR == FNR { if ($1 ~ /^[dmlL]$/) want[$1] = $2; next }
    {
        change = 100 * ($2 - want[$1]) / want[$1]
        verdict = change > tol ? "SLOWER" : change < -tol ? "FASTER (update the baseline)" : "ok"
        printf "%s %d, baseline %d: %+.2f %% %s\n", $1, $2, want[$1], change, verdict
        if (verdict != "ok") failed = 1
    }
    END { if (failed) { printf "instruction counts beyond %s %% of bench/instructions.baseline\n", tol; exit 1 } }' \
    "$baseline" "$work/counts"
