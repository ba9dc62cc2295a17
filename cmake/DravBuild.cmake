# Build conventions shared by every Dravmark target.
#
# Every library, executable and test goes through drav_add_library, drav_add_executable or
# drav_add_test, which link drav_build_settings: C++23 without extensions, no floating-point
# contraction (the simulation must agree bit for bit across machines), strict warnings, fmt.

include_guard(GLOBAL)

option(DRAV_WERROR "Treat warnings in project code as errors" OFF)
option(DRAV_FUZZ "Link fuzz targets with libFuzzer (clang only)" OFF)
set(DRAV_PYTHON "/usr/bin/python3" CACHE FILEPATH "Debian's Python interpreter for test oracles")
set(DRAV_PACKAGE_DIR "${CMAKE_BINARY_DIR}/package" CACHE INTERNAL "Assembled package folder")

# ccache in its depend mode: a miss is the compile alone, and ccache learns the headers a source
# read from the dependency file the compiler writes for ninja anyway (-MD). By default a miss first
# runs the preprocessor over the source and hashes its output: ccache's own share of a compile on
# an empty cache, as a fresh clone has, was 0.66 CPU-seconds on average against 0.16 in depend
# mode (17 sources of the ci preset). A hit needs the same paths and headers, as a rebuild of the
# same tree has. The sources use precompiled headers (_drav_pch below), which ccache
# caches only when told that the header's macros and time stamps may be left out of the hash.
find_program(DRAV_CCACHE ccache)
find_program(DRAV_ENV env)
if(DRAV_CCACHE AND DRAV_ENV)
    set(_drav_ccache_env CCACHE_DEPEND=1 CCACHE_SLOPPINESS=pch_defines,time_macros)
    set(CMAKE_CXX_COMPILER_LAUNCHER "${DRAV_ENV}" ${_drav_ccache_env} "${DRAV_CCACHE}")
    set(CMAKE_C_COMPILER_LAUNCHER "${DRAV_ENV}" ${_drav_ccache_env} "${DRAV_CCACHE}")
endif()

set(CMAKE_CXX_STANDARD 23)
set(CMAKE_CXX_STANDARD_REQUIRED ON)
set(CMAKE_CXX_EXTENSIONS OFF)
set(CMAKE_POSITION_INDEPENDENT_CODE ON)

# Flags that would let the compiler change floating-point results are refused outright.
set(_drav_forbidden_flags -ffast-math -Ofast -funsafe-math-optimizations -ffinite-math-only -march=native)
string(TOUPPER "${CMAKE_BUILD_TYPE}" _drav_build_type)
set(_drav_flag_sources CMAKE_CXX_FLAGS CMAKE_C_FLAGS CMAKE_CXX_FLAGS_${_drav_build_type}
    CMAKE_C_FLAGS_${_drav_build_type})
foreach(_var IN LISTS _drav_flag_sources)
    foreach(_flag IN LISTS _drav_forbidden_flags)
        string(FIND " ${${_var}} " " ${_flag} " _at)
        if(NOT _at EQUAL -1)
            message(FATAL_ERROR "${_var} contains ${_flag}, which breaks deterministic floating point")
        endif()
    endforeach()
endforeach()

find_package(fmt REQUIRED)

add_library(drav_build_settings INTERFACE)
target_compile_features(drav_build_settings INTERFACE cxx_std_23)
target_compile_options(drav_build_settings INTERFACE
    -ffp-contract=off
    -Wall -Wextra -Wpedantic -Wfloat-conversion
    $<$<BOOL:${DRAV_WERROR}>:-Werror>)
target_link_libraries(drav_build_settings INTERFACE fmt::fmt)
# GCC 12 at -O2 warns "may be used uninitialized" on the storage of std::optional and std::expected
# values it has inlined (the engaged flag guards every read; the warning looks through it). The
# release build printed fourteen of them and no real one; the ci build (-O1, -Werror) keeps the
# warning, where it does not misfire.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
    target_compile_options(drav_build_settings INTERFACE
        $<$<NOT:$<BOOL:${DRAV_WERROR}>>:-Wno-maybe-uninitialized>)
endif()

