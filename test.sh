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
    local name=$1 began status=0
    shift
    began=$(date +%s)
    "$@" || status=$?
    # A failed step is listed with its time too.
    local outcome=""
    if ((status)); then outcome=" (failed)"; fi
    steps+=("$name $(( $(date +%s) - began )) s$outcome")
    return "$status"
}
report() {
    local status=$?
    if [ -n "$ran_ctest" ]; then
        /usr/bin/python3 tools/checks/test_times.py build/ci || true
    fi
    if [ ${#steps[@]} -gt 0 ]; then
        echo "test.sh: steps: $(IFS=,; echo "${steps[*]}" | sed 's/,/, /g')"
    fi
    # The budget: 45 minutes on 2 cores, 15 on 8 or more, in between as the cores divide the work.
    local elapsed=$(( $(date +%s) - start )) cores budget verdict
    cores=$(nproc)
    budget=$(( cores <= 2 ? 2700 : 5400 / cores ))
    if (( budget < 900 )); then budget=900; fi
    verdict=within
    if (( elapsed > budget )); then verdict=over; fi
    echo "test.sh: finished in $elapsed s on $cores cores (status $status; budget $budget s: $verdict)"
    exit "$status"
}
trap report EXIT
cores=$(nproc)
# The ci preset compiles with clang 19 (its sanitized test sources in half the time GCC 12 takes),
# and the sanitizers' reports name their lines through llvm-19's symbolizer; the game itself,
# which run.sh builds, keeps GCC 12.
step setup tools/setup.sh --also clang-19 libclang-rt-19-dev llvm-19
step configure-ci cmake --preset ci
# As many compilers as cores: two to a core take longer than one after the other, and on 2 cores
# ninja's default of four made a sanitized library build (drav_runtime and drav_server) 10 %
# slower (235 s against 214). One build after the other for the same reason: side by side, the
# two builds' six compilers on 2 cores took 37.7 minutes against 27.3 (on 8 cores they gained 6 s).
step build-ci cmake --build --preset ci -j "$cores"
step configure-release cmake --preset release
step build-release-game cmake --build --preset release --target game drav_headless_match -j "$cores"
# Every test takes one of the machine's cores from the resource file, but those that wait on the
# clock or the network take none (cmake/DravBuild.cmake, DRAV_TEST_CORE): ctest may run half as
# many again (at least two) beside the ones that compute. A display row or a real-clock game
# also takes a "lan_quiet" and a LAN match two (DRAV_QUIET_TEST_CORE): there is one for each core,
# at least two, so that a match runs on a 1-core machine too.
waiting=$(( cores / 2 > 2 ? cores / 2 : 2 ))
mkdir -p "$root/build/ci"
slots=$(( cores > 2 ? cores : 2 ))
printf '{"version": {"major": 1, "minor": 0}, "local": [{"cores": [{"id": "0", "slots": %d}], "lan_quiet": [{"id": "0", "slots": %d}]}]}\n' \
    "$slots" "$slots" > "$root/build/ci/ctest-cores.json"
# A fresh build directory has no record of earlier runs, and ctest would start the tests in the
# order they are declared, the longest display rows last: it is given the times kept with the
# sources (tests/test_costs.txt) so that it starts the longest first.
/usr/bin/python3 tools/checks/test_costs.py seed build/ci tests/test_costs.txt
ran_ctest=1
step ctest ctest --preset ci -j "$(( cores + waiting ))" --resource-spec-file "$root/build/ci/ctest-cores.json" "$@"
