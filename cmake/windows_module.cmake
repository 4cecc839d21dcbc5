# The MEX modules for MATLAB on Windows: DLLs importing the host's libmx and libmex, exporting mexFunction (and, for 64-bit MATLAB, mexfilerequiredapiversion).
set(TOLVANIK_HOST_INDEX INT32 CACHE STRING "The host's sparse index type: INT32, SIZE_T or INT64")
option(TOLVANIK_HOST_MATLAB64 "Build for 64-bit MATLAB: its versioned routines and its API version export" OFF)
if(CMAKE_SIZEOF_VOID_P EQUAL 8)
  set(suffix .mexw64)
else()
  set(suffix .mexw32)
endif()
set(TOLVANIK_HOST_DEFINITIONS TOLVANIK_INDEX_${TOLVANIK_HOST_INDEX})
if(TOLVANIK_HOST_MATLAB64)
  list(APPEND TOLVANIK_HOST_DEFINITIONS TOLVANIK_HOST_MATLAB64)
endif()

# tolvanik_host_imports(TARGET DIR DEFINITIONS...) makes DIR/libmx.a and DIR/libmex.a, import
# libraries of the host's two DLLs, from the lists of the routines that the
# module uses under the names that the module's declarations give them with
# those definitions; the module needs no host's own files to build.
function(tolvanik_host_imports target dir)
  list(TRANSFORM ARGN PREPEND -D OUTPUT_VARIABLE defines)
  string(REPLACE ";" "," defines "${defines}")
  foreach(lib mx mex)
    add_custom_command(OUTPUT ${dir}/lib${lib}.def ${dir}/lib${lib}.a
                       COMMAND ${CMAKE_COMMAND} -E make_directory ${dir}
                       COMMAND ${CMAKE_COMMAND} -DCOMPILER=${CMAKE_CXX_COMPILER} -DDEFINES=${defines}
                               -DHEADER=${PROJECT_SOURCE_DIR}/gateway/host/mex.h
                               -DLIST=${PROJECT_SOURCE_DIR}/gateway/host/lib${lib}.def -DOUT=${dir}/lib${lib}.def
                               -DKIND=def -P ${PROJECT_SOURCE_DIR}/cmake/host_imports.cmake
                       COMMAND ${CMAKE_DLLTOOL} -d ${dir}/lib${lib}.def -l ${dir}/lib${lib}.a
                       DEPENDS ${PROJECT_SOURCE_DIR}/gateway/host/lib${lib}.def ${PROJECT_SOURCE_DIR}/gateway/host/mex.h
                               ${PROJECT_SOURCE_DIR}/cmake/host_imports.cmake
                       VERBATIM)
  endforeach()
  add_custom_target(${target} DEPENDS ${dir}/libmx.a ${dir}/libmex.a)
endfunction()

set(hostlib ${CMAKE_BINARY_DIR}/hostlib)
tolvanik_host_imports(tolvanik_host_imports ${hostlib} ${TOLVANIK_HOST_DEFINITIONS})

# tolvanik_windows_module(NAME SOURCE) builds mex/NAME.mexw32 or .mexw64.
function(tolvanik_windows_module name source)
  add_library(${name}_mex MODULE ${source} gateway/api_version_mex.cpp gateway/host/documented_values.cpp)
  add_dependencies(${name}_mex tolvanik_host_imports)
  target_include_directories(${name}_mex PRIVATE gateway/host)
  target_compile_definitions(${name}_mex PRIVATE ${TOLVANIK_HOST_DEFINITIONS} TOLVANIK_HOST_DLL)
  target_compile_options(${name}_mex PRIVATE -Wall -Wextra)
  target_link_libraries(${name}_mex PRIVATE tolvanik_arguments tolvanik_kernel ${hostlib}/libmx.a ${hostlib}/libmex.a)
  set_target_properties(${name}_mex PROPERTIES
                        OUTPUT_NAME ${name} PREFIX "" SUFFIX ${suffix}
                        LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/mex)
endfunction()

tolvanik_windows_module(tolvanik gateway/weights_mex.cpp)
tolvanik_windows_module(tolvanik_neighbours gateway/neighbours_mex.cpp)
tolvanik_windows_module(tolvanik_affinity gateway/affinity_mex.cpp)
if(TARGET tolvanik_segmentation)
  tolvanik_windows_module(tolvanik_segment_graph gateway/segment_graph_mex.cpp)
  target_link_libraries(tolvanik_segment_graph_mex PRIVATE tolvanik_segment_arguments tolvanik_segmentation)
endif()
