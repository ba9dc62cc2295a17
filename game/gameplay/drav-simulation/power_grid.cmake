# The power-grid match rules: topology, network, fleet, deployables, match state, objectives.
target_sources(drav_simulation PRIVATE
    src/power_grid/types.cpp
    src/power_grid/rules.cpp
    src/power_grid/topology.cpp
    src/power_grid/topology/deployment_exclusion.cpp
    src/power_grid/network.cpp
    src/power_grid/socket_staging.cpp
    src/power_grid/fleet.cpp
    src/power_grid/deployable/field.cpp
    src/power_grid/field_queries.cpp
    src/power_grid/match_state.cpp
    src/power_grid/commands.cpp
    src/power_grid/combat.cpp
    src/power_grid/ordnance.cpp
    src/power_grid/captures.cpp
    src/power_grid/tick.cpp
    src/power_grid/match_deployables.cpp
    src/power_grid/objectives.cpp)

# drav_power_grid_testkit: synthetic topologies, scripted matches and the event-log serializer,
# shared by every test that needs a match.
add_library(drav_power_grid_testkit STATIC testkit/power_grid/scenario.cpp)
target_include_directories(drav_power_grid_testkit PUBLIC "${CMAKE_CURRENT_SOURCE_DIR}/testkit")
target_link_libraries(drav_power_grid_testkit PUBLIC drav_build_settings drav_simulation GTest::gtest)

if(EXISTS "${CMAKE_CURRENT_SOURCE_DIR}/tests/power_grid/rules_test.cpp")
    drav_add_test(drav_power_grid_tests
        SOURCES
            tests/power_grid/rules_test.cpp
            tests/power_grid/fleet_test.cpp
            tests/power_grid/topology_test.cpp
            tests/power_grid/network_test.cpp
            tests/power_grid/socket_staging_test.cpp
            tests/power_grid/commands_test.cpp
            tests/power_grid/combat_test.cpp
            tests/power_grid/ordnance_test.cpp
            tests/power_grid/field_queries_test.cpp
            tests/power_grid/oracle_test.cpp
            tests/power_grid/deployable_test.cpp
            tests/power_grid/tick_test.cpp
            tests/power_grid/captures_test.cpp
            tests/power_grid/objectives_test.cpp
            tests/power_grid/scripted_match_test.cpp
        DEPENDS drav_simulation drav_power_grid_testkit
        LABELS unit)

    # Links the allocation counter, which replaces the global operator new, so it runs in a binary
    # of its own.
    drav_add_test(drav_power_grid_alloc_tests
        SOURCES tests/power_grid/alloc_test.cpp
        DEPENDS drav_simulation drav_test_alloc_counter
        LABELS unit)
endif()
