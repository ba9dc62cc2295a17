# Model reading and preparation: the glTF reader, the model data of the file path, mip chains
# neighbours (morph blob, budgeted images), the preparation block and baked terrain.
target_sources(drav_native PRIVATE
    src/model/gltf.cpp
    src/model/model_data.cpp
    src/model/model_image_decoding.cpp
    src/model/model_morph.cpp
    src/model/model_preparation.cpp
    src/residency/model_preparation_table.cpp
    src/renderer/model_promotion.cpp
    src/terrain/baked_terrain.cpp)
target_link_libraries(drav_native PRIVATE drav_json)

# Fixtures come from tools/models/make_fixtures.py at test time; oracles from tools/oracles/.
drav_add_test(drav_native_model_tests
    SOURCES
        tests/model/model_fixtures.cpp
        tests/model/gltf_reader_test.cpp
        tests/model/model_data_test.cpp
        tests/model/model_morph_test.cpp
        tests/model/mip_chain_test.cpp
        tests/model/model_preparation_test.cpp
        tests/model/model_promotion_test.cpp
        tests/model/render_resources_test.cpp
        tests/model/render_entity_test.cpp
        tests/model/baked_terrain_test.cpp
        tests/model/tinygltf_cross_test.cpp
    DEPENDS drav_native drav_json drav_physics_layer
    LABELS unit)
target_include_directories(drav_native_model_tests PRIVATE src tests)
# It compiles tinygltf's implementation under its own configuration macros: on its own.
set_source_files_properties(tests/model/tinygltf_cross_test.cpp
    PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
target_compile_definitions(drav_native_model_tests PRIVATE DRAV_PACKAGE_DIR="${DRAV_PACKAGE_DIR}")
# The real-content cases read the packaged ship models.
add_dependencies(drav_native_model_tests drav_ship_content)

# The render resources trace reads its switch once per process: children of a binary of its own.
drav_add_test(drav_native_render_trace_tests
    SOURCES tests/model/render_resource_trace_test.cpp
    DEPENDS drav_native drav_test_support
    LABELS unit)
target_include_directories(drav_native_render_trace_tests PRIVATE src tests)

# One heap allocation per preparation attempt: counted in a binary of its own.
drav_add_test(drav_native_model_allocation_tests
    SOURCES
        tests/model/model_fixtures.cpp
        tests/model/model_allocation_test.cpp
    DEPENDS drav_native drav_test_alloc_counter
    LABELS unit)
target_include_directories(drav_native_model_allocation_tests PRIVATE src tests)
target_compile_definitions(drav_native_model_allocation_tests PRIVATE
    DRAV_PACKAGE_DIR="${DRAV_PACKAGE_DIR}")
add_dependencies(drav_native_model_allocation_tests drav_ship_content)

# Seeded with small fixtures of tools/models/make_fixtures.py.
drav_add_fuzz_target(fuzz_model_preparation
    SOURCES fuzz/model_preparation_fuzz.cpp
    CORPUS "${CMAKE_CURRENT_SOURCE_DIR}/fuzz/model_corpus"
    DEPENDS drav_native drav_test_support)
target_include_directories(fuzz_model_preparation PRIVATE src)
drav_add_fuzz_target(fuzz_model_file
    SOURCES fuzz/model_file_fuzz.cpp
    CORPUS "${CMAKE_CURRENT_SOURCE_DIR}/fuzz/model_corpus"
    DEPENDS drav_native drav_test_support)
target_include_directories(fuzz_model_file PRIVATE src)
