#!/usr/bin/env bash
# Set-up, build and run for a Debian machine.
#   ./dev.sh game   installs what is missing, builds the game and runs it in a
#                   sample data folder (build-release/data)
#   ./dev.sh test   installs what is missing, builds everything with
#                   AddressSanitizer and UndefinedBehaviorSanitizer and runs all
#                   tests; then runs the threaded tests under ThreadSanitizer
#                   (build-tsan/) and every fuzz target over its seeds for a few
#                   seconds (build-fuzz/, clang)
#   ./dev.sh preflight  builds the requirements checker and runs it beside its
#                   setup library and sample Setup.ini (build-release/preflight)
set -euo pipefail
cd "$(dirname "$0")"

PACKAGES=(build-essential cmake ninja-build ccache pkg-config clang
          libsdl2-dev libepoxy-dev libegl-dev libgl-dev libgl1-mesa-dri libegl-mesa0
          libstb-dev zlib1g-dev libgtest-dev libgmock-dev libbenchmark-dev
          libgtk-3-dev xvfb xauth libopenal-dev libavformat-dev libavcodec-dev libswscale-dev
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
# The test suites that ./dev.sh test runs under ThreadSanitizer as well.
THREADED_TESTS='(^|/)(StreamTest|StreamLayoutTest|FileStreamTest|DiskQueueTest|MemoryTest|MemoryThreadCacheTest|WinEventTest|WinCriticalSectionTest|BigTest|BigChoiceTest|BigCutTest|LevelTest|SampleDataTest)\.'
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
    install_missing
    cmake -S . -B build-test -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DGAME_SANITIZE=ON -DGAME_BUILD_BENCH=ON
    cmake --build build-test -j "$jobs"
    export SDL_VIDEODRIVER=offscreen ALSOFT_DRIVERS=null
    export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0:detect_stack_use_after_return=1
    export LSAN_OPTIONS="suppressions=$PWD/tests/lsan.supp:print_suppressions=0"
    export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
    ctest --test-dir build-test -j "$jobs" --output-on-failure

    # The tests of the code that runs on several threads (streams and their
    # workers, the disk queue, the memory manager's thread caches, level
    # loading), once more under ThreadSanitizer.
    cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DGAME_SANITIZE_THREAD=ON
    cmake --build build-tsan -j "$jobs" --target engine_tests game_tests
    TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:suppressions=$PWD/tests/tsan.supp" \
        ctest --test-dir build-tsan -j "$jobs" --output-on-failure -R "$THREADED_TESTS"

    # Fuzz smoke run: every reader of outside data over its seeds and a few
    # seconds more, so that none lands that crashes on its own seeds.
    CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DGAME_BUILD_FUZZ=ON -DGAME_BUILD_TESTS=OFF
    cmake --build build-fuzz -j "$jobs" --target fuzz_targets
    work=$(mktemp -d)
    tools/fuzz.sh -w "$work" 3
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
