# The UI toolkit, compiled once into one static library that every other target links.
# Module targets are interface libraries carrying their sources: linking them privately here
# compiles each module exactly once; consumers get the include folders and the definitions
# re-exported below.
find_package(JUCE CONFIG REQUIRED)
# Debian's toolkit uses the system image libraries instead of its own copies.
find_package(PNG REQUIRED)
find_package(JPEG REQUIRED)

add_library(zub_juce STATIC)
# Each module is one translation unit of its own already.
set_target_properties(zub_juce PROPERTIES UNITY_BUILD OFF)
if(ZUB_KERNEL_ONLY)
  # A kernel build with the drawing library (sanitizers, fuzzing): the graphics module, and the
  # GUI module for the vector drawings (graphics/vector), which need its drawables.
  set(zub_juce_modules juce::juce_graphics juce::juce_gui_basics juce::juce_audio_formats)
  set(ZUB_TOOLKIT_UMBRELLA <juce_graphics/juce_graphics.h>)
else()
  set(ZUB_TOOLKIT_UMBRELLA <juce_gui_basics/juce_gui_basics.h>)
  set(zub_juce_modules
    juce::juce_core
    juce::juce_events
    juce::juce_data_structures
    juce::juce_graphics
    juce::juce_gui_basics
    juce::juce_gui_extra
    juce::juce_audio_basics
    juce::juce_audio_formats)
endif()
target_link_libraries(zub_juce PRIVATE ${zub_juce_modules})
target_link_libraries(zub_juce PUBLIC PNG::PNG JPEG::JPEG)
# The toolkit's own code carries no debug information in the test and sanitizer builds: it is
# the largest part of every build, and its frames show by function name all the same.
if(ZUB_LEAN_DEBUG_INFO OR ZUB_SANITIZE)
  target_compile_options(zub_juce PRIVATE -g0)
endif()
# The test build may compile the toolkit with less optimisation than Zub's own code (scripts/test
# compiles it without): its largest module takes minutes at -O2, and what the tests ask of it
# (small pictures, a few lines of text) runs quickly enough unoptimised.
set(ZUB_TOOLKIT_OPTIMIZATION "" CACHE STRING "Optimisation flag for the toolkit alone (e.g. -O1); empty: the build type's")
if(ZUB_TOOLKIT_OPTIMIZATION)
  target_compile_options(zub_juce PRIVATE ${ZUB_TOOLKIT_OPTIMIZATION})
endif()
# The sanitizer builds compile the toolkit without instrumentation: instrumented, its modules
# take two to three times as long to compile, and the sanitizers check Zub's own code, which is
# instrumented, all the same (allocations and the C library calls the toolkit makes are still
# watched through the sanitizer's run-time). Its object code is then the same in the AddressSanitizer
# and the ThreadSanitizer builds, so one may link the other's copy (ZUB_TOOLKIT_LIBRARY).
if(ZUB_SANITIZE OR ZUB_FUZZ)
  target_compile_options(zub_juce PRIVATE -fno-sanitize=all)
endif()
set(ZUB_TOOLKIT_LIBRARY "" CACHE FILEPATH
    "A toolkit archive built by another build folder of the same compiler and flags, linked instead of compiling the toolkit again")
if(ZUB_TOOLKIT_LIBRARY)
  # The modules' sources stay listed (their headers, definitions and libraries still reach
  # every consumer) but are not compiled.
  set(todo ${zub_juce_modules})
  set(seen)
  while(todo)
    list(POP_FRONT todo module)
    if(module IN_LIST seen OR NOT TARGET ${module})
      continue()
    endif()
    list(APPEND seen ${module})
    get_target_property(sources ${module} INTERFACE_SOURCES)
    if(sources)
      set_source_files_properties(${sources} PROPERTIES HEADER_FILE_ONLY ON)
    endif()
    get_target_property(deps ${module} INTERFACE_LINK_LIBRARIES)
    if(deps)
      list(FILTER deps INCLUDE REGEX "^juce")
      list(APPEND todo ${deps})
    endif()
  endwhile()
  target_link_libraries(zub_juce PUBLIC ${ZUB_TOOLKIT_LIBRARY})
endif()
# Sound files (the audio library): the toolkit's FLAC and Ogg Vorbis formats use the system codecs.
find_package(PkgConfig REQUIRED)
pkg_check_modules(ZUB_CODECS REQUIRED IMPORTED_TARGET flac vorbis vorbisenc vorbisfile ogg)
target_link_libraries(zub_juce PUBLIC PkgConfig::ZUB_CODECS)

# One set of configuration flags for the library and every consumer.
target_compile_definitions(zub_juce PUBLIC
  JUCE_GLOBAL_MODULE_SETTINGS_INCLUDED=1
  JUCE_STANDALONE_APPLICATION=1
  JUCE_WEB_BROWSER=0
  JUCE_USE_CURL=0
  JUCE_MODAL_LOOPS_PERMITTED=1
  JUCE_CHECK_MEMORY_LEAKS=0)
target_include_directories(zub_juce SYSTEM INTERFACE
  $<TARGET_PROPERTY:zub_juce,INCLUDE_DIRECTORIES>)
target_compile_definitions(zub_juce INTERFACE
  $<TARGET_PROPERTY:zub_juce,COMPILE_DEFINITIONS>)
