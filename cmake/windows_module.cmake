# The MEX module for MATLAB on Windows: a DLL exporting mexFunction alone, importing the host's libmx and libmex.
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

add_library(tolvanik_mex MODULE gateway/mex_gateway.cpp)
add_dependencies(tolvanik_mex tolvanik_host_imports)
target_include_directories(tolvanik_mex PRIVATE gateway/host)
target_compile_definitions(tolvanik_mex PRIVATE TOLVANIK_INDEX_${TOLVANIK_HOST_INDEX} TOLVANIK_HOST_DLL)
target_compile_options(tolvanik_mex PRIVATE -Wall -Wextra)
target_link_libraries(tolvanik_mex PRIVATE tolvanik_arguments tolvanik_kernel ${hostlib}/libmx.a ${hostlib}/libmex.a)
set_target_properties(tolvanik_mex PROPERTIES
                      OUTPUT_NAME tolvanik PREFIX "" SUFFIX ${suffix}
                      LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/mex)