# libstdc++ 12's std::stable_sort takes its scratch space through its own get_temporary_buffer,
# which C++23 deprecates, and clang reports that deprecation at every stable_sort of the project
# (libstdc++ 13 no longer calls it). The GCC build of the game still reports the project's own
# uses of deprecated declarations.
if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    target_compile_options(drav_build_settings INTERFACE -Wno-deprecated-declarations)
endif()

# GCC collects its garbage whenever its heap has grown past a threshold (128 MB on any machine with
# 1 GB or more): a test batch or a large library source crosses it many times, and the collections
# took about a tenth of a large batch's compile time. A 512 MB threshold collects rarely, for a
# few hundred MB more peak memory in the largest batches; the output is unchanged.
set(DRAV_GCC_GC_HEAPSIZE_KB 524288 CACHE STRING
    "GCC heap in KB before its first garbage collection (empty: GCC's default)")
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND DRAV_GCC_GC_HEAPSIZE_KB)
    target_compile_options(drav_build_settings INTERFACE
        --param=ggc-min-expand=100 --param=ggc-min-heapsize=${DRAV_GCC_GC_HEAPSIZE_KB})
endif()

# drav_unity_batches(TARGET SIZE): compile the target's sources in batches of at most SIZE (a unity
# build). The sources of a batch share one translation unit: names in a file's anonymous namespace
# must be its own within the target. Sources added later with target_sources join the batches too.
# The batches of a target are made equal: once the directory is read, the sources that share
# batches are counted and split into as few batches of at most SIZE as hold them (70 sources and
# SIZE 30: three of 24, not 30, 30 and a tail of 10 that parses every header again for few files).
function(drav_unity_batches target size)
    if(size GREATER 1)
        set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_MODE BATCH
            UNITY_BUILD_BATCH_SIZE ${size})
        # A deferred call reads its variables when it runs: the values go in as text now.
        cmake_language(EVAL CODE
            "cmake_language(DEFER CALL _drav_balance_unity_batches [[${target}]] [[${size}]])")
    endif()
endfunction()

function(_drav_balance_unity_batches target size)
    get_target_property(_sources ${target} SOURCES)
    set(_count 0)
    foreach(_source IN LISTS _sources)
        if(_source MATCHES "\\.(cpp|cc|cxx|c)$")
            # CMake compiles a source on its own when one of these properties is set on it.
            set(_alone FALSE)
            foreach(_property SKIP_UNITY_BUILD_INCLUSION HEADER_FILE_ONLY COMPILE_OPTIONS
                    COMPILE_DEFINITIONS COMPILE_FLAGS INCLUDE_DIRECTORIES)
                get_source_file_property(_value "${_source}" ${_property})
                if(_value)
                    set(_alone TRUE)
                endif()
            endforeach()
            if(NOT _alone)
                math(EXPR _count "${_count} + 1")
            endif()
        endif()
    endforeach()
    if(_count GREATER size)
        math(EXPR _batches "(${_count} + ${size} - 1) / ${size}")
        math(EXPR _size "(${_count} + ${_batches} - 1) / ${_batches}")
        set_target_properties(${target} PROPERTIES UNITY_BUILD_BATCH_SIZE ${_size})
    endif()
endfunction()

# drav_add_library(NAME [STATIC|INTERFACE] SOURCES ... [DEPENDS ...] [PRIVATE_DEPENDS ...]
#                  [NO_UNITY])
# Public headers live in include/ beside the calling CMakeLists.txt. The sources compile in batches
# of at most DRAV_LIBRARY_UNITY_BATCH (see drav_unity_batches): about half of a library source's
# compile time is its headers, which a batch parses once for all its sources, in both presets. A
# batch of 30 puts all but the four largest libraries into one batch and keeps those at two to four
# batches, each short enough not to leave the other cores of a small CI machine waiting at the end. A source that cannot share a batch
# carries SKIP_UNITY_BUILD_INCLUSION with its reason; NO_UNITY compiles a whole library file by
# file.
set(DRAV_LIBRARY_UNITY_BATCH 30 CACHE STRING
    "Most sources of a library compiled together in one batch (1: none)")
