# Ship and projectile kernels and their tests.
target_sources(drav_simulation PRIVATE
    src/simulation_input_error.cpp
    src/ship_flight.cpp
    src/hover_suspension.cpp
    src/ship_vitality.cpp
    src/plasma_projectile.cpp
    src/guided_projectile.cpp
    src/decoy_flare.cpp
    src/sustained_beam.cpp
    src/articulated_axis.cpp)

drav_add_test(drav_kernel_tests
    SOURCES
        tests/kernels/float_rules_test.cpp
        tests/kernels/ship_flight_test.cpp
        tests/kernels/hover_attitude_test.cpp
        tests/kernels/vitality_impact_test.cpp
        tests/kernels/plasma_test.cpp
        tests/kernels/guided_test.cpp
        tests/kernels/decoy_flare_test.cpp
        tests/kernels/beam_axis_test.cpp
        tests/kernels/oracle_trace_test.cpp
    DEPENDS drav_simulation
    LABELS unit)
