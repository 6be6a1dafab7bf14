#!/usr/bin/env bash
# Times the README's test command as a small CI machine would run it (see
# README, "Tools for developers"):
#
#   tools/ci_time.sh [-c cpus] [-k] [commit]
#
# Clones the repository at the commit (default: HEAD) into a fresh folder,
# gives it an empty compiler cache and runs `./dev.sh test` there pinned to
# the given cores (default 0,1: two cores). Prints the wall time of each step
# of the command (packages, each configure and build, each test run, the fuzz
# run) and of the whole. The full output goes to a log in the clone's folder,
# which is removed afterwards unless -k is given or the command failed.
set -euo pipefail

cpus=0,1
keep=0
while getopts "c:k" option; do
    case "$option" in
    c) cpus=$OPTARG ;;
    k) keep=1 ;;
    *) echo "usage: $0 [-c cpus] [-k] [commit]" >&2; exit 2 ;;
    esac
done
shift $((OPTIND - 1))
repo=$(git -C "$(dirname "$0")" rev-parse --show-toplevel)
commit=$(git -C "$repo" rev-parse --verify "${1:-HEAD}^{commit}")

folder=$(mktemp -d "${TMPDIR:-/tmp}/ci_time.XXXXXX")
log=$folder/dev_test.log
git clone --quiet --no-checkout "$repo" "$folder/src"
git -C "$folder/src" checkout --quiet --detach "$commit"
mkdir "$folder/ccache"

echo "Commit $(git -C "$repo" log -1 --format='%h %s' "$commit")"
echo "Cores $cpus ($(taskset -c "$cpus" nproc) for the command), empty compiler cache; log: $log"
start=$EPOCHREALTIME
status=0
(cd "$folder/src" && CCACHE_DIR=$folder/ccache taskset -c "$cpus" ./dev.sh test) >"$log" 2>&1 || status=$?
end=$EPOCHREALTIME

grep '^step: ' "$log" || true
awk -v a="$start" -v b="$end" 'BEGIN { t = b - a; printf "total: %7.1f s  (%d min %02d s)\n", t, t / 60, t % 60 }'
ccache_stats=$(CCACHE_DIR=$folder/ccache ccache --print-stats 2>/dev/null |
    awk -F'\t' '$1 == "direct_cache_hit" || $1 == "preprocessed_cache_hit" { hits += $2 }
                $1 == "cache_miss" { misses = $2 } END { print hits + 0 " hits, " misses + 0 " misses" }')
echo "compiler cache: $ccache_stats"
if ((status != 0)); then
    echo "./dev.sh test FAILED (status $status); its last lines:" >&2
    grep -v '^step: ' "$log" | tail -40 >&2
    echo "The clone and its log stay in $folder" >&2
    exit "$status"
fi
if ((keep)); then
    echo "The clone and its log stay in $folder"
else
    rm -rf "$folder"
fi