function(drav_add_library name)
    cmake_parse_arguments(ARG "INTERFACE;NO_UNITY" "" "SOURCES;DEPENDS;PRIVATE_DEPENDS" ${ARGN})
    if(ARG_INTERFACE)
        add_library(${name} INTERFACE)
        target_include_directories(${name} INTERFACE "${CMAKE_CURRENT_SOURCE_DIR}/include")
        target_link_libraries(${name} INTERFACE drav_build_settings ${ARG_DEPENDS})
        return()
    endif()
    # Sources may also arrive later through target_sources (fragments of one library).
    add_library(${name} STATIC ${ARG_SOURCES})
    if(EXISTS "${CMAKE_CURRENT_SOURCE_DIR}/include")
        target_include_directories(${name} PUBLIC "${CMAKE_CURRENT_SOURCE_DIR}/include")
    endif()
    target_link_libraries(${name} PUBLIC drav_build_settings ${ARG_DEPENDS} PRIVATE ${ARG_PRIVATE_DEPENDS})
    if(NOT ARG_NO_UNITY)
        drav_unity_batches(${name} ${DRAV_LIBRARY_UNITY_BATCH})
    endif()
    _drav_pch(${name} library)
endfunction()

# drav_add_executable(NAME SOURCES ... [DEPENDS ...] [OUTPUT_DIRECTORY dir])
function(drav_add_executable name)
    cmake_parse_arguments(ARG "" "OUTPUT_DIRECTORY" "SOURCES;DEPENDS" ${ARGN})
    add_executable(${name} ${ARG_SOURCES})
    target_link_libraries(${name} PRIVATE drav_build_settings ${ARG_DEPENDS})
    if(ARG_OUTPUT_DIRECTORY)
        set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${ARG_OUTPUT_DIRECTORY}")
    endif()
endfunction()

set(_drav_test_labels unit loopback display slow)

# Test and benchmark sources of the sanitizer build are compiled at -O0 instead of the build's
# -O1: a test file is large (GoogleTest's macros, fixtures, many product headers) and its compile
# is the largest share of the whole build, while the product code the tests drive stays in its
# libraries at -O1. -O1 costs a test batch about two thirds more than -Og, and -Og 18 % more than
# -O0 (a batch of ten game product test files: 47.6 CPU-seconds at -Og, 40.2 at -O0); the unit
# tests then run about 15 % longer, a quarter of what the compile saves. The sanitizers stay on
# everywhere.
set(DRAV_TEST_OPTIMIZATION "-O0" CACHE STRING
    "Optimization of test and benchmark sources in the Ci build (empty: the build's own)")
function(_drav_test_optimization target)
    if(DRAV_TEST_OPTIMIZATION)
        target_compile_options(${target} PRIVATE $<$<CONFIG:Ci>:${DRAV_TEST_OPTIMIZATION}>)
    endif()
endfunction()

# Two precompiled headers of the sanitizer build: the standard headers and fmt that most library
# sources include, reused by every library, and the same with GoogleTest, GoogleMock and a few
# more, reused by every GoogleTest target. Compiled one after the other, each without and with its
# header, 12 library batches took 167 CPU-seconds without and 150 with (the header 4.6 once), 12
# test batches 171 without and 154 with (7.5 once). The compiler takes a header only where the
# options it was made with hold (optimization, sanitizers, position-independent code: the host of
# each is a target of the kind that reuses it), and CMake asks it to warn otherwise
# (-Winvalid-pch), which -Werror makes an error: a target or source compiled with other options,
# as those at -O0 and -O2, sets DISABLE_PRECOMPILE_HEADERS or SKIP_PRECOMPILE_HEADERS. A source
# still includes what it uses: the header only saves the parse. Only in the sanitizer build: GCC 12
# crashed compiling a source at -O2 with the header, so the optimised builds parse as before.
option(DRAV_PCH "Libraries and GoogleTest targets reuse a precompiled header (Ci build)" ON)
set(_drav_pch_headers <fmt/format.h> <algorithm> <array> <atomic> <bit> <cmath> <cstddef> <cstdint>
    <cstdio> <cstdlib> <cstring> <expected> <functional> <limits> <map> <memory> <optional> <span>
    <string> <string_view> <utility> <variant> <vector>)
set(_drav_test_pch_headers ${_drav_pch_headers} <gmock/gmock.h> <gtest/gtest.h> <chrono> <deque>
    <filesystem> <fstream> <set> <sstream> <thread>)
