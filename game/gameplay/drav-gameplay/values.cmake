target_sources(drav_gameplay PRIVATE src/shared_enums.cpp src/player_control.cpp)

drav_add_test(drav_gameplay_tests
    SOURCES tests/player_control_test.cpp
    DEPENDS drav_gameplay
    LABELS unit)
