# tarnwell_add_gtest(<name> SOURCES <files...> LIBS <targets...>)
# One test executable in the common output folder; each test case becomes a
# CTest test. GUI tests run offscreen through this environment, never from code.
include(GoogleTest)
function(tarnwell_add_gtest name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES} ${TARNWELL_ASAN_DEFAULTS})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gtest_main GTest::gmock Threads::Threads)
  gtest_discover_tests(${name}
    WORKING_DIRECTORY ${TARNWELL_OUTPUT_DIR}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 60
    PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen" TIMEOUT 300)
endfunction()

# tarnwell_add_benchmark(<name> SOURCES <files...> LIBS <targets...> [EXIT_CHECK <filter>])
# Benchmarks are built, never measured by CTest. With EXIT_CHECK, CTest runs
# the benchmarks matching <filter> once, as briefly as the library allows,
# and fails unless the program ends with status 0: a script that runs the
# benchmarks relies on it. The environment is left as it is, so the program
# must find its display on its own.
function(tarnwell_add_benchmark name)
  if(NOT TARNWELL_BENCHMARKS)
    return()
  endif()
  find_package(benchmark QUIET)
  if(NOT benchmark_FOUND)
    return()
  endif()
  cmake_parse_arguments(ARG "" "EXIT_CHECK" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} benchmark::benchmark Threads::Threads)
  if(ARG_EXIT_CHECK)
    add_test(NAME ${name}.EndsWithStatusZero
             COMMAND ${name} --benchmark_filter=${ARG_EXIT_CHECK} --benchmark_min_time=0.001
             WORKING_DIRECTORY ${TARNWELL_OUTPUT_DIR})
    set_tests_properties(${name}.EndsWithStatusZero PROPERTIES TIMEOUT 300)
  endif()
endfunction()

# tarnwell_add_fuzzer(<name> SOURCES <files...> LIBS <targets...>)
# libFuzzer targets, only in a clang build with TARNWELL_FUZZERS on.
function(tarnwell_add_fuzzer name)
  if(NOT TARNWELL_FUZZERS)
    return()
  endif()
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES} ${TARNWELL_ASAN_DEFAULTS})
  target_compile_options(${name} PRIVATE -fsanitize=fuzzer,address,undefined)
  target_link_options(${name} PRIVATE -fsanitize=fuzzer,address,undefined)
  target_link_libraries(${name} PRIVATE ${ARG_LIBS})
  set_property(GLOBAL APPEND PROPERTY TARNWELL_FUZZER_TARGETS ${name})
endfunction()
