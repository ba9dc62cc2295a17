# One GLSL file to SPIR-V for Vulkan 1.0, then validated. Run as
#   cmake -DGLSLC=... -DSPIRV_VAL=... -DSOURCE=... -DOUTPUT=... [-DDEFINE=NAME] -P compile_shader.cmake
# A failure names the file and leaves no output behind, so the next build tries again.
set(defines)
if(DEFINE)
    set(defines "-D${DEFINE}")
endif()
execute_process(
    COMMAND "${GLSLC}" --target-env=vulkan1.0 -O ${defines} "${SOURCE}" -o "${OUTPUT}"
    RESULT_VARIABLE compiled)
if(NOT compiled EQUAL 0)
    file(REMOVE "${OUTPUT}")
    message(FATAL_ERROR "shader compilation failed: ${SOURCE}")
endif()
execute_process(
    COMMAND "${SPIRV_VAL}" --target-env vulkan1.0 "${OUTPUT}"
    RESULT_VARIABLE validated)
if(NOT validated EQUAL 0)
    file(REMOVE "${OUTPUT}")
    message(FATAL_ERROR "shader validation failed: ${SOURCE}")
endif()
