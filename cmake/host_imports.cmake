# The names a module binds to in a host's library, as the module's own declarations (gateway/host/mex.h) give them:
# cmake -DCOMPILER=CXX -DDEFINES=-DA,-DB -DHEADER=mex.h -DLIST=libmx.def -DOUT=FILE -DKIND=def|stub -P host_imports.cmake
#
# LIST names each routine as the module's code calls it; the header may map a
# name to another for the host at hand (a 64-bit MATLAB's versioned names), and
# the preprocessor says which, so that the choice stays in the header alone.
# KIND def writes LIST with the host's names, for an import library (Windows);
# KIND stub writes a source whose empty functions carry them, for a library to
# link against that the host's own replaces when the module loads (Linux).
string(REPLACE "," ";" DEFINES "${DEFINES}")
execute_process(COMMAND ${COMPILER} -E -dM -x c++ ${DEFINES} ${HEADER}
                OUTPUT_VARIABLE macros COMMAND_ERROR_IS_FATAL ANY)
file(STRINGS ${LIST} lines)
set(out "")
set(count 0)
foreach(line IN LISTS lines)
  if(line MATCHES "^    ([A-Za-z_][A-Za-z0-9_]*)$")
    set(name ${CMAKE_MATCH_1})
    if(macros MATCHES "#define ${name} ([A-Za-z_][A-Za-z0-9_]*)\n")
      set(name ${CMAKE_MATCH_1})
    endif()
    math(EXPR count "${count} + 1")
    if(KIND STREQUAL stub)
      string(APPEND out "extern \"C\" __attribute__((visibility(\"default\"))) void ${name}() {}\n")
    else()
      string(APPEND out "    ${name}\n")
    endif()
  elseif(KIND STREQUAL def)
    string(APPEND out "${line}\n")
  endif()
endforeach()
if(count EQUAL 0)
  message(FATAL_ERROR "no routine named in ${LIST}")
endif()
if(KIND STREQUAL stub)
  set(out "// Link-time stand-ins of the host's routines, from ${LIST}; never loaded.\n${out}")
endif()
file(WRITE ${OUT} "${out}")
