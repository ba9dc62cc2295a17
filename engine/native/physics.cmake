# Physics: the library layer over Bullet and the host physics service.
add_subdirectory(physics-layer)

target_sources(drav_native PRIVATE
    src/physics/physics_library.cpp
    src/physics/physics_service.cpp)
target_include_directories(drav_native PRIVATE src/physics)
target_link_libraries(drav_native PRIVATE drav_physics_layer)

drav_add_test(drav_native_physics_tests
    SOURCES
        tests/physics/host_physics_refusals_test.cpp
        tests/physics/host_physics_forwarding_test.cpp
        tests/physics/host_physics_scenarios_test.cpp
        tests/physics/physics_records_test.cpp
        tests/physics/scripted_library.cpp
    DEPENDS drav_native drav_physics_layer
    LABELS unit)
target_include_directories(drav_native_physics_tests PRIVATE src/physics)

# Links the allocation counter, which replaces the global operator new, so it runs in a binary of
# its own.
drav_add_test(drav_native_physics_allocation_tests
    SOURCES tests/physics/step_allocation_test.cpp
    DEPENDS drav_native drav_physics_layer drav_test_alloc_counter
    LABELS unit)
target_include_directories(drav_native_physics_allocation_tests PRIVATE src/physics)
