#!/usr/bin/env bash
# Sets up the machine, builds the ci preset (sanitizers, -Werror) and the release preset's game
# (the package ./run.sh starts, which the release rows of the suite play) with its
# drav_headless_match (the runner of the long headless match rows), then runs every test.
# Arguments go to ctest, e.g. ./test.sh -L unit or ./test.sh -R Json.
# Ends with the time of each step, the suite's time per label and its slowest tests, so that a
# step that grows shows in the log of every run.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
cd "$root"
start=$(date +%s)
steps=()
ran_ctest=
step() {
    local name=$1 began
    shift
    began=$(date +%s)
    "$@"
    steps+=("$name $(( $(date +%s) - began )) s")
}
report() {
    local status=$?
    if [ -n "$ran_ctest" ]; then
        /usr/bin/python3 tools/checks/test_times.py build/ci || true
    fi
    if [ ${#steps[@]} -gt 0 ]; then
        echo "test.sh: steps: $(IFS=,; echo "${steps[*]}" | sed 's/,/, /g')"
    fi
    echo "test.sh: finished in $(( $(date +%s) - start )) s on $(nproc) cores (status $status)"
    exit "$status"
}
trap report EXIT
# The release game builds beside the ci preset, two jobs at a time: the ci build keeps the cores
# busy to its end, while the release build alone left most of them idle for its last half minute
# (its largest library's batches, then the link). If the ci build is done first (a warm ccache,
# a change to the game only), the two-job build is interrupted (ninja keeps what it finished) and
# goes on with every job. The generated music is rendered by whichever build comes to it first;
# the other waits for it and copies it (tools/audio/generate.py).
release_targets=(--target game drav_headless_match)
build_both() {
    local release_log="$root/build/release-game-build.log" ci_status=0 release_status=0
    mkdir -p "$root/build"
    echo "test.sh: the release game builds beside the ci preset (its log: $release_log)"
    # A process group of its own, so that an interruption reaches ninja and its compilers.
    (exec setsid -w cmake --build --preset release "${release_targets[@]}" -j 2) \
        > "$release_log" 2>&1 &
    local release=$!
    cmake --build --preset ci || ci_status=$?
    if kill -0 "$release" 2> /dev/null; then
        echo "test.sh: the ci preset is built; the release game goes on with every job"
        kill -INT -- "-$release" 2> /dev/null || true
        wait "$release" || true
        cmake --build --preset release "${release_targets[@]}" >> "$release_log" 2>&1 ||
            release_status=$?
    else
        wait "$release" || release_status=$?
    fi
    if [ "$release_status" -ne 0 ]; then
        tail -n 60 "$release_log"
        echo "test.sh: the release game's build failed (status $release_status; its log: $release_log)"
    else
        echo "test.sh: the release game is built"
    fi
    [ "$ci_status" -eq 0 ] && [ "$release_status" -eq 0 ]
}
step setup tools/setup.sh
step configure-ci cmake --preset ci
step configure-release cmake --preset release
step build-ci-and-release-game build_both
# Every test takes one of the machine's cores from the resource file, but those that wait on the
# clock or the network take none (cmake/DravBuild.cmake, DRAV_TEST_CORE): ctest may run half as
# many again (at least two) beside the ones that compute.
cores=$(nproc)
waiting=$(( cores / 2 > 2 ? cores / 2 : 2 ))
mkdir -p "$root/build/ci"
printf '{"version": {"major": 1, "minor": 0}, "local": [{"cores": [{"id": "0", "slots": %d}]}]}\n' \
    "$cores" > "$root/build/ci/ctest-cores.json"
ran_ctest=1
step ctest ctest --preset ci -j "$(( cores + waiting ))" --resource-spec-file "$root/build/ci/ctest-cores.json" "$@"
