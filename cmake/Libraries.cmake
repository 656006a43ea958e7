# Unity builds, and the viewer's libraries: a static and a shared library
# made of one set of objects.

option(OPTAVO_UNITY_BUILD "Compile the viewer, the simulated board and the test programs in batches of sources (unity build)" ON)
set(OPTAVO_UNITY_BATCH_SIZE 8 CACHE STRING "Sources in one batch of a unity build")

# Compiles the sources of target in batches, one translation unit each, of
# OPTAVO_UNITY_BATCH_SIZE sources or of the BATCH given:
#   optavo_unity_build(target [BATCH size])
# Sources that include the same headers spent most of their compile time
# parsing them and generating the same inline and template code again. Every
# source still compiles alone (-DOPTAVO_UNITY_BUILD=OFF), and the helpers a
# source keeps to itself need names of their own within its target.
function(optavo_unity_build target)
  cmake_parse_arguments(ARG "" "BATCH" "" ${ARGN})
  if(NOT ARG_BATCH)
    set(ARG_BATCH ${OPTAVO_UNITY_BATCH_SIZE})
  endif()
  if(OPTAVO_UNITY_BUILD)
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${ARG_BATCH})
  endif()
endfunction()

# Makes the objects of target_objects into two libraries over what
# compiling against them needs (the interface library target_usage):
#   target          static: the programs, which ship as single files, and the
#                   benchmarks, which measure what ships;
#   target_shared   shared: the test programs, which would otherwise each link
#                   a copy (built only when something links it; the build
#                   tree's run path finds it).
#   optavo_libraries_of_objects(target [STATIC libs...] [SHARED libs...])
# STATIC and SHARED name the libraries of ours each links besides, of its
# own kind.
function(optavo_libraries_of_objects target)
  cmake_parse_arguments(ARG "" "" "STATIC;SHARED" ${ARGN})
  add_library(${target} STATIC $<TARGET_OBJECTS:${target}_objects>)
  target_link_libraries(${target} PUBLIC ${target}_usage ${ARG_STATIC})
  add_library(${target}_shared SHARED EXCLUDE_FROM_ALL $<TARGET_OBJECTS:${target}_objects>)
  target_link_libraries(${target}_shared PUBLIC ${target}_usage ${ARG_SHARED})
endfunction()

# A library of the viewer (its engine or its shell), in the three targets
# above: target_usage (what compiling against it needs: INCLUDES,
# DEFINITIONS, LIBRARIES), target_objects (SOURCES compiled once, with moc,
# in unity batches) and the static and shared libraries of those objects.
#   optavo_viewer_library(target SOURCES files... [INCLUDES dirs...]
#                         [DEFINITIONS defs...] [LIBRARIES libs...]
#                         [STATIC libs...] [SHARED libs...])
function(optavo_viewer_library target)
  cmake_parse_arguments(ARG "" "" "SOURCES;INCLUDES;DEFINITIONS;LIBRARIES;STATIC;SHARED" ${ARGN})
  add_library(${target}_usage INTERFACE)
  target_include_directories(${target}_usage INTERFACE ${ARG_INCLUDES})
  target_compile_definitions(${target}_usage INTERFACE ${ARG_DEFINITIONS})
  target_link_libraries(${target}_usage INTERFACE ${ARG_LIBRARIES})
  add_library(${target}_objects OBJECT ${ARG_SOURCES})
  set_target_properties(${target}_objects PROPERTIES AUTOMOC ON)
  optavo_unity_build(${target}_objects)
  target_link_libraries(${target}_objects PUBLIC ${target}_usage)
  optavo_warnings(${target}_objects)
  optavo_libraries_of_objects(${target} STATIC ${ARG_STATIC} SHARED ${ARG_SHARED})
endfunction()
