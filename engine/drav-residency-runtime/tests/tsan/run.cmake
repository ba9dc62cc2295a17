# Configures, builds and runs the ThreadSanitizer stress project; any step failing fails the test.
execute_process(
    COMMAND "${CMAKE_COMMAND}" -S "${SOURCE_DIR}" -B "${BINARY_DIR}" -G Ninja
        -DCMAKE_BUILD_TYPE=RelWithDebInfo -DREPO_DIR=${REPO_DIR}
    RESULT_VARIABLE configured)
if(NOT configured EQUAL 0)
    message(FATAL_ERROR "configuring the stress project failed")
endif()
execute_process(COMMAND "${CMAKE_COMMAND}" --build "${BINARY_DIR}" RESULT_VARIABLE built)
if(NOT built EQUAL 0)
    message(FATAL_ERROR "building the stress project failed")
endif()
execute_process(COMMAND "${BINARY_DIR}/budget_stress" RESULT_VARIABLE ran)
if(NOT ran EQUAL 0)
    message(FATAL_ERROR "the stress test failed: ${ran}")
endif()