set(_drav_pch_host_source "${CMAKE_CURRENT_LIST_DIR}/pch_host.cpp")
# The game's GoogleTest targets parse the same product headers again in every batch: a test of a
# match reaches about two hundred of them through drav_runtime/runtime.h alone (3.5 s of a batch's
# parse, drav_server/rendered/authority.h 5.9 s). The test header therefore comes in tiers, each
# the plain one with a set of project headers: a test target reuses the first tier whose libraries
# it links (directly or through their public links), so that every header of the tier is one its
# sources could include themselves, and a target that fits no tier reuses the plain header. Over
# a cold build at -j 4 the tiered targets' batches took 15 to 60 % less (the tiers' headers cost
# 7 to 18 s each, once); the other batches are unchanged.
set(_drav_sdk_pch_libraries drav_host_api drav_presentation drav_entry_abi)
set(_drav_sdk_pch_headers <drav_host_api/product_host.h> <drav_entry_abi/raw_product_host.h>
    <drav_presentation/store.h>)
set(_drav_runtime_pch_headers <drav_host_api/product_host.h> <drav_simulation/power_grid/match_state.h>
    <arena_data/tables.h> <drav_runtime/runtime.h>)
set(_drav_game_pch_headers <drav_game_product/game_application.h>
    <drav_game_product/frontend_component.h> <drav_game_product/presentation_relay.h>
    <drav_game_product/world_presentation/world_presentation.h> <drav_game_product/match_session.h>)
set(_drav_test_pch_tiers game_server server runtime sdk)
set(_drav_test_pch_game_server_libraries drav_game_product drav_server ${_drav_sdk_pch_libraries})
set(_drav_test_pch_game_server_headers ${_drav_sdk_pch_headers} ${_drav_runtime_pch_headers}
    <drav_server/rendered/authority.h> ${_drav_game_pch_headers})
set(_drav_test_pch_server_libraries drav_server ${_drav_sdk_pch_libraries})
set(_drav_test_pch_server_headers ${_drav_sdk_pch_headers} ${_drav_runtime_pch_headers}
    <drav_server/rendered/authority.h>)
set(_drav_test_pch_runtime_libraries drav_runtime)
set(_drav_test_pch_runtime_headers ${_drav_runtime_pch_headers})
set(_drav_test_pch_sdk_libraries ${_drav_sdk_pch_libraries})
set(_drav_test_pch_sdk_headers ${_drav_sdk_pch_headers})
# The libraries have no tiers: a library batch parses its product headers once for up to 30
# sources, and tiers of the runtime's and the server's headers saved the few batches that reach
# them about what the tiers' own compiles cost.
set(_drav_library_pch_tiers "")

# _drav_pch(TARGET library|test)
function(_drav_pch target kind)
    if(NOT DRAV_PCH OR NOT CMAKE_BUILD_TYPE STREQUAL "Ci")
        return()
    endif()
    get_property(_deferred GLOBAL PROPERTY DRAV_PCH_DEFERRED)
    if(NOT _deferred)
        set_property(GLOBAL PROPERTY DRAV_PCH_DEFERRED TRUE)
        # The tiers need the libraries they name, which later directories declare.
        cmake_language(DEFER DIRECTORY "${CMAKE_SOURCE_DIR}" CALL _drav_assign_pch)
    endif()
    set_property(GLOBAL APPEND PROPERTY DRAV_PCH_TARGETS "${target}|${kind}")
endfunction()

# _drav_pch_host(library|test TIER): the target that compiles a header (a static library for the
# libraries, GoogleMock's main for the tests, built with the options of the targets that reuse
# it); TIER empty for the plain header.
function(_drav_pch_host kind tier)
    if(tier)
        set(_host drav_${kind}_${tier}_pch)
    else()
        set(_host drav_${kind}_pch)
    endif()
    if(TARGET ${_host})
        return()
    endif()
    if(kind STREQUAL "test")
        add_executable(${_host} "${_drav_pch_host_source}")
        target_link_libraries(${_host} PRIVATE drav_build_settings drav_test_support
            GTest::gmock_main ${_drav_test_pch_${tier}_libraries})
        _drav_test_optimization(${_host})
        target_precompile_headers(${_host} PRIVATE ${_drav_test_pch_headers}
            ${_drav_test_pch_${tier}_headers})
    else()
        add_library(${_host} STATIC "${_drav_pch_host_source}")
        target_link_libraries(${_host} PRIVATE drav_build_settings
            ${_drav_library_pch_${tier}_libraries})
        target_precompile_headers(${_host} PRIVATE ${_drav_pch_headers}
            ${_drav_library_pch_${tier}_headers})
    endif()
