# The modules for GNU Octave on Linux, each function both as a .mex, through Octave's MEX interface, and as a .oct.
find_program(MKOCTFILE mkoctfile REQUIRED)
foreach(var OCTINCLUDEDIR OCTLIBDIR)
  execute_process(COMMAND ${MKOCTFILE} -p ${var} OUTPUT_VARIABLE OCTAVE_${var}
                  OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
endforeach()
set(OCTAVE_INCLUDE_DIR ${OCTAVE_OCTINCLUDEDIR})
find_library(OCTINTERP_LIBRARY octinterp PATHS ${OCTAVE_OCTLIBDIR} NO_DEFAULT_PATH REQUIRED)
find_library(OCTAVE_LIBRARY octave PATHS ${OCTAVE_OCTLIBDIR} NO_DEFAULT_PATH REQUIRED)
include(cmake/help_header.cmake)

# Octave 10 and later keep the MEX routines in a library of their own, liboctmex, and load a
# .mex only if it holds that library's SOVERSION in __octave_mex_soversion__; mkoctfile --mex
# links the library and defines the symbol, and so does this build (platform/mex_soversion.cpp),
# with the number from the library's SONAME. Octave 7 to 9 have no such library and ask nothing.
find_library(OCTMEX_LIBRARY octmex PATHS ${OCTAVE_OCTLIBDIR} NO_DEFAULT_PATH)
if(OCTMEX_LIBRARY)
  execute_process(COMMAND ${CMAKE_OBJDUMP} -p ${OCTMEX_LIBRARY} OUTPUT_VARIABLE octmex_headers
                  COMMAND_ERROR_IS_FATAL ANY)
  if(NOT octmex_headers MATCHES "SONAME +liboctmex\\.so\\.([0-9]+)")
    message(FATAL_ERROR "No SOVERSION in the SONAME of ${OCTMEX_LIBRARY}")
  endif()
  set(OCTMEX_SOVERSION ${CMAKE_MATCH_1})
  set(TOLVANIK_MEX_EXPORTS mexFunction __octave_mex_soversion__)
else()
  set(TOLVANIK_MEX_EXPORTS mexFunction)
endif()

# tolvanik_module(NAME MEX_SOURCE OCT_SOURCE HELP_MACRO) builds NAME.mex, whose
# only exports are mexFunction and, for Octave 10 and later, the SOVERSION, and NAME.oct, which carries the help of
# inst/NAME.m and hands Octave arrays of its own.
function(tolvanik_module name mex_source oct_source help_macro)
  add_library(${name}_mex MODULE ${mex_source})
  target_include_directories(${name}_mex PRIVATE ${OCTAVE_INCLUDE_DIR})
  target_link_libraries(${name}_mex PRIVATE tolvanik_arguments tolvanik_kernel)
  target_compile_options(${name}_mex PRIVATE -Wall -Wextra)
  # -Bsymbolic as mkoctfile --mex links every .mex, on each version.
  target_link_options(${name}_mex PRIVATE -Wl,-Bsymbolic -Wl,--version-script=${PROJECT_SOURCE_DIR}/platform/exports.map)
  if(OCTMEX_LIBRARY)
    target_sources(${name}_mex PRIVATE ${PROJECT_SOURCE_DIR}/platform/mex_soversion.cpp)
    target_compile_definitions(${name}_mex PRIVATE TOLVANIK_OCTMEX_SOVERSION=${OCTMEX_SOVERSION})
    target_link_libraries(${name}_mex PRIVATE ${OCTMEX_LIBRARY})
  endif()
  set_target_properties(${name}_mex PROPERTIES
                        OUTPUT_NAME ${name} PREFIX "" SUFFIX ".mex"
                        LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/mex
                        LINK_DEPENDS ${PROJECT_SOURCE_DIR}/platform/exports.map)

  set(help ${PROJECT_SOURCE_DIR}/inst/${name}.m)
  set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${help})
  tolvanik_help_header(${help} ${CMAKE_BINARY_DIR}/generated/${name}_help.h ${help_macro})
  add_library(${name}_oct MODULE ${oct_source})
  target_include_directories(${name}_oct PRIVATE ${OCTAVE_INCLUDE_DIR}/.. ${OCTAVE_INCLUDE_DIR}
                             ${CMAKE_BINARY_DIR}/generated)
  target_link_libraries(${name}_oct PRIVATE tolvanik_arguments tolvanik_kernel
                        ${OCTINTERP_LIBRARY} ${OCTAVE_LIBRARY})
  target_compile_options(${name}_oct PRIVATE -Wall -Wextra)
  set_target_properties(${name}_oct PROPERTIES
                        OUTPUT_NAME ${name} PREFIX "" SUFFIX ".oct"
                        CXX_VISIBILITY_PRESET default VISIBILITY_INLINES_HIDDEN OFF
                        LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/oct)

  # Both side by side, where Octave takes the .oct and MATLAB the .mex, each
  # folder with the help m-file that gives the MEX module its help.
  add_custom_target(${name}_module ALL
                    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/module
                    COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:${name}_mex> $<TARGET_FILE:${name}_oct>
                            ${help} ${CMAKE_BINARY_DIR}/module
                    COMMAND ${CMAKE_COMMAND} -E copy ${help} ${CMAKE_BINARY_DIR}/mex
                    COMMAND ${CMAKE_COMMAND} -E copy ${help} ${CMAKE_BINARY_DIR}/oct
                    DEPENDS ${name}_mex ${name}_oct ${help}
                    VERBATIM)
