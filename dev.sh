#!/usr/bin/env bash
# Set-up, build and run for a Debian machine.
#   ./dev.sh game   installs what is missing, builds the game and runs it in a
#                   sample data folder (build-release/data)
#   ./dev.sh test   installs what is missing, builds everything with
#                   AddressSanitizer and UndefinedBehaviorSanitizer, runs all tests
set -euo pipefail
cd "$(dirname "$0")"

PACKAGES=(build-essential cmake ninja-build ccache pkg-config clang
          libsdl2-dev libepoxy-dev libegl-dev libgl-dev libgl1-mesa-dri libegl-mesa0
          libstb-dev zlib1g-dev libgtest-dev libgmock-dev libbenchmark-dev
          libopenal-dev sox)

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
    export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0
    export LSAN_OPTIONS="suppressions=$PWD/tests/lsan.supp:print_suppressions=0"
    export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
    cd build-test && ctest -j "$jobs" --output-on-failure
    ;;
*)
    echo "usage: $0 game|test" >&2
    exit 2
    ;;
esac
