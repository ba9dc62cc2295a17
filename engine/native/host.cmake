# The desktop host run: window and input (GLFW), the Vulkan renderer core, the UI text shaping
# (FreeType, HarfBuzz), the OpenAL context, the frame loop with its pacer, timing, capture and publication.
find_package(Vulkan REQUIRED)
find_package(Freetype REQUIRED)
find_package(OpenAL REQUIRED)
find_package(Threads REQUIRED)
find_package(PkgConfig REQUIRED)
pkg_check_modules(DRAV_GLFW REQUIRED IMPORTED_TARGET glfw3)
pkg_check_modules(DRAV_HARFBUZZ REQUIRED IMPORTED_TARGET harfbuzz)
pkg_check_modules(DRAV_X11_SHM REQUIRED IMPORTED_TARGET x11 xext)

target_sources(drav_native PRIVATE
    src/audio/audio_context.cpp
    src/renderer/effects/explosion_fx.cpp
    src/renderer/effects/weapon_fx.cpp
    src/renderer/renderer_setup.cpp
    src/host/debug_overlay.cpp
    src/host/desktop_host_run.cpp
    src/renderer/frame_capture.cpp
    src/host/frontend_fade_evidence.cpp
    src/host/frame_pacer.cpp
    src/host/frame_publication.cpp
    src/host/frame_timing.cpp
    src/host/gameplay_screenshot.cpp
    src/host/headless_host_run.cpp
    src/host/headless_input.cpp
    src/host/host_run_common.cpp
    src/host/perf_recorder.cpp
    src/host/perf_reports.cpp
    src/host/vulkan_host_subsystems.cpp
    src/image/image_files.cpp
    src/renderer/image_based_lighting.cpp
    src/renderer/lighting_uniform.cpp
    src/scene/local_lighting.cpp
    src/renderer/render_quality.cpp
    src/renderer/pipelines/basic/basic_pipeline_config.cpp
    src/renderer/pipelines/basic/basic_pipeline_descriptor_pool.cpp
    src/renderer/pipelines/basic/basic_pipeline_frag_descriptor_set_layout.cpp
    src/renderer/pipelines/basic/basic_pipeline_layout.cpp
    src/renderer/pipelines/basic/basic_pipeline_vertex_descriptor_set_layout.cpp
    src/renderer/pipelines/graphics_pipeline_state.cpp
    src/renderer/pipelines/pfx/pfx_graphics_cache.cpp
    src/renderer/pipelines/pfx/pfx_pipeline.cpp
    src/renderer/pipelines/sprite/sprite_batch_upload.cpp
    src/renderer/pipelines/sprite/sprite_pipeline_config.cpp
    src/renderer/pipelines/sprite/sprite_pipeline_descriptor_pool.cpp
    src/renderer/pipelines/sprite/sprite_pipeline_frag_descriptor_set_layout.cpp
    src/presentation/emitter_staging.cpp
    src/presentation/mesh_staging.cpp
    src/presentation/application_presentation.cpp
    src/presentation/presentation_scene.cpp
    src/renderer/render_bridge.cpp
    src/presentation/ui_paint_translation.cpp
    src/renderer/basic_shading_variants.cpp
    src/scene/basic_submission_plan.cpp
    src/scene/primary_scene.cpp
    src/scene/camera.cpp
    src/renderer/environment_lighting.cpp
    src/renderer/entity/baked_terrain_entity.cpp
    src/renderer/emitter/host_particle_emitter.cpp
    src/renderer/entity/render_entity.cpp
    src/renderer/renderresources.cpp
    src/renderer/level_of_detail.cpp
    src/scene/shadow_scene.cpp
    src/scene/shadow_submission_plan.cpp
    src/scene/submission_plan_shared.cpp
    src/image/texture_mip_chain.cpp
    src/renderer/visibility/clip_volume.cpp
    src/scene/visibility/render_visibility.cpp
    src/residency/desktop_residency.cpp
    src/residency/headless_residency.cpp
    src/text/ui_text.cpp
    src/scene/ui/ui_primitives.cpp
    src/scene/ui/ui_renderer.cpp
    src/scene/ui/ui_scene.cpp
    src/renderer/ui/ui_renderer_vulkan.cpp
    src/scene/ui/world_ui_panels.cpp
    src/renderer/renderer_context.cpp
    src/renderer/basic_instance_renderer.cpp
    src/gpu/buffer_transfers.cpp
    src/gpu/device.cpp
    src/renderer/display_pass.cpp
    src/renderer/frame_context.cpp
    src/gpu/image_transfers.cpp
    src/gpu/memory_ledger.cpp
    src/renderer/particle_pass.cpp
    src/renderer/post_process.cpp
    src/renderer/primary_pass.cpp
    src/gpu/resident_uploads.cpp
    src/gpu/resource_math.cpp
    src/gpu/resources.cpp
    src/renderer/shadow_instance_renderer.cpp
    src/renderer/shadow_pass.cpp
    src/gpu/swapchain.cpp
    src/gpu/textures.cpp
    src/gpu/transitions.cpp
    src/window/input.cpp
    src/window/window.cpp
    src/window/x11_shm_present.cpp)
