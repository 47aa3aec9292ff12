# Shared helpers for the project's CMake files.

# vetra_unit(NAME SOURCES... [DEPS targets...]): one library per source unit, named vetra_NAME,
# with src/ on the include path so that headers are included as "unit/file.hpp".
function(vetra_unit name)
  cmake_parse_arguments(U "" "" "SOURCES;DEPS" ${ARGN})
  add_library(vetra_${name} STATIC ${U_SOURCES})
  target_include_directories(vetra_${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(vetra_${name} PUBLIC ${U_DEPS} Threads::Threads)
endfunction()

# vetra_test(NAME SOURCES... DEPS targets... [LABELS labels...]): one GoogleTest executable, each
# of its tests registered with ctest.
function(vetra_test name)
  cmake_parse_arguments(T "" "TIMEOUT" "SOURCES;DEPS;LABELS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_DEPS} GTest::gtest GTest::gmock GTest::gtest_main)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 120)
  endif()
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60
    PROPERTIES LABELS "${T_LABELS}" TIMEOUT ${T_TIMEOUT}
    WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
endfunction()
