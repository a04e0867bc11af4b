# tq_library(name FOLDER folder SOURCES ... [DEPS ...]): one static library per folder.
#
# A library sees the headers of its own folder and of the libraries it links, nothing else:
# each folder is put on the include path through a link of its own in the build tree, so an
# include of a folder the library may not use is a missing file, not a silent dependency.
# DEPS name the libraries of the folders the graph in the README allows; the graph is recorded
# here for the test that compares the two.
function(tq_folder_includes name folder)
  set(stage ${PROJECT_BINARY_DIR}/include/${folder})
  if(NOT EXISTS ${stage}/${folder})
    file(MAKE_DIRECTORY ${stage})
    file(CREATE_LINK ${PROJECT_SOURCE_DIR}/${folder} ${stage}/${folder} SYMBOLIC)
  endif()
  target_include_directories(${name} PUBLIC ${stage})
endfunction()

function(tq_record_folder name folder)
  set(folders "")
  foreach(dep ${ARGN})
    # Folders are declared from the ground up, so a library not declared yet is a folder
    # above this one: linking it would close a cycle.
    if(dep MATCHES "^tq_" AND NOT TARGET ${dep})
      message(FATAL_ERROR "${name} (${folder}/) links ${dep}, which is declared after it: "
                          "a folder may link only the folders below it")
    endif()
    get_property(dep_folder GLOBAL PROPERTY TQ_FOLDER_OF_${dep})
    if(dep_folder AND NOT dep_folder STREQUAL folder)
      list(APPEND folders ${dep_folder})
    endif()
  endforeach()
  set_property(GLOBAL PROPERTY TQ_FOLDER_OF_${name} ${folder})
  get_property(known GLOBAL PROPERTY TQ_GRAPH_FOLDERS)
  if(NOT folder IN_LIST known)
    set_property(GLOBAL APPEND PROPERTY TQ_GRAPH_FOLDERS ${folder})
  endif()
  set_property(GLOBAL APPEND PROPERTY TQ_GRAPH_USES_${folder} ${folders})
endfunction()

function(tq_library name)
  cmake_parse_arguments(A "" "FOLDER" "SOURCES;DEPS" ${ARGN})
  if(NOT A_FOLDER)
    message(FATAL_ERROR "tq_library(${name}): FOLDER is required")
  endif()
  add_library(${name} STATIC ${A_SOURCES})
  tq_folder_includes(${name} ${A_FOLDER})
  target_link_libraries(${name} PRIVATE tq_warnings)
  if(A_DEPS)
    target_link_libraries(${name} PUBLIC ${A_DEPS})
  endif()
  tq_record_folder(${name} ${A_FOLDER} ${A_DEPS})
endfunction()

# tq_program(name FOLDER folder SOURCES ... [DEPS ...]): a program of a folder, under the same
# include rule as a library.
function(tq_program name)
  cmake_parse_arguments(A "" "FOLDER" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${A_SOURCES})
  tq_folder_includes(${name} ${A_FOLDER})
  target_link_libraries(${name} PRIVATE tq_warnings ${A_DEPS})
  tq_record_folder(${name} ${A_FOLDER} ${A_DEPS})
endfunction()

# Writes the folder graph the libraries were declared with, one "folder: used folders" line
# per folder in declaration order, for the graph test.
function(tq_write_graph path)
  get_property(folders GLOBAL PROPERTY TQ_GRAPH_FOLDERS)
  set(text "")
  foreach(folder ${folders})
    get_property(uses GLOBAL PROPERTY TQ_GRAPH_USES_${folder})
    if(uses)
      list(REMOVE_DUPLICATES uses)
      list(SORT uses)
    endif()
    list(JOIN uses " " line)
    string(APPEND text "${folder}: ${line}\n")
  endforeach()
  file(WRITE ${path} "${text}")
endfunction()

# tq_test(name LABEL label [LABELS more] SOURCES ... DEPS ...): a GoogleTest executable whose
# cases CTest lists one by one under the folder's labels.
function(tq_test name)
  cmake_parse_arguments(A "" "LABEL;ENVIRONMENT" "SOURCES;DEPS;LABELS" ${ARGN})
  add_executable(${name} ${A_SOURCES})
  target_link_libraries(${name} PRIVATE tq_warnings ${A_DEPS} GTest::gtest GTest::gtest_main)
  # A suite whose set-up failed is told as failed, not as a row of skips (tests/support).
  if(TARGET tq_gtest_guard)
    target_sources(${name} PRIVATE $<TARGET_OBJECTS:tq_gtest_guard>)
  endif()
  target_compile_definitions(${name} PRIVATE
    TQ_SOURCE_DIR="${PROJECT_SOURCE_DIR}" TQ_BINARY_DIR="${PROJECT_BINARY_DIR}")
  # Labels go on the folder (every test of a test folder carries them): a list handed through
  # gtest_discover_tests' PROPERTIES would lose its separators.
  set_property(DIRECTORY APPEND PROPERTY LABELS ${A_LABEL} ${A_LABELS})
  # A cross-built test cannot be listed at build time; scripts/test_windows.sh runs it whole.
  if(CMAKE_CROSSCOMPILING)
    return()
  endif()
  set(properties "")
  if(A_ENVIRONMENT)
    set(properties PROPERTIES ENVIRONMENT "${A_ENVIRONMENT}")
  endif()
  gtest_discover_tests(${name}
    WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
    DISCOVERY_TIMEOUT 60
    ${properties})
endfunction()
