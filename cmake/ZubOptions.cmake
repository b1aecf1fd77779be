# Compiler flags shared by every target of the project.

# Warnings apply to Zub's own code only (the toolkit is built without them).
add_library(zub_warnings INTERFACE)
target_compile_options(zub_warnings INTERFACE
  $<$<COMPILE_LANGUAGE:CXX>:-Wall -Wextra -Wno-unused-parameter>
  $<$<COMPILE_LANGUAGE:C>:-Wall -Wextra -Wno-unused-parameter>)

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
