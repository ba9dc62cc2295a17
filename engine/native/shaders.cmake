# GLSL to SPIR-V at build time: every file of shaders/ goes to the package's assets/shaders/ as
# <file>.spv, compiled by glslc and checked by spirv-val.
find_program(DRAV_GLSLC glslc REQUIRED)
find_program(DRAV_SPIRV_VAL spirv-val REQUIRED)
set(DRAV_SHADER_SCRIPT "${CMAKE_CURRENT_LIST_DIR}/shaders/compile_shader.cmake")
set(DRAV_SHADER_INCLUDE_DIR "${CMAKE_CURRENT_LIST_DIR}/shaders")

# One compilation of `source` to `output`, with `define` set when it is not empty.
function(_drav_compile_shader source output define includes)
    get_filename_component(dir "${output}" DIRECTORY)
    get_filename_component(file_name "${output}" NAME)
    add_custom_command(OUTPUT "${output}"
        COMMAND ${CMAKE_COMMAND} -E make_directory "${dir}"
        COMMAND ${CMAKE_COMMAND} -DGLSLC=${DRAV_GLSLC} -DSPIRV_VAL=${DRAV_SPIRV_VAL}
            -DSOURCE=${source} -DOUTPUT=${output} "-DDEFINE=${define}" -P "${DRAV_SHADER_SCRIPT}"
        DEPENDS "${source}" "${DRAV_SHADER_SCRIPT}" ${includes}
        COMMENT "Compiling shader ${file_name}"
        VERBATIM)
endfunction()

# drav_compile_shaders(<target> OUTPUT_DIR <dir> SOURCES <glsl>...): a target that builds
# <dir>/<name>.spv for each source; tests point OUTPUT_DIR into their own build folder. A compute
# program built on particle_emitter.glsl also gets its batched form, <stem>.batch.comp.spv, which
# runs several emitters a dispatch.
function(drav_compile_shaders target)
    cmake_parse_arguments(ARG "" "OUTPUT_DIR" "SOURCES" ${ARGN})
    file(GLOB includes CONFIGURE_DEPENDS "${DRAV_SHADER_INCLUDE_DIR}/*.glsl")
    set(outputs)
    foreach(source IN LISTS ARG_SOURCES)
        get_filename_component(name "${source}" NAME)
        _drav_compile_shader("${source}" "${ARG_OUTPUT_DIR}/${name}.spv" "" "${includes}")
        list(APPEND outputs "${ARG_OUTPUT_DIR}/${name}.spv")
        if(name MATCHES "\\.comp$")
            file(READ "${source}" text)
            if(text MATCHES "#include \"particle_emitter.glsl\"")
                string(REGEX REPLACE "\\.comp$" ".batch.comp.spv" batch "${name}")
                _drav_compile_shader("${source}" "${ARG_OUTPUT_DIR}/${batch}" PARTICLE_BATCH
                                     "${includes}")
                list(APPEND outputs "${ARG_OUTPUT_DIR}/${batch}")
            endif()
        endif()
    endforeach()
    add_custom_target(${target} ALL DEPENDS ${outputs})
endfunction()

file(GLOB DRAV_HOST_SHADERS CONFIGURE_DEPENDS
    "${CMAKE_CURRENT_LIST_DIR}/shaders/*.vert" "${CMAKE_CURRENT_LIST_DIR}/shaders/*.frag"
    "${CMAKE_CURRENT_LIST_DIR}/shaders/*.comp")
drav_compile_shaders(drav_package_shaders
    OUTPUT_DIR "${DRAV_PACKAGE_DIR}/assets/shaders"
    SOURCES ${DRAV_HOST_SHADERS})
