# Helpers used by the folder CMakeLists files.

# zub_add_library(name SOURCES...): one static library per source folder of the layout.
function(zub_add_library name)
  add_library(${name} STATIC ${ARGN})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PRIVATE zub_warnings)
  # Its files list the hook tables they declare (kernel/services.h), for the wiring test.
  target_compile_definitions(${name} PRIVATE ZUB_LISTS_HOOK_TABLES=1)
endfunction()

# zub_export_api(target LIBS...): links the API libraries into an executable whole, and exports
# exactly their ZUB_API symbols, so that plug-ins loaded with dlopen resolve them by name.
function(zub_export_api target)
  set(list_file ${CMAKE_CURRENT_BINARY_DIR}/${target}.exports)
  set(archives)
  foreach(lib IN LISTS ARGN)
    list(APPEND archives $<TARGET_FILE:${lib}>)
  endforeach()
  add_custom_command(OUTPUT ${list_file}
    COMMAND ${PROJECT_SOURCE_DIR}/scripts/gen-exports ${list_file} ${archives}
    DEPENDS ${ARGN} ${PROJECT_SOURCE_DIR}/scripts/gen-exports
    COMMENT "Listing the API exported by ${target}"
    VERBATIM)
  add_custom_target(${target}_exports DEPENDS ${list_file})
  add_dependencies(${target} ${target}_exports)
  # One option, so that CMake's de-duplication of link options keeps the bracket intact.
  list(JOIN archives "," archive_list)
  target_link_options(${target} PRIVATE "LINKER:--whole-archive,${archive_list},--no-whole-archive")
  target_link_libraries(${target} PRIVATE ${ARGN})
  target_link_options(${target} PRIVATE "LINKER:--dynamic-list=${list_file}")
  set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${list_file})
endfunction()

# zub_add_tests(name LABEL labels... SOURCES... [LIBS ...] [DISPLAY]): one GoogleTest executable
# per source folder; every test case becomes a CTest test carrying the folder's label.
# DISPLAY marks tests that need an X server: scripts/test runs them under xvfb-run.
function(zub_add_tests name)
  cmake_parse_arguments(T "DISPLAY" "" "LABEL;SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE zub_test_main ${T_LIBS} GTest::gtest GTest::gmock zub_warnings)
  target_compile_definitions(${name} PRIVATE ZUB_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
  # The tests' own code is built without optimisation, whatever the build type: the code under
  # test is the libraries', which keep the build's flags, while the test bodies (thousands of
  # expanded assertions) cost the optimiser about half of a test file's compile and would save
  # nothing worth having at run time. The test framework every test file includes is parsed
  # once per executable.
  target_compile_options(${name} PRIVATE -O0)
  target_precompile_headers(${name} PRIVATE <gtest/gtest.h>)
  # Discovered tests take one label (a list would be split apart on its way to CTest), so
  # several labels join with "-": `ctest -L` matches by regular expression, so "kernel-threads"
  # is selected by both -L kernel and -L threads.
  set(labels ${T_LABEL})
  if(T_DISPLAY)
    list(APPEND labels display)
  endif()
  list(JOIN labels "-" label)
  # Threaded suites are also built alone (target "threads_tests") for the ThreadSanitizer run.
  if("threads" IN_LIST T_LABEL)
    if(NOT TARGET threads_tests)
      add_custom_target(threads_tests)
    endif()
    add_dependencies(threads_tests ${name})
  endif()
  if(ZUB_TEST_SHARDS)
    # Sanitizer builds: starting an instrumented test program costs about half a second, so
    # rather than one process per test case, each program runs its cases in shards of about one
    # source file's worth (GoogleTest's own sharding splits the cases). Every case still runs.
    list(LENGTH T_SOURCES shards)
    foreach(i RANGE 1 ${shards})
      math(EXPR index "${i} - 1")
      add_test(NAME ${name}.shard${i} COMMAND ${name})
      set_tests_properties(${name}.shard${i} PROPERTIES LABELS "${label}"
        ENVIRONMENT "GTEST_TOTAL_SHARDS=${shards};GTEST_SHARD_INDEX=${index}")
    endforeach()
  else()
    gtest_discover_tests(${name}
      PROPERTIES LABELS "${label}"
      DISCOVERY_TIMEOUT 120)
  endif()
endfunction()

# zub_add_bench(name SOURCES... LIBS ...): a Google Benchmark executable under bench/.
function(zub_add_bench name)
  cmake_parse_arguments(B "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${B_SOURCES})
  target_sources(${name} PRIVATE ${PROJECT_SOURCE_DIR}/bench/support/bench_main.cpp)
  target_link_libraries(${name} PRIVATE ${B_LIBS} zub_test_support benchmark::benchmark zub_warnings)
  set_property(GLOBAL APPEND PROPERTY ZUB_BENCHMARKS ${name})
endfunction()

# zub_add_fuzzer(name SOURCES... LIBS ...): a libFuzzer target; its seed corpus lives in
# tests/fuzz/corpus/<name>/. Built only with ZUB_FUZZ.
function(zub_add_fuzzer name)
  if(NOT ZUB_FUZZ)
    return()
  endif()
  cmake_parse_arguments(F "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${F_SOURCES})
  target_link_libraries(${name} PRIVATE ${F_LIBS} zub_warnings)
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  set_property(GLOBAL APPEND PROPERTY ZUB_FUZZERS ${name})
endfunction()

# zub_add_bundle(name SOURCES... [LIBS ...]): a plug-in bundle laid out in the application
# folder's "externals": <name>.zbo/Contents/Info.plist and <name>.zbo/Contents/Linux/<name>.so.
# The bundle links no Zub library: it resolves the program's API by name when loaded. Libraries
# it links (the matrix framework) are named by soname alone, with no run path, so that the
# copy the program loaded from its own bundle is the one used.
function(zub_add_bundle name)
  cmake_parse_arguments(B "" "" "SOURCES;LIBS" ${ARGN})
  set(bundle ${CMAKE_BINARY_DIR}/dist/externals/${name}.zbo)
  add_library(${name} MODULE ${B_SOURCES})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PRIVATE ${B_LIBS} zub_warnings)
  set_target_properties(${name} PROPERTIES
    PREFIX ""
    SUFFIX ".so"
    OUTPUT_NAME ${name}
    LIBRARY_OUTPUT_DIRECTORY ${bundle}/Contents/Linux
    SKIP_BUILD_RPATH ON
    INSTALL_RPATH "")
  set(ZUB_BUNDLE_NAME ${name})
  configure_file(${PROJECT_SOURCE_DIR}/cmake/BundleInfo.plist.in ${bundle}/Contents/Info.plist
                 @ONLY)
  set_property(GLOBAL APPEND PROPERTY ZUB_BUNDLES ${name})
endfunction()