endfunction()

tolvanik_module(tolvanik gateway/weights_mex.cpp gateway/weights_oct.cpp TOLVANIK_HELP)
tolvanik_module(tolvanik_neighbours gateway/neighbours_mex.cpp gateway/neighbours_oct.cpp
                TOLVANIK_NEIGHBOURS_HELP)
tolvanik_module(tolvanik_affinity gateway/affinity_mex.cpp gateway/affinity_oct.cpp TOLVANIK_AFFINITY_HELP)
# The segmentation of a graph, where its library is built.
if(TARGET tolvanik_segmentation)
  tolvanik_module(tolvanik_segment_graph gateway/segment_graph_mex.cpp gateway/segment_graph_oct.cpp
                  TOLVANIK_SEGMENT_GRAPH_HELP)
  target_link_libraries(tolvanik_segment_graph_mex PRIVATE tolvanik_segment_arguments tolvanik_segmentation)
  target_link_libraries(tolvanik_segment_graph_oct PRIVATE tolvanik_segment_arguments tolvanik_segmentation)
endif()

# The segmentation example beside the modules, as the package has it on its path, and
# beside each folder's help m-files the internal m-files they call.
set(internal ${PROJECT_SOURCE_DIR}/inst/__tolvanik_module__.m ${PROJECT_SOURCE_DIR}/inst/__tolvanik_call__.m)
add_custom_target(tolvanik_segment_example ALL
                  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/module ${CMAKE_BINARY_DIR}/mex
                          ${CMAKE_BINARY_DIR}/oct
                  COMMAND ${CMAKE_COMMAND} -E copy ${PROJECT_SOURCE_DIR}/inst/tolvanik_segment.m ${internal}
                          ${CMAKE_BINARY_DIR}/module
                  COMMAND ${CMAKE_COMMAND} -E copy ${internal} ${CMAKE_BINARY_DIR}/mex
                  COMMAND ${CMAKE_COMMAND} -E copy ${internal} ${CMAKE_BINARY_DIR}/oct
                  DEPENDS ${PROJECT_SOURCE_DIR}/inst/tolvanik_segment.m ${internal}
                  VERBATIM)

# The Octave package: build/tolvanik-VERSION.tar.gz, for pkg install.
add_custom_target(octave_package
                  COMMAND ${PROJECT_SOURCE_DIR}/tools/make-package.sh ${CMAKE_BINARY_DIR}
                  DEPENDS ${CMAKE_BINARY_DIR}/generated/tolvanik_help.h
                          ${CMAKE_BINARY_DIR}/generated/tolvanik_neighbours_help.h
                          ${CMAKE_BINARY_DIR}/generated/tolvanik_affinity_help.h
                          $<$<TARGET_EXISTS:tolvanik_segment_graph_oct>:${CMAKE_BINARY_DIR}/generated/tolvanik_segment_graph_help.h>
                  VERBATIM)
