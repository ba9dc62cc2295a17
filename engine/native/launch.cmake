# Desktop launch: process entry, the diagnostic log, the command line and launch snapshots, the
# game launch plan, the community configuration, the storage record, file read grants and the
# content bindings.
target_sources(drav_native PRIVATE
    src/launch/collision_contract_report.cpp
    src/launch/community_config.cpp
    src/launch/content_bindings.cpp
    src/launch/launch_plan.cpp
    src/launch/launch_support.cpp
    src/launch/packaged_launch.cpp
    src/launch/process_entry.cpp
    src/launch/resource_host_services.cpp
    src/launch/runtime_options.cpp
    src/launch/settings.cpp
    src/launch/tooling_launch.cpp
    src/launch/windows_runtime.cpp
    src/storage/file_read_grant.cpp)
target_link_libraries(drav_native PRIVATE drav_json drav_core)

# The test product behind the real launch: dravRunGameDesktopV1 with the test product's tables.
# With DRAV_LAUNCH_TEST_RUN_RECORD naming a folder, the desktop host run is a recorder that
# writes what it was handed there and answers DRAV_LAUNCH_TEST_RUN_STATUS.
add_library(drav_native_launch_test_support STATIC tests/launch/run_recorder.cpp)
target_link_libraries(drav_native_launch_test_support PUBLIC drav_build_settings drav_native)
target_include_directories(drav_native_launch_test_support PUBLIC tests/launch)

drav_add_executable(drav-launch-test-product
    SOURCES tests/launch/launch_test_product.cpp
    DEPENDS drav_native_launch_test_support drav_test_product drav_test_product_collision_report)

# Every test that writes the environment or the working directory runs in a forked child; the
# process entry tests also run drav-launch-test-product in child processes.
drav_add_test(drav_native_launch_tests
    SOURCES
        tests/launch/community_config_test.cpp
        tests/launch/content_bindings_test.cpp
        tests/launch/launch_plan_test.cpp
        tests/launch/launch_test_support.cpp
        tests/launch/options_test.cpp
        tests/launch/packaged_layout_test.cpp
        tests/launch/process_entry_test.cpp
        tests/launch/settings_test.cpp
        tests/launch/storage_grants_test.cpp
        tests/launch/tooling_test.cpp
    DEPENDS drav_native_launch_test_support drav_test_product drav_test_product_collision_report
    LABELS unit)
target_include_directories(drav_native_launch_tests PRIVATE src/launch)
target_compile_definitions(drav_native_launch_tests PRIVATE
    DRAV_LAUNCH_TEST_PRODUCT="$<TARGET_FILE:drav-launch-test-product>"
    DRAV_LAUNCH_GOLDEN_DIR="${CMAKE_CURRENT_SOURCE_DIR}/tests/launch/golden")
add_dependencies(drav_native_launch_tests drav-launch-test-product)

# The community configuration parser reads untrusted bytes.
drav_add_fuzz_target(fuzz_community_config
    SOURCES tests/launch/fuzz/community_config_fuzz.cpp src/launch/community_config.cpp
        src/common/posix_file.cpp
    CORPUS "${CMAKE_CURRENT_SOURCE_DIR}/tests/launch/fuzz/corpus"
    DEPENDS drav_json drav_core)
target_include_directories(fuzz_community_config PRIVATE include)
