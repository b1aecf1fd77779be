# Helpers used by the folder CMakeLists files.

# Every library, test and benchmark program made by these helpers is listed, so that the end of
# the configuration (zub_finish_targets) can give each one the build settings that depend on
# what it links.
function(zub_register_target name)
  set_property(GLOBAL APPEND PROPERTY ZUB_TARGETS ${name})
endfunction()

# The standard headers most of Zub's sources include: compiled once per target into its
# precompiled header rather than parsed again for every batch of sources.
set(ZUB_PRECOMPILED_STD_HEADERS
  <algorithm> <atomic> <cmath> <cstddef> <cstdint> <cstdio> <cstdlib> <cstring> <functional>
  <map> <memory> <mutex> <string> <string_view> <thread> <unordered_map> <utility> <vector>)

# zub_uses_toolkit(target out): whether the target reaches the toolkit library through what it
# links, directly or through other targets of the project.
function(zub_uses_toolkit target out)
  set(seen)
  set(todo ${target})
  set(found FALSE)
  while(todo)
    list(POP_FRONT todo t)
    if(t IN_LIST seen OR NOT TARGET ${t})
      continue()
    endif()
    list(APPEND seen ${t})
    if(t STREQUAL "zub_juce")
      set(found TRUE)
      break()
    endif()
    get_target_property(type ${t} TYPE)
    set(deps)
    if(NOT type STREQUAL "INTERFACE_LIBRARY")
      get_target_property(direct ${t} LINK_LIBRARIES)
      if(direct)
        list(APPEND deps ${direct})
      endif()
    endif()
    get_target_property(iface ${t} INTERFACE_LINK_LIBRARIES)
    if(iface)
      list(APPEND deps ${iface})
    endif()
    foreach(d IN LISTS deps)
      # Entries linked from another folder carry a scope marker; link-only wrappers keep
      # the target name inside.
      string(REGEX REPLACE "^\\$<LINK_ONLY:(.*)>$" "\\1" d "${d}")
      string(REGEX REPLACE "^::@\\(.*\\)$" "" d "${d}")
      string(REGEX REPLACE "::@\\(.*\\)$" "" d "${d}")
      if(d AND TARGET ${d})
        list(APPEND todo ${d})
      endif()
    endforeach()
  endwhile()
  set(${out} ${found} PARENT_SCOPE)
endfunction()

# zub_toolkit_sources(target out): how many of the target's own sources include a toolkit header,
# directly or through one of the project's headers that does (ZUB_TOOLKIT_HEADERS).
function(zub_toolkit_sources target out)
  get_target_property(sources ${target} SOURCES)
  get_target_property(dir ${target} SOURCE_DIR)
  set(n 0)
  foreach(src IN LISTS sources)
    if(NOT IS_ABSOLUTE "${src}")
      set(src "${dir}/${src}")
    endif()
    if(NOT src MATCHES "\\.(cpp|cc|cxx)$" OR NOT EXISTS "${src}")
      continue()
    endif()
    file(STRINGS "${src}" includes REGEX "^#include [<\"]")
    foreach(line IN LISTS includes)
      string(REGEX REPLACE "^#include [<\"]([^>\"]+)[>\"].*" "\\1" header "${line}")
      if(header MATCHES "^juce_" OR header IN_LIST ZUB_TOOLKIT_HEADERS)
        math(EXPR n "${n} + 1")
        break()
      endif()
    endforeach()
  endforeach()
  set(${out} ${n} PARENT_SCOPE)
endfunction()