endfunction()

# The targets whose headers a target's sources see: its own links and, through them, their public
# ones (a private link of a static library shows as $<LINK_ONLY:...> and brings no headers).
function(_drav_visible_links target out)
    get_target_property(_todo ${target} LINK_LIBRARIES)
    set(_seen "")
    while(_todo)
        list(POP_FRONT _todo _item)
        if(_item MATCHES "^\\$<" OR NOT TARGET "${_item}" OR _item IN_LIST _seen)
            continue()
        endif()
        list(APPEND _seen ${_item})
        get_target_property(_next ${_item} INTERFACE_LINK_LIBRARIES)
        if(_next)
            list(APPEND _todo ${_next})
        endif()
    endwhile()
    set(${out} ${_seen} PARENT_SCOPE)
endfunction()

function(_drav_assign_pch)
    get_property(_entries GLOBAL PROPERTY DRAV_PCH_TARGETS)
    foreach(_entry IN LISTS _entries)
        string(REPLACE "|" ";" _entry "${_entry}")
        list(GET _entry 0 _target)
        list(GET _entry 1 _kind)
        _drav_visible_links(${_target} _links)
        set(_chosen "")
        foreach(_tier IN LISTS _drav_${_kind}_pch_tiers)
            set(_fits TRUE)
            foreach(_library IN LISTS _drav_${_kind}_pch_${_tier}_libraries)
                if(NOT _library IN_LIST _links)
                    set(_fits FALSE)
                endif()
            endforeach()
            if(_fits)
                set(_chosen ${_tier})
                break()
            endif()
        endforeach()
        _drav_pch_host(${_kind} "${_chosen}")
        if(_chosen)
            target_precompile_headers(${_target} REUSE_FROM drav_${_kind}_${_chosen}_pch)
        else()
            target_precompile_headers(${_target} REUSE_FROM drav_${_kind}_pch)
        endif()
    endforeach()
endfunction()

# The compile settings of a GoogleTest target: the tests' optimization and the shared header.
function(_drav_gtest_target target)
    _drav_test_optimization(${target})
    _drav_pch(${target} test)
endfunction()

# Cores. test.sh runs ctest with more tests at once than the machine has cores and a resource
# file that names the machine's cores: every test takes one of them (DRAV_TEST_CORE), except a
# test declared WAITS, which spends its run on the real clock or the network (a match played in
# real time, a server's idle timeout, a peer's retries) and keeps well under half a core busy. Such
# a test runs beside the ones that compute instead of holding a core idle for its whole run. A
# plain ctest run, without the resource file, ignores the groups: -j alone decides.
set(DRAV_TEST_CORE RESOURCE_GROUPS "cores:1")
# The rows that starve a LAN match (game/app) beside them also take a "lan_quiet": the display
# rows (the game and lavapipe's rasterizer threads) and the games on the real clock. test.sh's
# resource file holds one for each core and a match takes two: where it used to hold two cores,
# it keeps only those rows off them, and the other computing tests (at their lower priority) run
# beside it.
set(DRAV_QUIET_TEST_CORE RESOURCE_GROUPS "cores:1,lan_quiet:1")
# A game on the real clock declared WAITS (no core of its own, the normal priority) still keeps
# much of a core busy: on a 2-core machine three of them beside the lossless LAN match emptied two
# of its clients' interpolation buffers once each. Such a row takes a "lan_quiet" as well, so it
# runs beside a match only where the machine has the cores to spare.
set(DRAV_REAL_CLOCK_GAME RESOURCE_GROUPS "lan_quiet:1")
# The tests that take a core also run at a lower priority than those that wait (nice 10): a test
# on the real clock sleeps between its ticks and must be scheduled as soon as it wakes, and on a
# 2-core machine two display rows' rasterizer threads beside it kept the LAN match's server from
# its tick long enough to empty a client's interpolation buffer. The waiting tests keep well
# under half a core busy, so the computing ones lose little.
find_program(DRAV_NICE nice)
set(DRAV_COMPUTE_LAUNCHER "")
if(DRAV_NICE)
    set(DRAV_COMPUTE_LAUNCHER "${DRAV_NICE}" -n 10)
