# The two modules for GNU Octave on Linux: tolvanik.mex, through Octave's MEX interface, and tolvanik.oct.
find_program(MKOCTFILE mkoctfile REQUIRED)
foreach(var OCTINCLUDEDIR OCTLIBDIR)
  execute_process(COMMAND ${MKOCTFILE} -p ${var} OUTPUT_VARIABLE OCTAVE_${var}
                  OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
endforeach()
set(OCTAVE_INCLUDE_DIR ${OCTAVE_OCTINCLUDEDIR})

# The MEX module, for any MATLAB-style host; its only export is mexFunction.
add_library(tolvanik_mex MODULE gateway/mex_gateway.cpp)
target_include_directories(tolvanik_mex PRIVATE ${OCTAVE_INCLUDE_DIR})
target_link_libraries(tolvanik_mex PRIVATE tolvanik_arguments tolvanik_kernel)
target_compile_options(tolvanik_mex PRIVATE -Wall -Wextra)
target_link_options(tolvanik_mex PRIVATE
                    -Wl,--version-script=${CMAKE_CURRENT_SOURCE_DIR}/gateway/exports.map)
set_target_properties(tolvanik_mex PROPERTIES
                      OUTPUT_NAME tolvanik PREFIX "" SUFFIX ".mex"
                      LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/mex
                      LINK_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/gateway/exports.map)

# The Octave-native module, which hands Octave its own sparse matrix.
include(cmake/help_header.cmake)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/inst/tolvanik.m)
tolvanik_help_header(${CMAKE_CURRENT_SOURCE_DIR}/inst/tolvanik.m ${CMAKE_BINARY_DIR}/generated/tolvanik_help.h)
find_library(OCTINTERP_LIBRARY octinterp PATHS ${OCTAVE_OCTLIBDIR} NO_DEFAULT_PATH REQUIRED)
find_library(OCTAVE_LIBRARY octave PATHS ${OCTAVE_OCTLIBDIR} NO_DEFAULT_PATH REQUIRED)
add_library(tolvanik_oct MODULE gateway/oct_gateway.cpp)
target_include_directories(tolvanik_oct PRIVATE ${OCTAVE_INCLUDE_DIR}/.. ${OCTAVE_INCLUDE_DIR}
                           ${CMAKE_BINARY_DIR}/generated)
target_link_libraries(tolvanik_oct PRIVATE tolvanik_arguments tolvanik_kernel
                      ${OCTINTERP_LIBRARY} ${OCTAVE_LIBRARY})
target_compile_options(tolvanik_oct PRIVATE -Wall -Wextra)
set_target_properties(tolvanik_oct PROPERTIES
                      OUTPUT_NAME tolvanik PREFIX "" SUFFIX ".oct"
                      CXX_VISIBILITY_PRESET default VISIBILITY_INLINES_HIDDEN OFF
                      LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/oct)

# Both side by side, where Octave takes the .oct and MATLAB the .mex, each
# folder with the help m-file that gives the MEX module its help.
set(help ${CMAKE_CURRENT_SOURCE_DIR}/inst/tolvanik.m)
add_custom_target(tolvanik_module ALL
                  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/module
                  COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:tolvanik_mex> $<TARGET_FILE:tolvanik_oct>
                          ${help} ${CMAKE_BINARY_DIR}/module
                  COMMAND ${CMAKE_COMMAND} -E copy ${help} ${CMAKE_BINARY_DIR}/mex
                  COMMAND ${CMAKE_COMMAND} -E copy ${help} ${CMAKE_BINARY_DIR}/oct
                  DEPENDS tolvanik_mex tolvanik_oct ${help})

# The Octave package: build/tolvanik-VERSION.tar.gz, for pkg install.
add_custom_target(octave_package
                  COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/tools/make-package.sh ${CMAKE_BINARY_DIR}
                  DEPENDS ${CMAKE_BINARY_DIR}/generated/tolvanik_help.h)
