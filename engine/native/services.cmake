# Community HTTP over libcurl, the secret source, documents, artifact bundles and the recovery
# store.
find_package(CURL REQUIRED)

target_sources(drav_native PRIVATE
    src/bundles/artifact_bundles.cpp
    src/community/community_http.cpp
    src/documents/documents.cpp
    src/recovery/recovery_store.cpp
    src/secrets/secrets.cpp)
target_link_libraries(drav_native PRIVATE CURL::libcurl)

add_library(drav_native_services_test_support STATIC tests/services_test_support.cpp)
target_link_libraries(drav_native_services_test_support
    PUBLIC drav_build_settings drav_native drav_native_network_test_support drav_test_support
        drav_test_product GTest::gtest)
target_include_directories(drav_native_services_test_support PUBLIC tests)

# Files under temporary folders and the process environment; no sockets.
drav_add_test(drav_native_services_tests
    SOURCES
        tests/bundles/artifact_bundles_test.cpp
        tests/community/community_http_arguments_test.cpp
        tests/documents/documents_test.cpp
        tests/recovery/recovery_store_test.cpp
        tests/secrets/secrets_test.cpp
        tests/services_runtime_test.cpp
    DEPENDS drav_native_services_test_support
    LABELS unit)
target_include_directories(drav_native_services_tests PRIVATE src/bundles src/community)

# A program of its own: it replaces the global deallocation functions to look for a secret in
# every block released by the product's secret reads.
drav_add_test(drav_native_secret_wipe_tests
    SOURCES tests/secrets/secret_wipe_test.cpp
    DEPENDS drav_native drav_test_product drav_test_released_block_scan
    LABELS unit)

# Real libcurl against tools/oracles/http_community_server.py on 127.0.0.1, over HTTP and over
# HTTPS with a throw-away CA made by openssl for the test.
drav_add_test(drav_native_community_loopback_tests
    SOURCES tests/community/community_http_loopback_test.cpp
    DEPENDS drav_native_services_test_support
    LABELS loopback)
target_include_directories(drav_native_community_loopback_tests PRIVATE src/community)
