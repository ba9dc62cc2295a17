# Content: the content store with its commit worker and store writer, the map-package download
# client and the map-package server.

target_sources(drav_native PRIVATE
    src/content/commit_worker.cpp
    src/content/content_download.cpp
    src/content/content_server.cpp
    src/content/content_store.cpp
    src/content/host_sha256.cpp)

add_library(drav_native_content_test_support STATIC
    tests/content/content_server_support.cpp
    tests/content/content_test_support.cpp)
target_link_libraries(drav_native_content_test_support
    PUBLIC drav_build_settings drav_native drav_test_support GTest::gtest)
target_include_directories(drav_native_content_test_support PUBLIC tests/content)

# Serves one package file until SIGTERM: the server that curl talks to in the tests.
drav_add_executable(drav-content-serve
    SOURCES tests/content/serve_package_main.cpp
    DEPENDS drav_native)
target_compile_definitions(drav_native_content_test_support PRIVATE
    DRAV_CONTENT_SERVE="$<TARGET_FILE:drav-content-serve>")

# Files under temporary folders only: the store, the commit worker and writer, the two parsers.
drav_add_test(drav_native_content_tests
    SOURCES
        tests/content/commit_worker_test.cpp
        tests/content/content_store_test.cpp
        tests/content/http_parsers_test.cpp
    DEPENDS drav_native_content_test_support
    LABELS unit)
target_include_directories(drav_native_content_tests PRIVATE src/content)

# Real sockets on 127.0.0.1 and ::1: the client against tools/oracles/content_http_server.py,
# curl against drav-content-serve, and the whole path through the product's interfaces.
drav_add_test(drav_native_content_loopback_tests
    SOURCES
        tests/content/content_download_test.cpp
        tests/content/content_end_to_end_test.cpp
        tests/content/content_server_test.cpp
    DEPENDS drav_native_content_test_support drav_test_product
    LABELS loopback WAITS)
add_dependencies(drav_native_content_loopback_tests drav-content-serve)

# Ten-second idle time-outs and a flood of misbehaving connections.
drav_add_test(drav_native_content_slow_tests
    SOURCES tests/content/content_server_slow_test.cpp
    DEPENDS drav_native_content_test_support
    LABELS slow WAITS)
add_dependencies(drav_native_content_slow_tests drav-content-serve)

# The parsers of untrusted bytes: the client's response header and the server's request.
drav_add_fuzz_target(fuzz_content_response_header
    SOURCES tests/content/fuzz/fuzz_response_header.cpp
    CORPUS "${CMAKE_CURRENT_SOURCE_DIR}/tests/content/fuzz/corpus/response_header"
    DEPENDS drav_native)
drav_add_fuzz_target(fuzz_content_request
    SOURCES tests/content/fuzz/fuzz_request.cpp
    CORPUS "${CMAKE_CURRENT_SOURCE_DIR}/tests/content/fuzz/corpus/request"
    DEPENDS drav_native)
target_include_directories(fuzz_content_request PRIVATE src/content)

# The 16 MiB loopback transfer with its commit, and the verification of a 16 MiB package.
if(EXISTS "${CMAKE_SOURCE_DIR}/bench/content_transfer.cpp")
    drav_add_benchmark(content_transfer
        SOURCES "${CMAKE_SOURCE_DIR}/bench/content_transfer.cpp"
        DEPENDS drav_native)
endif()
