# The in-process headless test host: the real host services (physics over Bullet) behind a
# ProductHost, with a settable clock and a captured log. Tests that combine it with the game live
# under game/app/tests.
add_library(drav_headless_test_host STATIC tests/headless/headless_test_host.cpp)
target_link_libraries(drav_headless_test_host PUBLIC drav_build_settings drav_native)
target_include_directories(drav_headless_test_host PUBLIC tests/headless)

drav_add_test(drav_headless_test_host_tests
    SOURCES tests/headless/headless_test_host_test.cpp
    DEPENDS drav_headless_test_host drav_physics_layer
    LABELS unit)

# The network, resources and content store groups: real sockets on 127.0.0.1.
drav_add_test(drav_headless_test_host_loopback_tests
    SOURCES tests/headless/headless_test_host_loopback_test.cpp
    DEPENDS drav_headless_test_host
    LABELS loopback)
