#!/bin/bash
# Frame cost per character: the sample mission with 0, 100 and 300 added
# soldiers, run in turn several times over (0, 100, 300, 0, 100, 300, ...)
# so that a change in the machine's load falls on every count alike, each run
# pinned to the given cores. Each count runs twice in a row: once as a player
# runs it (no debug channel, no section timers) for the main thread's
# processor time per frame (the median frame of a run) and the wall-clock
# time, then once with the section timers for the split of the main thread's
# processor time into sections (the characters' own updates, animation and
# skinning, physics, rendering, the rest; means per frame) with the time the
# drawing waited for the graphics driver's threads (see
# game/world/frame_cost.h), and that run's own main-thread time (timed_ms: the
# difference from main_cpu_ms is what the timers themselves cost). For every
# count it prints the median over the runs of each figure.
# Then what one added soldier costs: the difference between the last and the
# first count, per soldier, in microseconds.
#
#   bench/frame_cost.sh [-b <build folder>] [-c <cores>] [-r <runs>] [-n "<counts>"]
#                       [-f <first>-<last>] [-k <data folder>] [-t <threads>]
#
#   -b  the build with game/game and tools/make_sample_data (build-release)
#   -c  the cores for taskset (4-7)
#   -r  runs of each count (3)
#   -n  the numbers of added soldiers ("0 100 300")
#   -f  the frames measured (100-400; the game stops after the last)
#   -k  keep the sample data in this folder (made once per count) instead of a
#       temporary one
#   -t  threads of the software OpenGL driver's rasteriser (LP_NUM_THREADS); on
#       a single core the driver rasterises on the main thread unless this is
#       set (e.g. -c 7 -t 2 keeps the main thread's figure to its own work)
set -euo pipefail

build=build-release
cores=4-7
runs=3
counts="0 100 300"
frames=100-400
keep=""
while getopts "b:c:r:n:f:k:t:" opt; do
    case $opt in
        b) build=$OPTARG ;;
        c) cores=$OPTARG ;;
        r) runs=$OPTARG ;;
        n) counts=$OPTARG ;;
        f) frames=$OPTARG ;;
        k) keep=$OPTARG ;;
        t) export LP_NUM_THREADS=$OPTARG ;;
        *) sed -n '2,29p' "$0"; exit 2 ;;
    esac
done
game=$(realpath "$build/game/game")
maker=$(realpath "$build/tools/make_sample_data")
last=${frames#*-}
if [ -n "$keep" ]; then
    data=$(realpath -m "$keep")
    mkdir -p "$data"
else
    data=$(mktemp -d)
    trap 'rm -rf "$data"' EXIT
fi
results=$(mktemp)
trap 'rm -f "$results"; [ -n "$keep" ] || rm -rf "$data"' EXIT

for n in $counts; do
    if [ ! -d "$data/$n/lev_1_m1" ]; then
        "$maker" "$data/$n" --mission-seconds 600 --extra-characters "$n" >/dev/null
    fi
done

# One run of count $1 with GAME_FRAME_COST_SECTIONS=$2; prints the frame_cost
# and frame_cost_sections lines.
run_game() {
    local runtime out
    runtime=$(mktemp -d)
    out=$(cd "$data/$1" && XDG_RUNTIME_DIR=$runtime SDL_VIDEODRIVER=${SDL_VIDEODRIVER:-offscreen} \
        ALSOFT_DRIVERS=${ALSOFT_DRIVERS:-null} GAME_QUIT_AFTER_FRAMES=$last GAME_FRAME_COST=$frames \
        GAME_FRAME_COST_SECTIONS=$2 taskset -c "$cores" "$game" lev_1_m1 2>&1 >/dev/null | grep -a '^frame_cost' || true)
    rm -rf "$runtime"
    echo "$out"
}

for ((r = 1; r <= runs; ++r)); do
    for n in $counts; do
        # The totals from a run without the section timers (the game's own
        # cost), the split from one with them right after.
        # frame_cost frames <n> wall_ms <mean> <median> ... main_cpu_ms <mean> <median> ...
        # frame_cost_sections ai_ms <v> anim_ms <v> physics_ms <v> render_ms <v> other_ms <v> wait_ms <v>
        { run_game "$n" 0; run_game "$n" 1 | sed 's/^frame_cost /frame_cost_timed /'; } | awk -v n="$n" '
            $1 == "frame_cost" { wall = $6; main = $16 }
            $1 == "frame_cost_timed" { timed = $16 }
            $1 == "frame_cost_sections" { ai = $3; anim = $5; phys = $7; rend = $9; other = $11; wait = $13 }
            END { if (main != "" && timed != "") print n, main, wall, timed, ai, anim, phys, rend, other, wait }' >>"$results"
        echo "run $r, $n soldiers: $(tail -n 1 "$results" | cut -d' ' -f2-)" >&2
    done
done

awk -v counts="$counts" '
    function median(list, k,    a, m, i, j, t) {
        m = split(list, a, " ")
        for (i = 1; i <= m; ++i)
            for (j = i + 1; j <= m; ++j)
                if (a[j] + 0 < a[i] + 0) { t = a[i]; a[i] = a[j]; a[j] = t }
        return m % 2 ? a[(m + 1) / 2] : (a[m / 2] + a[m / 2 + 1]) / 2
    }
    { for (k = 2; k <= 10; ++k) v[$1, k] = v[$1, k] " " $k }
    END {
        split("main_cpu_ms wall_ms timed_ms ai_ms anim_ms physics_ms render_ms other_ms wait_ms", name, " ")
        c = split(counts, n, " ")
        printf "%-9s", "soldiers"
        for (k = 1; k <= 9; ++k) printf " %11s", name[k]
        printf "\n"
        for (i = 1; i <= c; ++i) {
            printf "%-9s", n[i]
            for (k = 2; k <= 10; ++k) { m[i, k] = median(v[n[i], k]); printf " %11.3f", m[i, k] }
            printf "\n"
        }
        if (c > 1 && n[c] != n[1]) {
            printf "%-9s", "1 (us)"
            for (k = 2; k <= 10; ++k) printf " %11.2f", (m[c, k] - m[1, k]) * 1000 / (n[c] - n[1])
            printf "\n"
        }
    }' "$results"
