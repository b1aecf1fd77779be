# Compiler flags shared by every target of the project.

# Warnings apply to Zub's own code only (the toolkit is built without them).
add_library(zub_warnings INTERFACE)
target_compile_options(zub_warnings INTERFACE
  $<$<COMPILE_LANGUAGE:CXX>:-Wall -Wextra -Wformat=2 -Wno-unused-parameter>
  $<$<COMPILE_LANGUAGE:C>:-Wall -Wextra -Wformat=2 -Wno-unused-parameter>)

# Line tables only: enough for stack traces and profiles, and quicker to compile and link than
# full debug information (scripts/test builds so).
option(ZUB_LEAN_DEBUG_INFO "Build with line tables only (-g1) instead of full debug information" OFF)
if(ZUB_LEAN_DEBUG_INFO)
  foreach(lang C CXX)
    foreach(cfg DEBUG RELWITHDEBINFO)
      string(REGEX REPLACE "(^| )-g( |$)" "\\1-g1\\2" CMAKE_${lang}_FLAGS_${cfg}
             "${CMAKE_${lang}_FLAGS_${cfg}}")
    endforeach()
  endforeach()
endif()

# The optimisation of Zub's own code may differ from the build type's (scripts/test builds its
# main tree at -O1: the tests and the benchmarks' short runs need no faster code, and -O1
# compiles in about two thirds of the time -O2 takes). Targets that set a level of their own
# (the test programs' -O0, the matrix kernels' -O3) keep it; the toolkit has its own setting
# (ZUB_TOOLKIT_OPTIMIZATION).
set(ZUB_OPTIMIZATION "" CACHE STRING "Optimisation flag for Zub's own code (e.g. -O1); empty: the build type's")
if(ZUB_OPTIMIZATION)
  foreach(lang C CXX)
    foreach(cfg DEBUG RELEASE RELWITHDEBINFO MINSIZEREL)
      string(REGEX REPLACE "(^| )-O[0-3sg]?( |$)" "\\1\\2" flags "${CMAKE_${lang}_FLAGS_${cfg}}")
      set(CMAKE_${lang}_FLAGS_${cfg} "${ZUB_OPTIMIZATION} ${flags}")
    endforeach()
  endforeach()
endif()

# Test programs run one process per test case, or (the builds of scripts/test, where thousands
# of starts cost more than the cases, above all under the sanitizers) one process per shard of
# cases.
option(ZUB_TEST_SHARDS "Run each test program's cases in shards instead of one process per case" OFF)

# The LLVM linker where it is installed (scripts/install-deps installs it): it links the large
# test programs several times faster than the default linker.
find_program(ZUB_LLD ld.lld)
option(ZUB_USE_LLD "Link with lld when it is installed" ON)
if(ZUB_USE_LLD AND ZUB_LLD)
  add_link_options(-fuse-ld=lld)
endif()

if(ZUB_SANITIZE STREQUAL "address")
  # Methods are stored as generic function pointers and called back through the call unit with
  # the ABI-exact type (arity, integer or double registers, result class); the object pointer
  # they declare is their own record type by design, which the "function" check would flag.
  add_compile_options(-fsanitize=address,undefined -fno-sanitize=function -fno-omit-frame-pointer
                      -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
elseif(ZUB_SANITIZE STREQUAL "thread")
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
elseif(NOT ZUB_SANITIZE STREQUAL "")
  message(FATAL_ERROR "ZUB_SANITIZE must be empty, 'address' or 'thread'")
endif()

if(ZUB_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "ZUB_FUZZ needs clang (CC=clang CXX=clang++)")
  endif()
  add_compile_options(-fsanitize=fuzzer-no-link)
endif()

find_package(Threads REQUIRED)
find_package(PkgConfig REQUIRED)
