# Builds the two probes: the allowed include must compile, the forbidden one must fail
# because the header is not on the model folder's include path (not for another reason).
execute_process(COMMAND ${CMAKE_COMMAND} --build ${BUILD_DIR} --target tq_graph_probe_allowed
                RESULT_VARIABLE allowed_result OUTPUT_VARIABLE allowed_out ERROR_VARIABLE allowed_out)
if(NOT allowed_result EQUAL 0)
  message(FATAL_ERROR "an allowed include failed to build:\n${allowed_out}")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} --build ${BUILD_DIR} --target tq_graph_probe_forbidden
                RESULT_VARIABLE forbidden_result OUTPUT_VARIABLE forbidden_out ERROR_VARIABLE forbidden_out)
if(forbidden_result EQUAL 0)
  message(FATAL_ERROR "model/ included render/gl.h and it built: the include rule is not enforced")
endif()
if(NOT forbidden_out MATCHES "render/gl.h: No such file or directory")
  message(FATAL_ERROR "the forbidden include failed for another reason:\n${forbidden_out}")
endif()
message(STATUS "render/gl.h is out of model/'s reach; resources/geometry.h is within it")