endif()

function(_drav_check_labels name labels)
    list(LENGTH labels _count)
    set(_ok FALSE)
    if(_count EQUAL 1)
        list(FIND _drav_test_labels "${labels}" _at)
        if(NOT _at EQUAL -1)
            set(_ok TRUE)
        endif()
    endif()
    if(NOT _ok)
        message(FATAL_ERROR
            "test ${name} needs exactly one label of: ${_drav_test_labels} (got '${labels}')")
    endif()
endfunction()

# drav_add_test(NAME SOURCES ... LABELS <unit|loopback|display|slow> [DEPENDS ...] [TIMEOUT s]
#               [NO_UNITY] [WAITS])
# A GoogleTest executable; every test suite becomes one ctest test carrying the label, and a core
# unless WAITS says that every suite of it waits (see DRAV_TEST_CORE).
# A target of several sources compiles them in batches of DRAV_TEST_UNITY_BATCH: the test files of
# one target parse the same GoogleTest, standard-library and product headers and instantiate the
# same templates, which a batch does once. Each test file therefore keeps its helpers in a
# namespace named after the file; a source that cannot share a batch carries
# SKIP_UNITY_BUILD_INCLUSION with its reason, and NO_UNITY compiles a whole target file by file.
# Thirty puts all but the largest test targets into one batch.
set(DRAV_TEST_UNITY_BATCH 30 CACHE STRING "Most test sources compiled together in one batch (1: none)")
function(drav_add_test name)
    cmake_parse_arguments(ARG "NO_UNITY;WAITS" "TIMEOUT" "SOURCES;DEPENDS;LABELS" ${ARGN})
    _drav_check_labels(${name} "${ARG_LABELS}")
    if(NOT ARG_TIMEOUT)
        set(ARG_TIMEOUT 600)
    endif()
    set(_core ${DRAV_TEST_CORE})
    set(_launcher ${DRAV_COMPUTE_LAUNCHER})
    if(ARG_WAITS)
        set(_core "")
        set(_launcher "")
    endif()
    add_executable(${name} ${ARG_SOURCES})
    target_link_libraries(${name} PRIVATE drav_build_settings drav_test_support GTest::gmock_main
        ${ARG_DEPENDS})
    _drav_gtest_target(${name})
    if(NOT ARG_NO_UNITY)
        drav_unity_batches(${name} ${DRAV_TEST_UNITY_BATCH})
    endif()
    if("display" IN_LIST ARG_LABELS)
        # A case per process: the display cases each open a window of their own. Their runs (and
        # their listing) go through the launcher.
        set_target_properties(${name} PROPERTIES CROSSCOMPILING_EMULATOR "${_launcher}")
        gtest_discover_tests(${name}
            TEST_PREFIX "${name}."
            DISCOVERY_MODE PRE_TEST
            DISCOVERY_TIMEOUT 60
            PROPERTIES LABELS "${ARG_LABELS}" TIMEOUT ${ARG_TIMEOUT} ${DRAV_DISPLAY_TEST_PROPERTIES})
    else()
        drav_discover_test_suites(${name} PREFIX "${name}." TIMEOUT ${ARG_TIMEOUT}
            LAUNCHER ${_launcher} PROPERTIES LABELS "${ARG_LABELS}" ${_core})
    endif()
endfunction()

