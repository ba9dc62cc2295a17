# Networking: the UDP transport and the packet cryptography over OpenSSL 3.
find_package(OpenSSL 3 REQUIRED)

target_sources(drav_native PRIVATE
    src/network/packet_crypto.cpp
    src/network/udp_transport.cpp)
target_link_libraries(drav_native PRIVATE OpenSSL::Crypto)

add_library(drav_native_network_test_support STATIC tests/network/network_test_support.cpp)
target_link_libraries(drav_native_network_test_support
    PUBLIC drav_build_settings drav_native drav_test_support GTest::gtest)

# No sockets: packet crypto (also against the python3-cryptography oracle) and the transport's
# argument checks.
drav_add_test(drav_native_network_tests
    SOURCES
        tests/network/crypto_differential_test.cpp
        tests/network/packet_crypto_test.cpp
        tests/network/product_crypto_test.cpp
        tests/network/transport_arguments_test.cpp
    DEPENDS drav_native_network_test_support drav_host_api_crypto_conformance
    LABELS unit)
target_include_directories(drav_native_network_tests PRIVATE src/network)

# Real sockets on 127.0.0.1 with a Python peer (tools/oracles/network_peer.py), and the host
# runtime starting and stopping the test product with the network capability.
drav_add_test(drav_native_network_loopback_tests
    SOURCES
        tests/network/runtime_wiring_test.cpp
        tests/network/transport_loopback_test.cpp
    DEPENDS drav_native_network_test_support drav_test_product
    LABELS loopback WAITS)
target_include_directories(drav_native_network_loopback_tests PRIVATE tests)

# The packet-crypto contract, over the real host functions.
drav_add_test(drav_native_network_conformance_tests
    SOURCES tests/network/conformance_test.cpp
    DEPENDS drav_native_network_test_support drav_host_api_crypto_conformance
    LABELS unit)
