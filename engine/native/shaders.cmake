# GLSL to SPIR-V at build time: every file of shaders/ goes to the package's assets/shaders/ as
# <file>.spv, compiled by glslc and checked by spirv-val.
find_program(DRAV_GLSLC glslc REQUIRED)
find_program(DRAV_SPIRV_VAL spirv-val REQUIRED)
set(DRAV_SHADER_SCRIPT "${CMAKE_CURRENT_LIST_DIR}/shaders/compile_shader.cmake")

# drav_compile_shaders(<target> OUTPUT_DIR <dir> SOURCES <glsl>...): a target that builds
# <dir>/<name>.spv for each source; tests point OUTPUT_DIR into their own build folder.
function(drav_compile_shaders target)
    cmake_parse_arguments(ARG "" "OUTPUT_DIR" "SOURCES" ${ARGN})
    set(outputs)
    foreach(source IN LISTS ARG_SOURCES)
        get_filename_component(name "${source}" NAME)
        set(output "${ARG_OUTPUT_DIR}/${name}.spv")
        add_custom_command(OUTPUT "${output}"
            COMMAND ${CMAKE_COMMAND} -E make_directory "${ARG_OUTPUT_DIR}"
            COMMAND ${CMAKE_COMMAND} -DGLSLC=${DRAV_GLSLC} -DSPIRV_VAL=${DRAV_SPIRV_VAL}
                -DSOURCE=${source} -DOUTPUT=${output} -P "${DRAV_SHADER_SCRIPT}"
            DEPENDS "${source}" "${DRAV_SHADER_SCRIPT}"
            COMMENT "Compiling shader ${name}"
            VERBATIM)
        list(APPEND outputs "${output}")
    endforeach()
    add_custom_target(${target} ALL DEPENDS ${outputs})
endfunction()

file(GLOB DRAV_HOST_SHADERS CONFIGURE_DEPENDS
    "${CMAKE_CURRENT_LIST_DIR}/shaders/*.vert" "${CMAKE_CURRENT_LIST_DIR}/shaders/*.frag"
    "${CMAKE_CURRENT_LIST_DIR}/shaders/*.comp")
drav_compile_shaders(drav_package_shaders
    OUTPUT_DIR "${DRAV_PACKAGE_DIR}/assets/shaders"
    SOURCES ${DRAV_HOST_SHADERS})
