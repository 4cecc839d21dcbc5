# The MEX modules built with the project's own declarations of the MEX interface (gateway/host), loaded into Octave.
#
# The stand-in host is compiled from the same declarations as the modules, so
# a number or a type there that differs from the host's passes every test of
# the stand-in. Octave's MEX library is a real host with MATLAB's class
# numbers: these modules, own_header/NAME.mex, take the header of the modules
# for MATLAB (not Octave's), link against Octave's library with every name
# resolved there, and run the same Octave tests as the .mex that Octave's
# header builds. They are the default variant, whose 64-bit signed index is
# Octave's mwSize; the size_t and 32-bit variants share the class numbers and
# routines, and their widths are checked against the documented ones at
# compile time (gateway/host/documented_values.cpp).
set(own_header ${CMAKE_BINARY_DIR}/own_header)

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
                     COMMAND ${CMAKE_COMMAND} -E copy ${PROJECT_SOURCE_DIR}/inst/${name}.m ${own_header})
  add_test(NAME module.${name}.own_header_exports
           COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/check_exports.sh $<TARGET_FILE:${name}_own_header> ${TOLVANIK_MEX_EXPORTS})
endfunction()

tolvanik_own_header_module(tolvanik gateway/weights_mex.cpp)
tolvanik_own_header_module(tolvanik_neighbours gateway/neighbours_mex.cpp)
tolvanik_own_header_module(tolvanik_affinity gateway/affinity_mex.cpp)
