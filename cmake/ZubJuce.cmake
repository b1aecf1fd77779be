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
  # A kernel build with the drawing library (sanitizers, fuzzing): the graphics module alone.
  target_link_libraries(zub_juce PRIVATE juce::juce_graphics juce::juce_audio_formats)
  set(ZUB_TOOLKIT_UMBRELLA <juce_graphics/juce_graphics.h>)
else()
  set(ZUB_TOOLKIT_UMBRELLA <juce_gui_basics/juce_gui_basics.h>)
  target_link_libraries(zub_juce PRIVATE
    juce::juce_core
    juce::juce_events
    juce::juce_data_structures
    juce::juce_graphics
    juce::juce_gui_basics
    juce::juce_gui_extra
    juce::juce_audio_basics
    juce::juce_audio_formats)
endif()
target_link_libraries(zub_juce PUBLIC PNG::PNG JPEG::JPEG)
# The toolkit's own code carries no debug information in the test and sanitizer builds: it is
# the largest part of every build, and its frames show by function name all the same.
if(ZUB_LEAN_DEBUG_INFO OR ZUB_SANITIZE)
  target_compile_options(zub_juce PRIVATE -g0)
endif()
# The test build may compile the toolkit with less optimisation than Zub's own code: its largest
# module takes minutes at -O2, and what the tests ask of it (small pictures, a few lines of text)
# runs as quickly at -O1.
set(ZUB_TOOLKIT_OPTIMIZATION "" CACHE STRING "Optimisation flag for the toolkit alone (e.g. -O1); empty: the build type's")
if(ZUB_TOOLKIT_OPTIMIZATION)
  target_compile_options(zub_juce PRIVATE ${ZUB_TOOLKIT_OPTIMIZATION})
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
