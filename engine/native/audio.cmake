# Host audio: the OpenAL context and sound handles, the decoded-sound registry over libsndfile
# (WAV) and libmpg123 (MP3), the audio residency tables and the application audio capture.
pkg_check_modules(DRAV_SNDFILE REQUIRED IMPORTED_TARGET sndfile)
pkg_check_modules(DRAV_MPG123 REQUIRED IMPORTED_TARGET libmpg123)

target_sources(drav_native PRIVATE
    src/audio/application_audio.cpp
    src/audio/audio_residency_tables.cpp
    src/audio/pcm_decoder.cpp
    src/audio/sound_registry.cpp)
target_link_libraries(drav_native PRIVATE PkgConfig::DRAV_SNDFILE PkgConfig::DRAV_MPG123)

# ---- Tests.

# The decoders' fixtures, made by sox and lame, with the facts that sox, mpg123 and Python's wave
# module report of them (expected.txt).
set(DRAV_AUDIO_FIXTURE_DIR "${CMAKE_CURRENT_BINARY_DIR}/audio_fixtures")
add_custom_command(
    OUTPUT "${DRAV_AUDIO_FIXTURE_DIR}/expected.txt"
    COMMAND "${DRAV_PYTHON}" "${CMAKE_SOURCE_DIR}/tools/audio/make_host_fixtures.py"
            "${DRAV_AUDIO_FIXTURE_DIR}"
    DEPENDS "${CMAKE_SOURCE_DIR}/tools/audio/make_host_fixtures.py"
    COMMENT "Making the host audio fixtures"
    VERBATIM)
add_custom_target(drav_native_audio_fixtures DEPENDS "${DRAV_AUDIO_FIXTURE_DIR}/expected.txt")

# OpenAL Soft runs on its null driver: no sound card. Every case is a process of its own, so the
# once-per-process messages and a case's own ALSOFT_CONF start fresh.
add_executable(drav_native_audio_tests
    tests/audio/application_audio_test.cpp
    tests/audio/audio_context_test.cpp
    tests/audio/audio_residency_tables_test.cpp
    tests/audio/sound_decoding_test.cpp)
target_link_libraries(drav_native_audio_tests PRIVATE drav_build_settings drav_test_support
    GTest::gmock_main drav_native ${OPENAL_LIBRARY} Threads::Threads)
_drav_gtest_target(drav_native_audio_tests)
target_include_directories(drav_native_audio_tests PRIVATE src tests ${OPENAL_INCLUDE_DIR})
target_compile_definitions(drav_native_audio_tests PRIVATE
    DRAV_AUDIO_FIXTURE_DIR="${DRAV_AUDIO_FIXTURE_DIR}")
add_dependencies(drav_native_audio_tests drav_native_audio_fixtures)
# A process per case: OpenAL Soft reads its configuration file (which cases change) once per
# process.
set_target_properties(drav_native_audio_tests PROPERTIES
    CROSSCOMPILING_EMULATOR "${DRAV_COMPUTE_LAUNCHER}")
gtest_discover_tests(drav_native_audio_tests
    TEST_PREFIX "drav_native_audio_tests."
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 60
    PROPERTIES LABELS unit TIMEOUT 300 ENVIRONMENT "ALSOFT_DRIVERS=null" ${DRAV_TEST_CORE})

# The generated game sounds prepare within their catalogue's budgets; the files and the catalogue
# come from the game's content step, which is configured later.
function(_drav_audio_catalogue_dependencies)
    if(TARGET drav_audio_content)
        add_dependencies(drav_native_audio_tests drav_audio_content)
    endif()
endfunction()
cmake_language(DEFER DIRECTORY "${CMAKE_SOURCE_DIR}" CALL _drav_audio_catalogue_dependencies)
target_compile_definitions(drav_native_audio_tests PRIVATE
    DRAV_PACKAGE_DIR="${DRAV_PACKAGE_DIR}"
    DRAV_AUDIO_CATALOGUE_JSON="${CMAKE_BINARY_DIR}/game/products/drav-model-residency/generated/drav-audio-assets-v1.json")

# The memory decode path (the preparation table) over arbitrary bytes.
drav_add_fuzz_target(fuzz_audio_preparation
    SOURCES tests/audio/fuzz/fuzz_audio_preparation.cpp
    CORPUS "${CMAKE_CURRENT_SOURCE_DIR}/tests/audio/fuzz/corpus"
    DEPENDS drav_native)
target_include_directories(fuzz_audio_preparation PRIVATE src)

# The capture of a steady 512-source frame (bench/application_audio_capture.cpp); it reaches the
# host's private audio headers, so it is registered here.
drav_add_benchmark(application_audio_capture
    SOURCES "${CMAKE_SOURCE_DIR}/bench/application_audio_capture.cpp"
    DEPENDS drav_native drav_test_alloc_counter drav_test_support)
target_include_directories(application_audio_capture PRIVATE src)

# The host end to end: the test product's 440 Hz tone through the real launch, recorded by
# OpenAL Soft's wave driver and measured (tools/oracles/host_audio_run.py).
if(TARGET drav-launch-test-product)
    drav_add_command_test(drav_native_host_audio_run
        COMMAND ${DRAV_HOST_DISPLAY_RUN} "${DRAV_PYTHON}"
            "${CMAKE_SOURCE_DIR}/tools/oracles/host_audio_run.py"
            $<TARGET_FILE:drav-launch-test-product> "${DRAV_PACKAGE_DIR}" "${DRAV_AUDIO_FIXTURE_DIR}"
        LABELS display)
    set_tests_properties(drav_native_host_audio_run PROPERTIES TIMEOUT 600)
endif()
target_compile_definitions(application_audio_capture PRIVATE DRAV_PACKAGE_DIR="${DRAV_PACKAGE_DIR}")
