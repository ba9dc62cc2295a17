# Configures, builds and runs a ThreadSanitizer project of its own; any step failing fails the
# test. PROGRAM names the program to run (budget_stress by default); PACKAGE_DIR is passed on to
# projects whose tests read the assembled package. -O1 -g1 as in the ci preset: the races are found
# as well as at -O2 with full debug information, for two thirds of the compiling.
# The project is compiled by the build's own compiler (CXX_COMPILER: clang 19 in the ci preset:
# the arena project compiled in 95 CPU-seconds against GCC 12's 302, and its tests ran in 10 s
# against 26).
# The compiles go through ccache where it is installed, as the main build's do (a fresh build
# directory compiles everything, with a warm cache in a few seconds), in batches of eight sources
# as the main build's libraries are (the arena project's 70 sources: about 85 CPU-seconds file by
# file, 50 in batches).
if(NOT DEFINED PROGRAM)
    set(PROGRAM budget_stress)
endif()
set(_compiler)
if(DEFINED CXX_COMPILER)
    set(_compiler "-DCMAKE_CXX_COMPILER=${CXX_COMPILER}")
    # A build directory configured with another compiler starts over: CMake does not change the
    # compiler of a configured directory.
    set(_stamp "${BINARY_DIR}/drav-compiler.txt")
    if(EXISTS "${BINARY_DIR}/CMakeCache.txt")
        set(_previous "")
        if(EXISTS "${_stamp}")
            file(READ "${_stamp}" _previous)
        endif()
        if(NOT _previous STREQUAL CXX_COMPILER)
            file(REMOVE_RECURSE "${BINARY_DIR}")
        endif()
    endif()
    file(WRITE "${_stamp}" "${CXX_COMPILER}")
endif()
find_program(_ccache ccache)
set(_launcher)
if(_ccache)
    set(_launcher "-DCMAKE_CXX_COMPILER_LAUNCHER=${_ccache}")
endif()
execute_process(
    COMMAND "${CMAKE_COMMAND}" -S "${SOURCE_DIR}" -B "${BINARY_DIR}" -G Ninja
        -DCMAKE_BUILD_TYPE=None "-DCMAKE_CXX_FLAGS=-O1 -g1" -DREPO_DIR=${REPO_DIR}
        -DPACKAGE_DIR=${PACKAGE_DIR} -DCMAKE_UNITY_BUILD=ON -DCMAKE_UNITY_BUILD_BATCH_SIZE=8
        ${_compiler} ${_launcher}
    RESULT_VARIABLE configured)
if(NOT configured EQUAL 0)
    message(FATAL_ERROR "configuring the ThreadSanitizer project failed")
endif()
execute_process(COMMAND "${CMAKE_COMMAND}" --build "${BINARY_DIR}" --parallel 3
    RESULT_VARIABLE built)
if(NOT built EQUAL 0)
    message(FATAL_ERROR "building the ThreadSanitizer project failed")
endif()
execute_process(COMMAND "${BINARY_DIR}/${PROGRAM}" RESULT_VARIABLE ran)
if(NOT ran EQUAL 0)
    message(FATAL_ERROR "${PROGRAM} failed: ${ran}")
endif()
