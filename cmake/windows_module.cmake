# The MEX modules for MATLAB on Windows: DLLs exporting mexFunction alone, importing the host's libmx and libmex.
set(TOLVANIK_HOST_INDEX INT32 CACHE STRING "The host's sparse index type: INT32, SIZE_T or INT64")
if(CMAKE_SIZEOF_VOID_P EQUAL 8)
  set(suffix .mexw64)
else()
  set(suffix .mexw32)
endif()

# Import libraries of the host's two DLLs, from the lists of the routines that
# the module uses; the module needs no host's own files to build.
set(hostlib ${CMAKE_BINARY_DIR}/hostlib)
foreach(lib mx mex)
  add_custom_command(OUTPUT ${hostlib}/lib${lib}.a
                     COMMAND ${CMAKE_COMMAND} -E make_directory ${hostlib}
                     COMMAND ${CMAKE_DLLTOOL} -d ${CMAKE_CURRENT_SOURCE_DIR}/gateway/host/lib${lib}.def
                             -l ${hostlib}/lib${lib}.a
                     DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/gateway/host/lib${lib}.def)
endforeach()
add_custom_target(tolvanik_host_imports DEPENDS ${hostlib}/libmx.a ${hostlib}/libmex.a)

# tolvanik_windows_module(NAME SOURCE) builds mex/NAME.mexw32 or .mexw64.
function(tolvanik_windows_module name source)
  add_library(${name}_mex MODULE ${source})
  add_dependencies(${name}_mex tolvanik_host_imports)
  target_include_directories(${name}_mex PRIVATE gateway/host)
  target_compile_definitions(${name}_mex PRIVATE TOLVANIK_INDEX_${TOLVANIK_HOST_INDEX} TOLVANIK_HOST_DLL)
  target_compile_options(${name}_mex PRIVATE -Wall -Wextra)
  target_link_libraries(${name}_mex PRIVATE tolvanik_arguments tolvanik_kernel ${hostlib}/libmx.a ${hostlib}/libmex.a)
  set_target_properties(${name}_mex PROPERTIES
                        OUTPUT_NAME ${name} PREFIX "" SUFFIX ${suffix}
                        LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/mex)
endfunction()

tolvanik_windows_module(tolvanik gateway/weights_mex.cpp)
tolvanik_windows_module(tolvanik_neighbours gateway/neighbours_mex.cpp)