# Xlib's macros (None, Bool, Status, True, False) would reach the sources sharing its batch.
set_source_files_properties(src/window/x11_shm_present.cpp
    PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
target_include_directories(drav_native PRIVATE ${OPENAL_INCLUDE_DIR} src)
target_link_libraries(drav_native PUBLIC drav_core PRIVATE
    Vulkan::Vulkan Freetype::Freetype PkgConfig::DRAV_HARFBUZZ PkgConfig::DRAV_GLFW
    PkgConfig::DRAV_X11_SHM ${OPENAL_LIBRARY} Threads::Threads)

# ---- Tests.

set(DRAV_HOST_LSAN_SUPPRESSIONS "${CMAKE_CURRENT_SOURCE_DIR}/tests/host/lsan.supp")
# The host's own display tests choose their windows (the host's default of 1920 x 1080 among
# them, which they check): a screen of that size and no window size of the wrapper's.
set(DRAV_HOST_DISPLAY_RUN
    "${DRAV_PYTHON}" "${CMAKE_SOURCE_DIR}/tools/oracles/host_display_run.py"
    --lsan-suppressions "${DRAV_HOST_LSAN_SUPPRESSIONS}" --screen 1920x1080 --)
# The same for a test program the wrapper starts itself, with lavapipe kept loaded to its end: a
# test that destroys its last Vulkan instance has the loader unload the driver, and the leak
# checker could then no longer name (and suppress) the driver's own one-time allocations.
set(DRAV_HOST_DISPLAY_PROGRAM_RUN
    "${DRAV_PYTHON}" "${CMAKE_SOURCE_DIR}/tools/oracles/host_display_run.py"
    --lsan-suppressions "${DRAV_HOST_LSAN_SUPPRESSIONS}" --keep-driver-loaded --screen 1920x1080 --)

# A GoogleTest binary whose cases each need a window: every case runs on its own Xvfb with
# lavapipe, once plainly and once more under the Vulkan validation layer, which fails the case on
# any "Validation Error" it prints.
function(drav_host_display_test name)
    cmake_parse_arguments(ARG "" "TIMEOUT" "SOURCES;DEPENDS" ${ARGN})
    if(NOT ARG_TIMEOUT)
        set(ARG_TIMEOUT 300)
    endif()
    add_executable(${name} ${ARG_SOURCES})
    target_link_libraries(${name} PRIVATE drav_build_settings drav_test_support GTest::gmock_main
        ${ARG_DEPENDS})
    # At the tests' optimization, as every other test target (file by file: the display test files
    # share helper names).
    _drav_gtest_target(${name})
    target_include_directories(${name} PRIVATE "${CMAKE_CURRENT_SOURCE_DIR}/src"
        "${CMAKE_CURRENT_SOURCE_DIR}/tests")
    target_compile_definitions(${name} PRIVATE DRAV_PACKAGE_DIR="${DRAV_PACKAGE_DIR}")
    # At the computing tests' priority (DRAV_COMPUTE_LAUNCHER).
    set(_run ${DRAV_COMPUTE_LAUNCHER} ${DRAV_HOST_DISPLAY_PROGRAM_RUN})
    set_target_properties(${name} PROPERTIES CROSSCOMPILING_EMULATOR "${_run}")
    gtest_discover_tests(${name}
        TEST_PREFIX "${name}."
        DISCOVERY_MODE PRE_TEST
        DISCOVERY_TIMEOUT 120
        PROPERTIES LABELS display TIMEOUT ${ARG_TIMEOUT} ${DRAV_DISPLAY_TEST_PROPERTIES})
    gtest_discover_tests(${name}
        TEST_PREFIX "${name}.validation."
        DISCOVERY_MODE PRE_TEST
        DISCOVERY_TIMEOUT 120
        PROPERTIES LABELS display TIMEOUT ${ARG_TIMEOUT} ${DRAV_DISPLAY_TEST_PROPERTIES}
            ENVIRONMENT "VK_INSTANCE_LAYERS=VK_LAYER_KHRONOS_validation"
            FAIL_REGULAR_EXPRESSION "Validation Error")
endfunction()

drav_host_display_test(drav_native_host_run_display_tests
    SOURCES tests/host/host_run_display_test.cpp tests/host/renderer_frame_driver.cpp
    DEPENDS drav_native drav_test_product)

drav_host_display_test(drav_native_host_device_display_tests
    SOURCES tests/host/host_device_display_test.cpp
    DEPENDS drav_native drav_test_product PkgConfig::DRAV_X11_SHM)
if(TARGET drav_package_shaders)
    add_dependencies(drav_native_host_device_display_tests drav_package_shaders)
endif()

# Buffers, transfers, images and textures, each checked by reading the GPU's copy back.
drav_host_display_test(drav_native_renderer_resources_display_tests
    SOURCES tests/host/renderer_resources_display_test.cpp
    DEPENDS drav_native drav_test_product)

# Stepped uploads; the binary counts allocations to show that a step makes none.
drav_host_display_test(drav_native_resident_uploads_display_tests
    SOURCES tests/host/resident_uploads_display_test.cpp
    DEPENDS drav_native drav_test_product drav_test_alloc_counter)

# The basic and sprite pipeline families over the package's compiled shaders.
drav_host_display_test(drav_native_pipelines_display_tests
    SOURCES tests/host/pipelines_display_test.cpp
    DEPENDS drav_native drav_test_product)
if(TARGET drav_package_shaders)
    add_dependencies(drav_native_pipelines_display_tests drav_package_shaders)
endif()

# The UI renderer's screen UI and world panels, recorded into an offscreen target with the sprite
# pass's formats and read back.
drav_host_display_test(drav_native_ui_renderer_display_tests
    SOURCES tests/host/ui_renderer_display_test.cpp
    DEPENDS drav_native drav_test_product)
if(TARGET drav_package_shaders)
    add_dependencies(drav_native_ui_renderer_display_tests drav_package_shaders)
endif()

# The shader rule on a file with a syntax error: the build fails and names the file.
add_test(NAME drav_native_shader_rule_names_a_broken_file
    COMMAND ${CMAKE_COMMAND} -DGLSLC=${DRAV_GLSLC} -DSPIRV_VAL=${DRAV_SPIRV_VAL}
        -DSOURCE=${CMAKE_CURRENT_SOURCE_DIR}/tests/host/fixtures/broken.frag
        -DOUTPUT=${CMAKE_CURRENT_BINARY_DIR}/broken.frag.spv -P "${DRAV_SHADER_SCRIPT}")
set_tests_properties(drav_native_shader_rule_names_a_broken_file PROPERTIES
    LABELS unit
    ${DRAV_TEST_CORE}
    PASS_REGULAR_EXPRESSION "tests/host/fixtures/broken\\.frag:3: error")

# The canary of the validation runs: it passes only when the layer reports its invalid call.
add_executable(drav_native_validation_canary tests/host/validation_canary.cpp)
target_link_libraries(drav_native_validation_canary PRIVATE drav_build_settings drav_native)
target_include_directories(drav_native_validation_canary PRIVATE src)
add_test(NAME drav_native_host_validation_canary
    COMMAND ${DRAV_HOST_DISPLAY_PROGRAM_RUN} $<TARGET_FILE:drav_native_validation_canary>)
set_tests_properties(drav_native_host_validation_canary PROPERTIES
    LABELS display
    ENVIRONMENT "VK_INSTANCE_LAYERS=VK_LAYER_KHRONOS_validation"
    PASS_REGULAR_EXPRESSION "Validation Error")
drav_display_test_properties(drav_native_host_validation_canary)

# The runs read the fonts of the package folder, which game/app assembles later in the configure.
function(_drav_host_package_dependencies)
    if(TARGET drav_package_fonts)
        add_dependencies(drav_native_host_run_display_tests drav_package_fonts)
        add_dependencies(drav_native_host_tests drav_package_fonts)
        add_dependencies(drav_native_ui_text_tests drav_package_fonts)
        add_dependencies(drav_native_ui_tests drav_package_fonts)
        add_dependencies(drav_native_ui_renderer_display_tests drav_package_fonts)
        add_dependencies(drav_native_frame_passes_display_tests drav_package_fonts)
        add_dependencies(drav_native_scene_lighting_display_tests drav_package_fonts)
        add_dependencies(drav_native_shadow_display_tests drav_package_fonts)
        add_dependencies(drav_native_particle_display_tests drav_package_fonts)
        add_dependencies(drav_native_ui_allocation_tests drav_package_fonts)
        add_dependencies(fuzz_ui_text_layout drav_package_fonts)
    endif()
endfunction()
cmake_language(DEFER DIRECTORY "${CMAKE_SOURCE_DIR}" CALL _drav_host_package_dependencies)

# No window and no device: pacing and timing, input through synthetic callbacks and fake sources,
# publication and capture arithmetic (BMPs checked by tools/oracles/bmp_check.py), the renderer
# core's planner, frame context and generation rules over fake operations.
drav_add_test(drav_native_host_tests
    SOURCES
        tests/host/desktop_residency_test.cpp
        tests/host/frontend_fade_evidence_test.cpp
        tests/host/headless_clock_test.cpp
        tests/host/headless_input_test.cpp
        tests/host/host_input_test.cpp
        tests/host/host_pacing_test.cpp
        tests/host/host_publication_test.cpp
        tests/host/host_renderer_unit_test.cpp
        tests/host/renderer_resources_unit_test.cpp
        tests/host/host_run_fake_test.cpp
        tests/host/host_ui_cards_test.cpp
        tests/host/perf_recorder_test.cpp
        tests/host/recording_subsystems.cpp
    DEPENDS drav_native drav_test_product
    LABELS unit)
target_include_directories(drav_native_host_tests PRIVATE src tests)
target_compile_definitions(drav_native_host_tests PRIVATE DRAV_PACKAGE_DIR="${DRAV_PACKAGE_DIR}"
    DRAV_HOST_TEST_FIXTURES="${CMAKE_CURRENT_SOURCE_DIR}/tests/host/fixtures")

# The performance recorder and its reports allocate nothing after initialization (a binary of
# its own, with the allocation counter).
drav_add_test(drav_native_perf_allocation_tests
    SOURCES tests/host/perf_allocation_test.cpp
    DEPENDS drav_native drav_test_alloc_counter
    LABELS unit)
target_include_directories(drav_native_perf_allocation_tests PRIVATE src tests)

# UI text shaping, layout and the product's measurement over the package's fonts; shaping is
# checked against hb-shape.
drav_add_test(drav_native_ui_text_tests
    SOURCES tests/text/ui_text_test.cpp
    DEPENDS drav_native drav_test_product Freetype::Freetype
    LABELS unit)
target_include_directories(drav_native_ui_text_tests PRIVATE src tests)
target_compile_definitions(drav_native_ui_text_tests PRIVATE DRAV_PACKAGE_DIR="${DRAV_PACKAGE_DIR}")

# The UI renderer's geometry, its compositor over a recording uploader and the world-UI rules;
# corner masks checked against a Python reference, images from PNG fixtures (python3-pil).
drav_add_test(drav_native_ui_tests
    SOURCES
        tests/ui/ui_primitives_test.cpp
        tests/ui/ui_renderer_test.cpp
        tests/ui/world_ui_panels_test.cpp
    DEPENDS drav_native drav_test_product
    LABELS unit)
target_include_directories(drav_native_ui_tests PRIVATE src tests)
target_compile_definitions(drav_native_ui_tests PRIVATE DRAV_PACKAGE_DIR="${DRAV_PACKAGE_DIR}")

# Layout and the compositor's rebuild with warm caches allocate nothing (a binary of their own).
drav_add_test(drav_native_ui_allocation_tests
    SOURCES
        tests/text/ui_text_allocation_test.cpp
        tests/ui/ui_renderer_allocation_test.cpp
    DEPENDS drav_native drav_test_alloc_counter
    LABELS unit)
target_include_directories(drav_native_ui_allocation_tests PRIVATE src tests)
target_compile_definitions(drav_native_ui_allocation_tests PRIVATE
    DRAV_PACKAGE_DIR="${DRAV_PACKAGE_DIR}")

drav_add_fuzz_target(fuzz_ui_text_layout
    SOURCES tests/text/fuzz/fuzz_ui_text_layout.cpp
    CORPUS "${CMAKE_CURRENT_SOURCE_DIR}/tests/text/fuzz/corpus"
    DEPENDS drav_native)
target_include_directories(fuzz_ui_text_layout PRIVATE src)
target_compile_definitions(fuzz_ui_text_layout PRIVATE DRAV_PACKAGE_DIR="${DRAV_PACKAGE_DIR}")

# The render bridge, UI paint translation, host camera, render quality policy and clustered local
# lighting: plain data in and out, checked against Python references in tools/oracles/.
drav_add_test(drav_native_scene_tests
    SOURCES
        tests/presentation/application_presentation_test.cpp
        tests/presentation/render_bridge_test.cpp
        tests/presentation/ui_paint_translation_test.cpp
        tests/presentation/camera_test.cpp
        tests/presentation/render_quality_test.cpp
        tests/presentation/basic_submission_plan_test.cpp
        tests/presentation/basic_shading_variants_test.cpp
        tests/presentation/render_items_test.cpp
        tests/presentation/level_of_detail_test.cpp
        tests/presentation/local_lighting_test.cpp
        tests/presentation/render_visibility_test.cpp
        tests/presentation/lighting_uniform_test.cpp
        tests/presentation/explosion_fx_test.cpp
        tests/presentation/weapon_fx_test.cpp
        tests/presentation/host_particle_emitter_test.cpp
        tests/presentation/image_based_lighting_test.cpp
        tests/presentation/shadow_pass_test.cpp
        tests/presentation/particle_pass_test.cpp
        tests/presentation/emitter_programs_test.cpp
        tests/presentation/presentation_scene_test.cpp
    DEPENDS drav_native drav_test_product
    LABELS unit)
target_include_directories(drav_native_scene_tests PRIVATE src tests)

# Particle test programs, compiled by the shader rule into the test folder.
set(DRAV_TEST_SHADER_DIR "${CMAKE_CURRENT_BINARY_DIR}/test_shaders")
drav_compile_shaders(drav_native_test_shaders
    OUTPUT_DIR "${DRAV_TEST_SHADER_DIR}"
    SOURCES
        "${CMAKE_CURRENT_SOURCE_DIR}/tests/shaders/particle.comp"
        "${CMAKE_CURRENT_SOURCE_DIR}/tests/shaders/plain.comp"
        "${CMAKE_CURRENT_SOURCE_DIR}/tests/shaders/particle.vert"
        "${CMAKE_CURRENT_SOURCE_DIR}/tests/shaders/particle.frag"
        "${CMAKE_CURRENT_SOURCE_DIR}/tests/shaders/ship_thruster.frag")
add_dependencies(drav_native_scene_tests drav_native_test_shaders drav_package_shaders)
target_compile_definitions(drav_native_scene_tests PRIVATE
    DRAV_TEST_SHADER_DIR="${DRAV_TEST_SHADER_DIR}")

# The bridge's capture cycles and the translation allocate nothing (counted in a binary of its own).
drav_add_test(drav_native_scene_allocation_tests
    SOURCES
        tests/presentation/scene_allocation_test.cpp
        tests/presentation/presentation_pull_allocation_test.cpp
    DEPENDS drav_native drav_test_alloc_counter
    LABELS unit)
target_include_directories(drav_native_scene_allocation_tests PRIVATE src tests)

# Whole runs through the real launch (tools/oracles/host_run.py), each scenario once plainly and
# once under the validation layer.
if(TARGET drav-launch-test-product)
    foreach(_scenario bounded visible signals failures export passes fade effects perf keys)
        foreach(_variant plain validation)
            set(_name drav_native_host_run_${_scenario})
            if(_variant STREQUAL "validation")
                set(_name ${_name}_validation)
            endif()
            drav_add_command_test(${_name}
                COMMAND ${DRAV_HOST_DISPLAY_RUN} "${DRAV_PYTHON}"
                    "${CMAKE_SOURCE_DIR}/tools/oracles/host_run.py" ${_scenario}
                    $<TARGET_FILE:drav-launch-test-product> "${DRAV_PACKAGE_DIR}"
                LABELS display)
            set_tests_properties(${_name} PROPERTIES TIMEOUT 600)
            if(_variant STREQUAL "validation")
                set_tests_properties(${_name} PROPERTIES
                    ENVIRONMENT "VK_INSTANCE_LAYERS=VK_LAYER_KHRONOS_validation"
                    FAIL_REGULAR_EXPRESSION "Validation Error")
            endif()
        endforeach()
    endforeach()
endif()

# Whole runs of the headless host through the real launch, without a display or a Vulkan driver.
if(TARGET drav-launch-test-product)
    drav_add_command_test(drav_native_headless_run
        COMMAND "${DRAV_PYTHON}" "${CMAKE_SOURCE_DIR}/tools/oracles/headless_run.py"
            $<TARGET_FILE:drav-launch-test-product> "${DRAV_PACKAGE_DIR}"
        LABELS unit)
    set_tests_properties(drav_native_headless_run PROPERTIES TIMEOUT 300)
endif()

# The basic instance renderer over the package's compiled basic shaders: instanced cubes read back.
drav_host_display_test(drav_native_basic_instance_display_tests
    SOURCES tests/host/basic_instance_renderer_display_test.cpp
    DEPENDS drav_native drav_test_product)
if(TARGET drav_package_shaders)
    add_dependencies(drav_native_basic_instance_display_tests drav_package_shaders)
endif()

# Models on the device: promotion in bounded steps with its material set, and the render
# resources registry's shared images and skins, over fixtures of tools/models/make_fixtures.py.
drav_host_display_test(drav_native_model_device_display_tests
    SOURCES tests/host/model_device_display_test.cpp
    DEPENDS drav_native drav_test_product)
if(TARGET drav_package_shaders)
    add_dependencies(drav_native_model_device_display_tests drav_package_shaders)
endif()

# The frame's passes through the test-only frame driver: the application on a hidden window with a
# pinned render quality, one frame through the primary, post-process and display passes over a
# hand-built scene, the presented image read back (tone map against tools/oracles/post_tone_map.py).
drav_host_display_test(drav_native_frame_passes_display_tests
    SOURCES
        tests/host/cube_scene.cpp
        tests/host/frame_passes_display_test.cpp
        tests/host/renderer_frame_driver.cpp
    DEPENDS drav_native drav_test_product)
if(TARGET drav_package_shaders)
    add_dependencies(drav_native_frame_passes_display_tests drav_package_shaders)
endif()

# The scene's lighting on lavapipe through the frame driver: image-based lighting's construction
# and fallbacks, local lights and the split-sum ambient in the basic shader, explosion layers and
# weapon effects.
drav_host_display_test(drav_native_scene_lighting_display_tests
    SOURCES
        tests/host/cube_scene.cpp
        tests/host/renderer_frame_driver.cpp
        tests/host/presentation_scene_display_test.cpp
        tests/host/render_entity_display_test.cpp
        tests/host/scene_lighting_display_test.cpp
        tests/host/weapon_fx_display_test.cpp
    DEPENDS drav_native drav_test_product)
if(TARGET drav_package_shaders)
    add_dependencies(drav_native_scene_lighting_display_tests drav_package_shaders)
endif()

# The directional shadow map through the frame driver: a cube's shadow on a ground plane, the
# clear-only and reuse rules, and shadows off.
drav_host_display_test(drav_native_shadow_display_tests
    SOURCES
        tests/host/cube_scene.cpp
        tests/host/renderer_frame_driver.cpp
        tests/host/shadow_display_test.cpp
    DEPENDS drav_native drav_test_product)
if(TARGET drav_package_shaders)
    add_dependencies(drav_native_shadow_display_tests drav_package_shaders)
endif()

# GPU particles through the frame driver with the test programs of tests/shaders/.
drav_host_display_test(drav_native_particle_display_tests
    SOURCES
        tests/host/cube_scene.cpp
        tests/host/renderer_frame_driver.cpp
        tests/host/particle_display_test.cpp
    DEPENDS drav_native drav_test_product)
add_dependencies(drav_native_particle_display_tests drav_native_test_shaders)
target_compile_definitions(drav_native_particle_display_tests PRIVATE
    DRAV_TEST_SHADER_DIR="${DRAV_TEST_SHADER_DIR}")
if(TARGET drav_package_shaders)
    add_dependencies(drav_native_particle_display_tests drav_package_shaders)
endif()
