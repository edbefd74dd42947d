# Build helpers shared by every component.

# Adds a folder when it holds a CMakeLists.txt, so that components can be
# added one at a time without touching the files above them.
function(pl_add_subdirectory_if_present dir)
  if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/CMakeLists.txt)
    add_subdirectory(${dir})
  endif()
endfunction()

# Adds every direct sub-folder that holds a CMakeLists.txt, in name order.
function(pl_add_all_subdirectories)
  file(GLOB children RELATIVE ${CMAKE_CURRENT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR}/*)
  list(SORT children)
  foreach(child IN LISTS children)
    if(IS_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/${child})
      pl_add_subdirectory_if_present(${child})
    endif()
  endforeach()
endfunction()

if(PENLYN_TESTS AND NOT TARGET pl_sanitize_tests)
  # The tests marked SANITIZE; scripts/test builds this target in a
  # sanitizer build and runs the tests labelled "sanitize".
  add_custom_target(pl_sanitize_tests)
  # The tests marked TSAN, run in a ThreadSanitizer build (label "tsan").
  add_custom_target(pl_tsan_tests)
endif()

# pl_add_test(<name> SOURCES ... [LIBS ...] [LABELS ...] [SANITIZE] [TSAN]
#             [QT | X11] [TIMEOUT seconds] [ENVIRONMENT VAR=value ...]
#             [RESOURCE_LOCK name ...])
# A GoogleTest program in build/tests, each test case registered with CTest.
# SANITIZE also runs it in the sanitizer build (library and parser tests);
# TSAN also runs it in a ThreadSanitizer build (code with threads of its own).
# QT gives the program a QApplication on the offscreen platform; X11 gives
# every test process an X server of its own first (label "x11").
# RESOURCE_LOCK keeps the tests from running beside others that hold the
# same lock (the scan manager is found and stopped by its process name, so
# tests that start it must not overlap).
# Tests see PL_BIN_DIR (the program folder) and PL_SOURCE_DIR as compile
# definitions, to start programs and find fixtures.
function(pl_add_test name)
  if(NOT PENLYN_TESTS)
    return()
  endif()
  cmake_parse_arguments(T "SANITIZE;TSAN;QT;X11" "TIMEOUT" "SOURCES;LIBS;LABELS;ENVIRONMENT;RESOURCE_LOCK" ${ARGN})
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 120)
  endif()
  add_executable(${name} ${T_SOURCES})
  if(T_X11)
    target_link_libraries(${name} PRIVATE ${T_LIBS} pltestmain_x11 GTest::gmock GTest::gtest)
  elseif(T_QT)
    target_link_libraries(${name} PRIVATE ${T_LIBS} pltestmain_qt GTest::gmock GTest::gtest)
  else()
    target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gmock GTest::gtest_main)
  endif()
  target_compile_definitions(${name} PRIVATE
    PL_BIN_DIR="${PL_BIN_DIR}" PL_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  set(labels ${T_LABELS})
  if(T_X11)
    list(APPEND labels x11)
  endif()
  if(T_SANITIZE)
    list(APPEND labels sanitize)
    add_dependencies(pl_sanitize_tests ${name})
  endif()
  if(T_TSAN)
    list(APPEND labels tsan)
    add_dependencies(pl_tsan_tests ${name})
  endif()
  # gtest_discover_tests hands its PROPERTIES over unescaped, which keeps only
  # the first item of a list (two labels, two variables). The properties are
  # therefore set by a file that CTest reads after the tests are discovered.
  set(properties "TIMEOUT ${T_TIMEOUT}")
  if(labels)
    string(APPEND properties " LABELS \"${labels}\"")
  endif()
  if(T_ENVIRONMENT)
    string(APPEND properties " ENVIRONMENT \"${T_ENVIRONMENT}\"")
  endif()
  if(T_RESOURCE_LOCK)
    string(APPEND properties " RESOURCE_LOCK \"${T_RESOURCE_LOCK}\"")
  endif()
  set(properties_file ${CMAKE_CURRENT_BINARY_DIR}/${name}_properties.cmake)
  file(WRITE ${properties_file}
    "if(DEFINED ${name}_TESTS)\n"
    "  set_tests_properties(\${${name}_TESTS} PROPERTIES ${properties})\n"
    "endif()\n")
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    WORKING_DIRECTORY ${CMAKE_BINARY_DIR}/tests
    TEST_LIST ${name}_TESTS)
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${properties_file})
endfunction()

# pl_add_benchmark(<name> SOURCES ... [LIBS ...])
# A Google Benchmark program in build/bench; built, never run by CTest.
function(pl_add_benchmark name)
  if(NOT PENLYN_BENCH)
    return()
  endif()
  cmake_parse_arguments(B "" "" "SOURCES;LIBS" ${ARGN})
  find_package(benchmark REQUIRED)
  add_executable(${name} ${B_SOURCES})
  target_link_libraries(${name} PRIVATE ${B_LIBS} benchmark::benchmark)
  target_compile_definitions(${name} PRIVATE
    PL_BIN_DIR="${PL_BIN_DIR}" PL_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
endfunction()