# drav_discover_test_suites(TARGET PREFIX prefix TIMEOUT s [PROPERTIES name value ...])
# One ctest test per GoogleTest suite of TARGET, named PREFIX<Suite>, running the suite's cases in
# one process (a process per case costs a sanitized start for every case: about half the CPU of
# the unit label). The suites are listed when the executable is linked; the timeout is TIMEOUT
# for each case up to three. A failing case names itself in the test's output.
set(DRAV_TEST_SUITES_SCRIPT "${CMAKE_CURRENT_LIST_DIR}/DravTestSuites.cmake")
function(drav_discover_test_suites target)
    cmake_parse_arguments(ARG "" "PREFIX;TIMEOUT" "PROPERTIES;LAUNCHER" ${ARGN})
    set(_properties "")
    list(LENGTH ARG_PROPERTIES _count)
    math(EXPR _odd "${_count} % 2")
    if(_odd)
        message(FATAL_ERROR "drav_discover_test_suites(${target}): PROPERTIES needs name value pairs")
    endif()
    set(_at 0)
    while(_at LESS _count)
        math(EXPR _next "${_at} + 1")
        list(GET ARG_PROPERTIES ${_at} _key)
        list(GET ARG_PROPERTIES ${_next} _value)
        string(APPEND _properties " ${_key} [==[${_value}]==]")
        math(EXPR _at "${_at} + 2")
    endwhile()
    set(_dir "${CMAKE_CURRENT_BINARY_DIR}")
    set(_tests_file "${_dir}/${target}_suites.cmake")
    set(_include_file "${_dir}/${target}_include.cmake")
    add_custom_command(TARGET ${target} POST_BUILD
        COMMAND "${CMAKE_COMMAND}" "-DEXECUTABLE=$<TARGET_FILE:${target}>" "-DPREFIX=${ARG_PREFIX}"
            "-DWORKING_DIRECTORY=${_dir}" "-DOUTPUT=${_tests_file}" "-DTIMEOUT=${ARG_TIMEOUT}"
            "-DLAUNCHER=${ARG_LAUNCHER}"
            -P "${DRAV_TEST_SUITES_SCRIPT}"
        BYPRODUCTS "${_tests_file}"
        VERBATIM)
    file(WRITE "${_include_file}"
        "if(EXISTS [==[${_tests_file}]==])\n"
        "  set(_drav_suite_tests)\n"
        "  include([==[${_tests_file}]==])\n"
        "  set_tests_properties(\${_drav_suite_tests} PROPERTIES${_properties})\n"
        "else()\n"
        "  add_test([==[${target}_NOT_BUILT]==] [==[${target}_NOT_BUILT]==])\n"
        "endif()\n")
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${_include_file}")
endfunction()

# The display rows draw on lavapipe, which starts one rendering thread per core in every process
# unless LP_NUM_THREADS says otherwise: rows side by side would each start eight on an eight-core
# machine and starve one another. Each display row gets DRAV_DISPLAY_THREADS threads. Over a run a
# row keeps about one core busy (the game's main thread and the rasterizer's threads wait on one
# another, and the check waits on the game), so ctest counts DRAV_DISPLAY_PROCESSORS for it
# (PROCESSORS): with two, a 2-core machine ran its display rows one at a time, half idle.
set(DRAV_DISPLAY_THREADS 2 CACHE STRING "lavapipe rendering threads of a display test")
set(DRAV_DISPLAY_PROCESSORS 1 CACHE STRING "processors ctest reserves for a display test")

# The properties of a display test above: set on the tests named, or given to
# gtest_discover_tests as DRAV_DISPLAY_TEST_PROPERTIES. ENVIRONMENT_MODIFICATION leaves the
# ENVIRONMENT property to the validation rows' VK_INSTANCE_LAYERS.
set(DRAV_DISPLAY_TEST_PROPERTIES PROCESSORS ${DRAV_DISPLAY_PROCESSORS} ${DRAV_QUIET_TEST_CORE}
    ENVIRONMENT_MODIFICATION "LP_NUM_THREADS=set:${DRAV_DISPLAY_THREADS}")
function(drav_display_test_properties)
    set_tests_properties(${ARGN} PROPERTIES ${DRAV_DISPLAY_TEST_PROPERTIES})
endfunction()

