# The MEX modules built with the project's own declarations of the MEX interface (gateway/host), loaded into Octave.
#
# The stand-in host is compiled from the same declarations as the modules, so
# a number or a type there that differs from the host's passes every test of
# the stand-in. Octave's MEX library is a real host with MATLAB's class
# numbers: these modules, own_header/NAME.mex, take the header of the modules
# for MATLAB (not Octave's), link against Octave's library with every name
# resolved there, and run the same Octave tests as the .mex that Octave's
# header builds. They are the default variant, whose 64-bit signed index is
# Octave's mwSize. The modules for 64-bit MATLAB (the size_t variant) run the
# same tests below, where Octave allows; the 32-bit variant, whose index
# Octave's library has not, shares the class numbers and routines, and every
# variant's widths are checked against the documented ones at compile time
# (gateway/host/documented_values.cpp).
set(own_header ${CMAKE_BINARY_DIR}/own_header)
# The modules that octave_tests.cmake runs its tests through besides the .mex and the .oct.
set(TOLVANIK_REAL_HOST_MODULES own_header)

# tolvanik_own_header_module(NAME SOURCE) builds own_header/NAME.mex beside its help m-file.
function(tolvanik_own_header_module name source)
  add_library(${name}_own_header MODULE ${PROJECT_SOURCE_DIR}/${source}
              ${PROJECT_SOURCE_DIR}/gateway/host/documented_values.cpp)
  target_include_directories(${name}_own_header PRIVATE ${PROJECT_SOURCE_DIR}/gateway/host)
  target_compile_options(${name}_own_header PRIVATE -Wall -Wextra)
  target_link_libraries(${name}_own_header PRIVATE tolvanik_arguments tolvanik_kernel
                        ${OCTINTERP_LIBRARY} ${OCTAVE_LIBRARY})
  # Every routine the module calls is found in Octave's libraries when it is linked.
  target_link_options(${name}_own_header PRIVATE -Wl,--no-undefined -Wl,-Bsymbolic
                      -Wl,--version-script=${PROJECT_SOURCE_DIR}/platform/exports.map)
  if(OCTMEX_LIBRARY)
    target_sources(${name}_own_header PRIVATE ${PROJECT_SOURCE_DIR}/platform/mex_soversion.cpp)
    target_compile_definitions(${name}_own_header PRIVATE TOLVANIK_OCTMEX_SOVERSION=${OCTMEX_SOVERSION})
    target_link_libraries(${name}_own_header PRIVATE ${OCTMEX_LIBRARY})
  endif()
  set_target_properties(${name}_own_header PROPERTIES
                        OUTPUT_NAME ${name} PREFIX "" SUFFIX ".mex"
                        LIBRARY_OUTPUT_DIRECTORY ${own_header}
                        LINK_DEPENDS ${PROJECT_SOURCE_DIR}/platform/exports.map)
  add_custom_command(TARGET ${name}_own_header POST_BUILD
                     COMMAND ${CMAKE_COMMAND} -E copy ${PROJECT_SOURCE_DIR}/inst/${name}.m ${own_header}
                     VERBATIM)
  add_test(NAME module.${name}.own_header_exports
           COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/check_exports.sh $<TARGET_FILE:${name}_own_header> ${TOLVANIK_MEX_EXPORTS})
endfunction()

tolvanik_own_header_module(tolvanik gateway/weights_mex.cpp)
tolvanik_own_header_module(tolvanik_neighbours gateway/neighbours_mex.cpp)
tolvanik_own_header_module(tolvanik_affinity gateway/affinity_mex.cpp)
if(TARGET tolvanik_segmentation)
  tolvanik_own_header_module(tolvanik_segment_graph gateway/segment_graph_mex.cpp)
  target_link_libraries(tolvanik_segment_graph_own_header PRIVATE tolvanik_segment_arguments tolvanik_segmentation)
endif()

# The modules for 64-bit MATLAB themselves (matlab/NAME.mexa64, byte for byte) in Octave's MEX library,
# with the versioned routines that Octave lacks given over its plain ones (real_host/versioned_names.cpp).
# Octave 10 and later load no .mex without their library's SOVERSION in it, which a module for MATLAB
# has not: with those, the default variant above alone.
if(TARGET tolvanik_mexa64 AND NOT OCTMEX_LIBRARY)
  set(matlab64_in_octave ${CMAKE_BINARY_DIR}/matlab64_in_octave)
  add_library(octave_versioned_mx SHARED real_host/versioned_names.cpp)
  target_include_directories(octave_versioned_mx PRIVATE ${OCTAVE_INCLUDE_DIR})
  target_link_libraries(octave_versioned_mx PRIVATE ${OCTINTERP_LIBRARY} ${OCTAVE_LIBRARY})
  target_link_options(octave_versioned_mx PRIVATE -Wl,--no-undefined)
  add_library(octave_versioned_mex SHARED real_host/versioned_names.cpp)
  target_compile_definitions(octave_versioned_mex PRIVATE TOLVANIK_NO_ROUTINES)
  foreach(lib mx mex)
    set_target_properties(octave_versioned_${lib} PROPERTIES OUTPUT_NAME ${lib}
                          LIBRARY_OUTPUT_DIRECTORY ${matlab64_in_octave}/lib)
  endforeach()
  set(matlab64_names tolvanik tolvanik_neighbours tolvanik_affinity)
  if(TARGET tolvanik_segment_graph_mexa64)
    list(APPEND matlab64_names tolvanik_segment_graph)
  endif()
  foreach(name ${matlab64_names})
    # Octave takes a module only as NAME.mex; the test names it through a target, as the others.
    add_custom_command(OUTPUT ${matlab64_in_octave}/${name}.mex
                       COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:${name}_mexa64> ${matlab64_in_octave}/${name}.mex
                       COMMAND ${CMAKE_COMMAND} -E copy ${PROJECT_SOURCE_DIR}/inst/${name}.m ${matlab64_in_octave}
                       DEPENDS ${name}_mexa64 ${PROJECT_SOURCE_DIR}/inst/${name}.m
                       VERBATIM)
    list(APPEND copies ${matlab64_in_octave}/${name}.mex)
    add_library(${name}_matlab64 MODULE IMPORTED)
    set_target_properties(${name}_matlab64 PROPERTIES IMPORTED_LOCATION ${matlab64_in_octave}/${name}.mex)
  endforeach()
  add_custom_target(matlab64_in_octave ALL DEPENDS ${copies} octave_versioned_mx octave_versioned_mex)
  list(APPEND TOLVANIK_REAL_HOST_MODULES matlab64)
endif()
