#!/usr/bin/env bash
# Set-up, build and run for a Debian machine.
#   ./dev.sh game   installs what is missing, builds the game and runs it in a
#                   sample data folder (build-release/data)
#   ./dev.sh test   installs what is missing, builds everything with clang,
#                   AddressSanitizer and UndefinedBehaviorSanitizer and runs all
#                   tests (build-test/); then runs the threaded tests under
#                   ThreadSanitizer (build-tsan/) and every fuzz target (built
#                   in build-test/) over its seeds for a few seconds
#   ./dev.sh preflight  builds the requirements checker and runs it beside its
#                   setup library and sample Setup.ini (build-release/preflight)
set -euo pipefail
cd "$(dirname "$0")"

PACKAGES=(build-essential cmake ninja-build ccache pkg-config clang
          libsdl2-dev libepoxy-dev libegl-dev libgl-dev libgl1-mesa-dri libegl-mesa0
          libstb-dev zlib1g-dev libgtest-dev libgmock-dev libbenchmark-dev
          libgtk-3-dev xvfb xauth x11-utils libopenal-dev libavformat-dev libavcodec-dev libswscale-dev
          libswresample-dev sox ffmpeg libbullet-dev)

install_missing() {
    local missing=()
    for p in "${PACKAGES[@]}"; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
    done
    if ((${#missing[@]})); then
        echo "Installing: ${missing[*]}"
        local sudo=""
        [[ $(id -u) -ne 0 ]] && sudo="sudo"
        $sudo apt-get update -qq
        DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${missing[@]}"
    fi
}

jobs=$(nproc)

# Every step of a command is timed; the wall times are printed when the
# command ends (also when a step fails), one line a step.
step_times=()
step_name=""
step_start=""
end_step() {
    [[ -n $step_name ]] || return 0
    step_times+=("$(awk -v a="$step_start" -v b="$EPOCHREALTIME" -v n="$step_name$1" \
        'BEGIN { printf "step: %7.1f s  %s", b - a, n }')")
    step_name=""
}
print_step_times() {
    end_step " (failed)"
    ((${#step_times[@]} == 0)) || printf '%s\n' "${step_times[@]}"
}
trap print_step_times EXIT
# step <name> <command>...: runs the command as one timed step.
step() {
    step_name=$1
    step_start=$EPOCHREALTIME
    shift
    "$@"
    end_step ""
}

# configure_clang <build folder> <cmake options>...: configures a build
# folder for clang; one that another compiler made is configured afresh.
configure_clang() {
    local folder=$1
    shift
    if [[ -f $folder/CMakeCache.txt ]] && ! grep -Eq '^CMAKE_CXX_COMPILER:[A-Z]+=(.*/)?clang\+\+$' "$folder/CMakeCache.txt"; then
        rm "$folder/CMakeCache.txt"
    fi
    cmake -S . -B "$folder" -G Ninja -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ "$@"
}

case "${1:-}" in
game)
    install_missing
    cmake -S . -B build-release -G Ninja -DCMAKE_BUILD_TYPE=Release -DGAME_BUILD_TESTS=OFF
    cmake --build build-release -j "$jobs"
    shift
    # The game starts in its data folder: a sample one with the front end and one level.
    ./build-release/tools/make_sample_data build-release/data > /dev/null
    cd build-release/data
    exec ../game/game "$@"
    ;;
test)
    step packages install_missing
    # One clang build serves the tests and the fuzz targets: its libraries
    # carry libFuzzer's coverage besides the sanitizers. The sanitizer builds
    # compile their sources eight to a unit (a unity build): the headers are
    # read and their inline code instrumented once per eight files, which
    # takes about half the compile time.
    unity=(-DCMAKE_UNITY_BUILD=ON -DCMAKE_UNITY_BUILD_BATCH_SIZE=8)
    step "configure build-test" configure_clang build-test -DCMAKE_BUILD_TYPE=RelWithDebInfo -DGAME_SANITIZE=ON \
        -DGAME_BUILD_FUZZ=ON -DGAME_BUILD_BENCH=ON "${unity[@]}"
    step "build build-test" cmake --build build-test -j "$jobs"
    # Each test program runs headless and silent by itself, and each program
    # of a sanitizer build carries the sanitizers' options and suppressions
    # (cmake/sanitizer_defaults.cpp.in): nothing to set here.
    step "tests build-test" ctest --test-dir build-test -j "$jobs" --output-on-failure

    # The tests of the code that runs on several threads (streams and their
    # workers, the disk queue, the memory manager's thread caches, level
    # loading: the program threaded_tests), once more under ThreadSanitizer.
    step "configure build-tsan" configure_clang build-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DGAME_SANITIZE_THREAD=ON "${unity[@]}"
    step "build build-tsan" cmake --build build-tsan -j "$jobs" --target threaded_tests
    step "tests build-tsan" ctest --test-dir build-tsan -j "$jobs" --output-on-failure

    # Fuzz smoke run: every reader of outside data over its seeds and a few
    # seconds more, so that none lands that crashes on its own seeds.
    work=$(mktemp -d)
    step "fuzz run" tools/fuzz.sh -b build-test -w "$work" -j "$jobs" 3
    rm -rf "$work"
    ;;
preflight)
    install_missing
    cmake -S . -B build-release -G Ninja -DCMAKE_BUILD_TYPE=Release -DGAME_BUILD_TESTS=OFF
    cmake --build build-release -j "$jobs" --target Preflight
    shift
    cd build-release/preflight
    exec ./Preflight "$@"
    ;;
*)
    echo "usage: $0 game|test|preflight" >&2
    exit 2
    ;;
esac
