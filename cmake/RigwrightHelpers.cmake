# rw_add_gtest(<target> SOURCES ... LIBS ... [LABELS ...] [ENV ...])
# One GoogleTest executable, registered with ctest test by test.
include(GoogleTest)
find_package(GTest REQUIRED)

function(rw_add_gtest target)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS;LABELS;ENV" ${ARGN})
  add_executable(${target} ${ARG_SOURCES})
  if(RIGWRIGHT_SANITIZE)
    target_sources(${target} PRIVATE "${PROJECT_SOURCE_DIR}/tests/support/sanitizer_defaults.cpp")
    set_source_files_properties("${PROJECT_SOURCE_DIR}/tests/support/sanitizer_defaults.cpp"
      PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
  endif()
  target_link_libraries(${target} PRIVATE ${ARG_LIBS} Eigen3::Eigen GTest::gmock GTest::gtest GTest::gtest_main)
  target_compile_definitions(${target} PRIVATE
    RIGWRIGHT_TESTDATA_DIR="${RIGWRIGHT_TESTDATA_DIR}"
    RIGWRIGHT_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
  target_precompile_headers(${target} PRIVATE <gtest/gtest.h> <gmock/gmock.h> <Eigen/Core> <Eigen/Geometry> <vector> <string> <memory>)
  # A hang fails its own test, not the whole run; sanitizer builds run several times slower.
  if(RIGWRIGHT_SANITIZE)
    set(props TIMEOUT 1800)
  else()
    set(props TIMEOUT 300)
  endif()
  if(ARG_LABELS)
    list(APPEND props LABELS "${ARG_LABELS}")
  endif()
  if(ARG_ENV)
    list(APPEND props ENVIRONMENT "${ARG_ENV}")
  endif()
  gtest_discover_tests(${target} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60 PROPERTIES ${props})
endfunction()