# drav_add_command_test(NAME COMMAND ... LABELS <label> [WORKING_DIRECTORY dir]
#                       [WAITS | REAL_CLOCK_GAME])
# A test that is a plain command (a script check) rather than a GoogleTest binary. A display test
# gets the display properties above; every test a core unless it WAITS (see DRAV_TEST_CORE). A
# REAL_CLOCK_GAME (the game played on the real clock) waits and takes a "lan_quiet" as well
# (DRAV_REAL_CLOCK_GAME).
function(drav_add_command_test name)
    cmake_parse_arguments(ARG "WAITS;REAL_CLOCK_GAME" "WORKING_DIRECTORY" "COMMAND;LABELS"
                          ${ARGN})
    if(ARG_REAL_CLOCK_GAME)
        set(ARG_WAITS TRUE)
    endif()
    _drav_check_labels(${name} "${ARG_LABELS}")
    if(NOT ARG_WORKING_DIRECTORY)
        set(ARG_WORKING_DIRECTORY "${CMAKE_BINARY_DIR}")
    endif()
    set(_launcher ${DRAV_COMPUTE_LAUNCHER})
    if(ARG_WAITS)
        set(_launcher "")
    endif()
    # add_test finds a target named first in its command; behind the launcher it needs the path.
    list(GET ARG_COMMAND 0 _program)
    if(_launcher AND TARGET ${_program})
        list(REMOVE_AT ARG_COMMAND 0)
        list(PREPEND ARG_COMMAND "$<TARGET_FILE:${_program}>")
    endif()
    add_test(NAME ${name} COMMAND ${_launcher} ${ARG_COMMAND}
        WORKING_DIRECTORY "${ARG_WORKING_DIRECTORY}")
    set_tests_properties(${name} PROPERTIES LABELS "${ARG_LABELS}")
    if(NOT ARG_WAITS)
        set_tests_properties(${name} PROPERTIES ${DRAV_TEST_CORE})
    endif()
    if(ARG_REAL_CLOCK_GAME)
        set_tests_properties(${name} PROPERTIES ${DRAV_REAL_CLOCK_GAME})
    endif()
    if("display" IN_LIST ARG_LABELS)
        drav_display_test_properties(${name})
    endif()
endfunction()

# drav_add_fuzz_target(NAME SOURCES ... CORPUS dir [DEPENDS ...])
# The sources define LLVMFuzzerTestOneInput. Under the fuzz preset the target links libFuzzer;
# elsewhere a replay main feeds every file of the corpus to it, run as a unit test.
function(drav_add_fuzz_target name)
    cmake_parse_arguments(ARG "" "CORPUS" "SOURCES;DEPENDS" ${ARGN})
    if(NOT ARG_CORPUS)
        message(FATAL_ERROR "fuzz target ${name} needs a CORPUS directory")
    endif()
    add_executable(${name} ${ARG_SOURCES})
    target_link_libraries(${name} PRIVATE drav_build_settings ${ARG_DEPENDS})
    if(DRAV_FUZZ)
        target_compile_options(${name} PRIVATE -fsanitize=fuzzer)
        target_link_options(${name} PRIVATE -fsanitize=fuzzer)
    else()
        target_link_libraries(${name} PRIVATE drav_fuzz_replay_main)
        drav_add_command_test(${name}_corpus
            COMMAND ${name} "${ARG_CORPUS}"
            LABELS unit)
    endif()
    # tools/fuzz.sh finds the binary and its seed corpus through these.
    set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}/fuzz")
    file(WRITE "${CMAKE_BINARY_DIR}/fuzz/${name}.corpus" "${ARG_CORPUS}")
endfunction()

# drav_add_benchmark(NAME SOURCES ... [DEPENDS ...]): a Google Benchmark binary, never run by ctest.
# With DRAV_BENCHMARKS off (the ci preset: a sanitized benchmark measures the sanitizers) the
# target exists but is built only when named (cmake --build --preset ci --target NAME).
option(DRAV_BENCHMARKS "Build the benchmarks with the rest of the preset" ON)
function(drav_add_benchmark name)
    cmake_parse_arguments(ARG "" "" "SOURCES;DEPENDS" ${ARGN})
    if(DRAV_BENCHMARKS)
        add_executable(${name} ${ARG_SOURCES})
    else()
        add_executable(${name} EXCLUDE_FROM_ALL ${ARG_SOURCES})
    endif()
    target_link_libraries(${name} PRIVATE drav_build_settings benchmark::benchmark_main ${ARG_DEPENDS})
    _drav_test_optimization(${name})
    set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}/bench")
endfunction()
