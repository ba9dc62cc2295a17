# Lists a GoogleTest executable's suites and writes a CTest file with one test per suite.
# Run as a script after the executable is linked (see drav_discover_test_suites in DravBuild.cmake):
#   cmake -D EXECUTABLE=... -D PREFIX=... -D WORKING_DIRECTORY=... -D OUTPUT=...
#         -D TIMEOUT=... -P DravTestSuites.cmake
# Each test runs `EXECUTABLE --gtest_filter=Suite.*`; its timeout is TIMEOUT for every case up to
# three. The names are listed in _drav_suite_tests, to which the file that includes this one gives
# the properties every suite's test shares (so that a changed property needs no new link).
foreach(_required EXECUTABLE PREFIX WORKING_DIRECTORY OUTPUT TIMEOUT)
    if(NOT DEFINED ${_required})
        message(FATAL_ERROR "DravTestSuites.cmake needs ${_required}")
    endif()
endforeach()

execute_process(
    COMMAND "${EXECUTABLE}" --gtest_list_tests
    WORKING_DIRECTORY "${WORKING_DIRECTORY}"
    OUTPUT_VARIABLE _listing
    ERROR_VARIABLE _errors
    RESULT_VARIABLE _status
    TIMEOUT 120)
if(NOT _status EQUAL 0)
    message(FATAL_ERROR "${EXECUTABLE} --gtest_list_tests failed (${_status}):\n${_listing}${_errors}")
endif()

# The listing's comments ("# GetParam() = ...") may hold characters that CMake lists treat
# specially; only the names before them matter.
string(REGEX REPLACE "#[^\n]*" "" _listing "${_listing}")
string(REGEX REPLACE "[][;\\\\\"]" "_" _listing "${_listing}")
string(REPLACE "\n" ";" _lines "${_listing}")

set(_suites)
set(_suite)
foreach(_line IN LISTS _lines)
    if(_line MATCHES "^([^ ]+)\\.[ ]*$")
        set(_suite "${CMAKE_MATCH_1}")
    elseif(_suite AND _line MATCHES "^  ([^ ]+)")
        if(NOT _suite MATCHES "^DISABLED_" AND NOT CMAKE_MATCH_1 MATCHES "^DISABLED_")
            if(NOT DEFINED _cases_${_suite})
                list(APPEND _suites "${_suite}")
                set(_cases_${_suite} 0)
            endif()
            math(EXPR _cases_${_suite} "${_cases_${_suite}} + 1")
        endif()
    endif()
endforeach()
if(NOT _suites)
    message(FATAL_ERROR "${EXECUTABLE} lists no test")
endif()

# LAUNCHER (optional, a list) runs before the executable, e.g. nice -n 10.
set(_launch "")
foreach(_word IN LISTS LAUNCHER)
    string(APPEND _launch " [==[${_word}]==]")
endforeach()
set(_out "# Generated from ${EXECUTABLE} --gtest_list_tests.\n")
foreach(_suite IN LISTS _suites)
    set(_cases ${_cases_${_suite}})
    if(_cases GREATER 3)
        set(_cases 3)
    endif()
    math(EXPR _timeout "${TIMEOUT} * ${_cases}")
    set(_name "${PREFIX}${_suite}")
    string(APPEND _out
        "add_test([==[${_name}]==]${_launch} [==[${EXECUTABLE}]==] [==[--gtest_filter=${_suite}.*]==])\n"
        "set_tests_properties([==[${_name}]==] PROPERTIES WORKING_DIRECTORY [==[${WORKING_DIRECTORY}]==]"
        " TIMEOUT ${_timeout})\n"
        "list(APPEND _drav_suite_tests [==[${_name}]==])\n")
endforeach()
file(WRITE "${OUTPUT}.new" "${_out}")
file(RENAME "${OUTPUT}.new" "${OUTPUT}")
