# tq_library(name SOURCES ... [DEPS ...]): one static library per folder, include root = repository.
function(tq_library name)
  cmake_parse_arguments(A "" "" "SOURCES;DEPS;PUBLIC_DEPS" ${ARGN})
  add_library(${name} STATIC ${A_SOURCES})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PRIVATE tq_warnings)
  if(A_DEPS)
    target_link_libraries(${name} PUBLIC ${A_DEPS})
  endif()
endfunction()

# tq_test(name LABEL label [LABELS more] SOURCES ... DEPS ...): a GoogleTest executable whose
# cases CTest lists one by one under the folder's labels.
function(tq_test name)
  cmake_parse_arguments(A "" "LABEL" "SOURCES;DEPS;LABELS" ${ARGN})
  add_executable(${name} ${A_SOURCES})
  target_link_libraries(${name} PRIVATE tq_warnings ${A_DEPS} GTest::gtest GTest::gtest_main)
  target_compile_definitions(${name} PRIVATE
    TQ_SOURCE_DIR="${PROJECT_SOURCE_DIR}" TQ_BINARY_DIR="${PROJECT_BINARY_DIR}")
  # Labels go on the folder (every test of a test folder carries them): a list handed through
  # gtest_discover_tests' PROPERTIES would lose its separators.
  set_property(DIRECTORY APPEND PROPERTY LABELS ${A_LABEL} ${A_LABELS})
  gtest_discover_tests(${name}
    WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
    DISCOVERY_TIMEOUT 60)
endfunction()
