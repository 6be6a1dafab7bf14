#!/usr/bin/env bash
# Runs the fuzz targets of a fuzzing build (see README, "Tools for developers").
#
#   tools/fuzz.sh [-b build dir] [-w work dir] [-j jobs] <seconds> [target...]
#
# Each target first runs over its seeds (fuzz/corpus/<target>/), then fuzzes
# for the given seconds; without targets, every target of the build runs.
# Up to <jobs> targets run at once (default 1), each on one core. New inputs
# go to the work folder (<work>/<target>/, kept between runs so that long runs
# build on each other), crashes to <work>/<target>/crashes/. The seeds in the
# repository are only read. At the end one line per target gives its coverage
# and the crashes found; the exit status is 1 when a target crashed or could
# not run.
#
# The CI runs `tools/fuzz.sh -w <fresh folder> -j <cores> 3` as a smoke test:
# a reader that crashes on its own seeds never lands. Long runs are for
# developers, e.g. `tools/fuzz.sh 600` for ten minutes per target.
set -uo pipefail
cd "$(dirname "$0")/.."

build=build-test
work=""
jobs=1
usage="usage: $0 [-b build dir] [-w work dir] [-j jobs] <seconds> [target...]"
while getopts "b:w:j:" option; do
    case "$option" in
    b) build=$OPTARG ;;
    w) work=$OPTARG ;;
    j) jobs=$OPTARG ;;
    *) echo "$usage" >&2; exit 2 ;;
    esac
done
shift $((OPTIND - 1))
if [[ $# -lt 1 || ! $1 =~ ^[0-9]+$ || ! $jobs =~ ^[1-9][0-9]*$ ]]; then
    echo "$usage" >&2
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

# run_target <target>: one target's run; its summary line goes to
# <work>/<target>/summary, and the exit status says whether it failed.
run_target() {
    local target=$1
    local binary=$build/fuzz/$target seeds=fuzz/corpus/$target corpus=$work/$1
    local crashes=$corpus/crashes log=$corpus/last_run.log summary=$corpus/summary
    mkdir -p "$corpus" "$crashes"
    local inputs=("$corpus")
    [[ -d $seeds ]] && inputs+=("$seeds")
    if [[ ! -x $binary ]]; then
        echo "$target: not built" >"$summary"
        return 1
    fi
    # Hangs count as crashes; the sanitizers stop at the first fault. Only
    # crash files of this run count (the stamp is older than they are).
    local stamp=$corpus/.run_started status=0
    touch "$stamp"
    "$binary" -max_total_time="$seconds" -timeout=10 -print_final_stats=1 \
        -artifact_prefix="$crashes/" "${inputs[@]}" >"$log" 2>&1 || status=$?
    local coverage found
    coverage=$(grep -Eo 'cov: [0-9]+ ft: [0-9]+ corp: [0-9]+' "$log" | tail -1)
    found=$(find "$crashes" -type f -newer "$stamp" | wc -l)
    if ((status != 0 || found > 0)); then
        echo "$target: ${coverage:-no coverage} -- FAILED (status $status, $found crash files in $crashes; log $log)" \
            >"$summary"
        grep -E 'ERROR|SUMMARY|deadly|Test unit written' "$log" | head -5 >&2
        return 1
    fi
    echo "$target: ${coverage:-no coverage}" >"$summary"
}

failed=0
running=0
for target in "${targets[@]}"; do
    if ((running >= jobs)); then
        wait -n || failed=1
        ((running--))
    fi
    run_target "$target" &
    ((running++))
done
while ((running > 0)); do
    wait -n || failed=1
    ((running--))
done
for target in "${targets[@]}"; do
    cat "$work/$target/summary"
done
exit $failed
