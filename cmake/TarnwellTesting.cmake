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

# tarnwell_add_benchmark(<name> SOURCES <files...> LIBS <targets...>)
# Benchmarks are built, never run by CTest.
function(tarnwell_add_benchmark name)
  if(NOT TARNWELL_BENCHMARKS)
    return()
  endif()
  find_package(benchmark QUIET)
  if(NOT benchmark_FOUND)
    return()
  endif()
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} benchmark::benchmark Threads::Threads)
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