# zub_finish_targets(): called once at the end of the top-level CMakeLists. Each listed target
# precompiles the standard headers above and its own extra headers (property ZUB_PRECOMPILE,
# e.g. the test framework's). A target that links the toolkit also precompiles the toolkit's
# umbrella header when at least two of its translation units (batches) would parse it: building
# that header costs about twenty seconds per target, parsing it about as much per unit.
function(zub_finish_targets)
  file(GLOB_RECURSE headers RELATIVE ${PROJECT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/*.h)
  set(toolkit_headers)
  foreach(h IN LISTS headers)
    if(h MATCHES "^(build|third_party)/")
      continue()
    endif()
    file(STRINGS "${PROJECT_SOURCE_DIR}/${h}" uses REGEX "^#include <juce_")
    if(uses)
      list(APPEND toolkit_headers ${h})
    endif()
  endforeach()
  set(ZUB_TOOLKIT_HEADERS ${toolkit_headers})
  get_property(targets GLOBAL PROPERTY ZUB_TARGETS)
  foreach(t IN LISTS targets)
    set(headers ${ZUB_PRECOMPILED_STD_HEADERS})
    zub_uses_toolkit(${t} toolkit)
    if(toolkit)
      zub_toolkit_sources(${t} users)
      get_target_property(sources ${t} SOURCES)
      list(LENGTH sources units)
      if(CMAKE_UNITY_BUILD)
        if(CMAKE_UNITY_BUILD_BATCH_SIZE)
          math(EXPR units "(${units} + ${CMAKE_UNITY_BUILD_BATCH_SIZE} - 1) / ${CMAKE_UNITY_BUILD_BATCH_SIZE}")
        else()
          set(units 1)
        endif()
      endif()
      if(users LESS units)
        set(units ${users})
      endif()
      if(units GREATER_EQUAL 2)
        list(APPEND headers ${ZUB_TOOLKIT_UMBRELLA})
      endif()
    endif()
    get_target_property(extra ${t} ZUB_PRECOMPILE)
    if(extra)
      list(APPEND headers ${extra})
    endif()
    list(TRANSFORM headers PREPEND "$<$<COMPILE_LANGUAGE:CXX>:")
    list(TRANSFORM headers APPEND ">")
    target_precompile_headers(${t} PRIVATE ${headers})
  endforeach()
endfunction()

# zub_add_library(name SOURCES...): one static library per source folder of the layout.
function(zub_add_library name)
  add_library(${name} STATIC ${ARGN})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PRIVATE zub_warnings)
  zub_register_target(${name})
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
  # SDK headers that tests of plug-in code include defer to the program's own records.
  target_compile_definitions(${name} PRIVATE ZUB_SOURCE_TREE)
  target_compile_definitions(${name} PRIVATE ZUB_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
  # The tests' own code is built without optimisation, whatever the build type: the code under
  # test is the libraries', which keep the build's flags, while the test bodies (thousands of
  # expanded assertions) cost the optimiser about half of a test file's compile and would save
  # nothing worth having at run time. The test framework every test file includes is parsed
  # once per executable.
  target_compile_options(${name} PRIVATE -O0)
  set_target_properties(${name} PROPERTIES ZUB_PRECOMPILE <gtest/gtest.h>)
  zub_register_target(${name})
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
  set_target_properties(${name} PROPERTIES ZUB_PRECOMPILE <benchmark/benchmark.h>)
  zub_register_target(${name})
  target_compile_definitions(${name} PRIVATE ZUB_SOURCE_TREE)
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
  target_compile_definitions(${name} PRIVATE ZUB_SOURCE_TREE)
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  set_property(GLOBAL APPEND PROPERTY ZUB_FUZZERS ${name})
endfunction()

# zub_plugin_target(target [DIRS dirs...]): code that Zub loads (bundles, drivers, the matrix
# framework) is built against the SDK alone: its include path is sdk/ (and its own folders of
# the plug-ins' tree), never Zub's sources, so it can use only what the program exports. The
# SDK tests check every target listed here.
function(zub_plugin_target target)
  cmake_parse_arguments(P "" "" "DIRS" ${ARGN})
  target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR}/sdk ${P_DIRS})
  target_link_libraries(${target} PRIVATE zub_warnings)
  set_property(GLOBAL APPEND PROPERTY ZUB_PLUGIN_TARGETS ${target})
endfunction()

# zub_add_bundle(name SOURCES... [LIBS ...] [DIRS ...]): a plug-in bundle laid out in the application
# folder's "externals": <name>.zbo/Contents/Info.plist and <name>.zbo/Contents/Linux/<name>.so.
# The bundle links no Zub library: it resolves the program's API by name when loaded. Libraries
# it links (the matrix framework) are named by soname alone, with no run path, so that the
# copy the program loaded from its own bundle is the one used.
function(zub_add_bundle name)
  cmake_parse_arguments(B "" "" "SOURCES;LIBS;DIRS" ${ARGN})
  set(bundle ${CMAKE_BINARY_DIR}/dist/externals/${name}.zbo)
  add_library(${name} MODULE ${B_SOURCES})
  zub_plugin_target(${name} DIRS ${B_DIRS})
  target_link_libraries(${name} PRIVATE ${B_LIBS})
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
