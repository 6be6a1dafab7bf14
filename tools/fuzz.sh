#!/usr/bin/env bash
# Runs the fuzz targets of a fuzz build (see README, "Tools for developers").
#
#   tools/fuzz.sh [-b build dir] [-w work dir] <seconds> [target...]
#
# Each target first runs over its seeds (fuzz/corpus/<target>/), then fuzzes
# for the given seconds; without targets, every target of the build runs in
# turn. New inputs go to the work folder (<work>/<target>/, kept between runs
# so that long runs build on each other), crashes to <work>/<target>/crashes/.
# The seeds in the repository are only read. At the end one line per target
# gives its coverage and the crashes found; the exit status is 1 when a target
# crashed or could not run.
#
# The CI runs `tools/fuzz.sh -w <fresh folder> 3` as a smoke test: a reader
# that crashes on its own seeds never lands. Long runs are for developers,
# e.g. `tools/fuzz.sh 600` for ten minutes per target.
set -uo pipefail
cd "$(dirname "$0")/.."

build=build-fuzz
work=""
while getopts "b:w:" option; do
    case "$option" in
    b) build=$OPTARG ;;
    w) work=$OPTARG ;;
    *) echo "usage: $0 [-b build dir] [-w work dir] <seconds> [target...]" >&2; exit 2 ;;
    esac
done
shift $((OPTIND - 1))
if [[ $# -lt 1 || ! $1 =~ ^[0-9]+$ ]]; then
    echo "usage: $0 [-b build dir] [-w work dir] <seconds> [target...]" >&2
    exit 2
fi
seconds=$1
shift
work=${work:-$build/fuzz-work}

targets=("$@")
if ((${#targets[@]} == 0)); then
    for binary in "$build"/fuzz/*_fuzz; do
        [[ -x $binary ]] && targets+=("$(basename "$binary")")
    done
fi
if ((${#targets[@]} == 0)); then
    echo "No fuzz targets in $build/fuzz: build them first (README, \"Tools for developers\")." >&2
    exit 1
fi

failed=0
summary=()
for target in "${targets[@]}"; do
    binary=$build/fuzz/$target
    seeds=fuzz/corpus/$target
    corpus=$work/$target
    crashes=$corpus/crashes
    mkdir -p "$corpus" "$crashes"
    log=$corpus/last_run.log
    inputs=("$corpus")
    [[ -d $seeds ]] && inputs+=("$seeds")
    if [[ ! -x $binary ]]; then
        summary+=("$target: not built")
        failed=1
        continue
    fi
    # Hangs count as crashes; the sanitizers stop at the first fault. Only
    # crash files of this run count (the stamp is older than they are).
    stamp=$corpus/.run_started
    touch "$stamp"
    "$binary" -max_total_time="$seconds" -timeout=10 -print_final_stats=1 \
        -artifact_prefix="$crashes/" "${inputs[@]}" >"$log" 2>&1
    status=$?
    coverage=$(grep -Eo 'cov: [0-9]+ ft: [0-9]+ corp: [0-9]+' "$log" | tail -1)
    found=$(find "$crashes" -type f -newer "$stamp" | wc -l)
    if ((status != 0 || found > 0)); then
        failed=1
        summary+=("$target: ${coverage:-no coverage} -- FAILED (status $status, $found crash files in $crashes; log $log)")
        grep -E 'ERROR|SUMMARY|deadly|Test unit written' "$log" | head -5 >&2
    else
        summary+=("$target: ${coverage:-no coverage}")
    fi
done
printf '%s\n' "${summary[@]}"
exit $failed
