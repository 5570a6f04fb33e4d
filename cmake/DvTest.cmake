# Test support: GoogleTest from Debian's prebuilt package, or built from its
# sources for the 32-bit build; dv_add_test() makes one test program whose
# tests CTest discovers when they are about to run.
if(DV_BUNDLED_GTEST)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
  add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
  # Recent GoogleTest sources define the namespaced aliases themselves.
  if(NOT TARGET GTest::gtest)
    add_library(GTest::gtest ALIAS gtest)
    add_library(GTest::gtest_main ALIAS gtest_main)
    add_library(GTest::gmock ALIAS gmock)
  endif()
else()
  find_package(GTest REQUIRED)
endif()
include(GoogleTest)

# dv_add_test(NAME SOURCES a.cpp b.cpp LIBS lib1 lib2 [LABELS l1 l2])
function(dv_add_test name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest_main GTest::gtest Threads::Threads)
  target_compile_definitions(${name} PRIVATE
    DV_SOURCE_DIR="${PROJECT_SOURCE_DIR}" DV_BINARY_DIR="${PROJECT_BINARY_DIR}")
  # The test discovery of this CMake version splits list values of
  # PROPERTIES, so several labels are joined into one ("gui+installer");
  # select with a regular expression: ctest -L gui.
  string(REPLACE ";" "+" labels "${T_LABELS}")
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
    PROPERTIES LABELS "${labels}")
endfunction()
