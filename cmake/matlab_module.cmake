# The MEX modules for 64-bit MATLAB on Linux x86-64: matlab/NAME.mexa64, built with the module's own declarations of the host's routines.
#
# They bind to the host's versioned routines, export mexFunction and
# mexfilerequiredapiversion alone, and need no library of Octave's, nor the
# compiler's C++ runtime (MATLAB brings an older one of its own): only the C
# library and the host's libmx.so and libmex.so, as MATLAB's own mex links them.
set(matlab ${CMAKE_BINARY_DIR}/matlab)
set(TOLVANIK_MATLAB64_DEFINITIONS TOLVANIK_INDEX_SIZE_T TOLVANIK_HOST_MATLAB64)
list(TRANSFORM TOLVANIK_MATLAB64_DEFINITIONS PREPEND -D OUTPUT_VARIABLE defines)
string(REPLACE ";" "," defines "${defines}")

# Libraries to link against in place of the host's, with its names and
# sonames: the host's own, already loaded, satisfies the module's needs.
foreach(lib mx mex)
  add_custom_command(OUTPUT ${matlab}/hostlib/lib${lib}_names.cpp
                     COMMAND ${CMAKE_COMMAND} -E make_directory ${matlab}/hostlib
                     COMMAND ${CMAKE_COMMAND} -DCOMPILER=${CMAKE_CXX_COMPILER} -DDEFINES=${defines}
                             -DHEADER=${PROJECT_SOURCE_DIR}/gateway/host/mex.h
                             -DLIST=${PROJECT_SOURCE_DIR}/gateway/host/lib${lib}.def
                             -DOUT=${matlab}/hostlib/lib${lib}_names.cpp
                             -DKIND=stub -P ${PROJECT_SOURCE_DIR}/cmake/host_imports.cmake
                     VERBATIM
                     DEPENDS ${PROJECT_SOURCE_DIR}/gateway/host/lib${lib}.def ${PROJECT_SOURCE_DIR}/gateway/host/mex.h
                             ${PROJECT_SOURCE_DIR}/cmake/host_imports.cmake)
  add_library(tolvanik_host_${lib} SHARED ${matlab}/hostlib/lib${lib}_names.cpp)
  set_target_properties(tolvanik_host_${lib} PROPERTIES OUTPUT_NAME ${lib}
                        LIBRARY_OUTPUT_DIRECTORY ${matlab}/hostlib)
endforeach()

# tolvanik_matlab_module(NAME SOURCE) builds matlab/NAME.mexa64.
function(tolvanik_matlab_module name source)
  add_library(${name}_mexa64 MODULE ${source} gateway/api_version_mex.cpp gateway/host/documented_values.cpp)
  target_include_directories(${name}_mexa64 PRIVATE gateway/host)
  target_compile_definitions(${name}_mexa64 PRIVATE ${TOLVANIK_MATLAB64_DEFINITIONS})
  target_compile_options(${name}_mexa64 PRIVATE -Wall -Wextra)
  target_link_libraries(${name}_mexa64 PRIVATE tolvanik_arguments tolvanik_kernel tolvanik_host_mx tolvanik_host_mex)
  target_link_options(${name}_mexa64 PRIVATE -static-libstdc++ -static-libgcc -Wl,--no-undefined
                      -Wl,--version-script=${PROJECT_SOURCE_DIR}/platform/exports_matlab64.map)
  set_target_properties(${name}_mexa64 PROPERTIES
                        OUTPUT_NAME ${name} PREFIX "" SUFFIX ".mexa64" SKIP_BUILD_RPATH ON
                        LIBRARY_OUTPUT_DIRECTORY ${matlab}
                        LINK_DEPENDS ${PROJECT_SOURCE_DIR}/platform/exports_matlab64.map)
  add_custom_command(TARGET ${name}_mexa64 POST_BUILD
                     COMMAND ${CMAKE_COMMAND} -E copy ${PROJECT_SOURCE_DIR}/inst/${name}.m ${matlab}
                     VERBATIM)
endfunction()

tolvanik_matlab_module(tolvanik gateway/weights_mex.cpp)
tolvanik_matlab_module(tolvanik_neighbours gateway/neighbours_mex.cpp)
tolvanik_matlab_module(tolvanik_affinity gateway/affinity_mex.cpp)
if(TARGET tolvanik_segmentation)
  tolvanik_matlab_module(tolvanik_segment_graph gateway/segment_graph_mex.cpp)
  target_link_libraries(tolvanik_segment_graph_mexa64 PRIVATE tolvanik_segment_arguments tolvanik_segmentation)
endif()
