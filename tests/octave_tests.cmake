# The tests of the built Octave modules, which need Octave alone: the exports, the C++11 compile, the mex
# command, the Octave tests of each module, the batch example and the package.
if(TOLVANIK_MODULE AND NOT WIN32)
  set(exported_modules tolvanik tolvanik_neighbours tolvanik_affinity)
  if(TARGET tolvanik_segment_graph_mex)
    list(APPEND exported_modules tolvanik_segment_graph)
  endif()
  foreach(module ${exported_modules})
    add_test(NAME module.${module}.exports COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/check_exports.sh $<TARGET_FILE:${module}_mex>
                                                      ${TOLVANIK_MEX_EXPORTS})
  endforeach()
  # Hosts' own build commands may compile with C++11 defaults.
  add_test(NAME module.compiles_as_cxx11
           COMMAND ${CMAKE_CXX_COMPILER} -std=c++11 -fsyntax-only -Wall -Wextra -Werror
                   -I${PROJECT_SOURCE_DIR}/kernel -I${PROJECT_SOURCE_DIR}/gateway -I${PROJECT_SOURCE_DIR}/platform
                   -I${OCTAVE_INCLUDE_DIR}
                   ${PROJECT_SOURCE_DIR}/kernel/weights.cpp ${PROJECT_SOURCE_DIR}/kernel/chunk_way_choice.cpp
                   ${PROJECT_SOURCE_DIR}/kernel/chunk_way_portable.cpp ${PROJECT_SOURCE_DIR}/kernel/chunk_way_four_lane.cpp
                   ${PROJECT_SOURCE_DIR}/kernel/exp_four_lane.cpp
                   ${PROJECT_SOURCE_DIR}/kernel/neighbours.cpp ${PROJECT_SOURCE_DIR}/kernel/colour_weights.cpp
                   ${PROJECT_SOURCE_DIR}/kernel/threaded_weights.cpp ${PROJECT_SOURCE_DIR}/kernel/worker_threads.cpp
                   ${PROJECT_SOURCE_DIR}/kernel/threaded_neighbours.cpp ${PROJECT_SOURCE_DIR}/kernel/fused_affinity.cpp
                   ${PROJECT_SOURCE_DIR}/gateway/weights_arguments.cpp ${PROJECT_SOURCE_DIR}/gateway/neighbours_arguments.cpp
                   ${PROJECT_SOURCE_DIR}/gateway/affinity_arguments.cpp ${PROJECT_SOURCE_DIR}/gateway/affinity_memory.cpp
                   ${PROJECT_SOURCE_DIR}/gateway/affinity_image.cpp ${PROJECT_SOURCE_DIR}/gateway/affinity_warnings.cpp
                   ${PROJECT_SOURCE_DIR}/gateway/affinity_lists.cpp ${PROJECT_SOURCE_DIR}/gateway/affinity_mex.cpp
                   ${PROJECT_SOURCE_DIR}/gateway/affinity_options.cpp ${PROJECT_SOURCE_DIR}/gateway/affinity_threaded.cpp
                   ${PROJECT_SOURCE_DIR}/platform/memory_left.cpp ${PROJECT_SOURCE_DIR}/platform/thread_count.cpp
                   ${PROJECT_SOURCE_DIR}/platform/native_threads.cpp
                   ${PROJECT_SOURCE_DIR}/gateway/weights_mex.cpp ${PROJECT_SOURCE_DIR}/gateway/neighbours_mex.cpp)

  find_program(OCTAVE_CLI octave-cli REQUIRED)
  # Octave with the folders as data, in its environment (TOLVANIK_SOURCE, TOLVANIK_BUILD, and
  # TOLVANIK_MODULE where a test names the module's folder), read with getenv: a folder pasted
  # into --eval code breaks it where the folder's name holds a quote.
  set(octave_run ${CMAKE_COMMAND} -E env "TOLVANIK_SOURCE=${PROJECT_SOURCE_DIR}" "TOLVANIK_BUILD=${CMAKE_BINARY_DIR}")
  set(octave_cli ${OCTAVE_CLI} --no-gui --no-history --no-window-system --norc --eval)
  set(source_folder "getenv('TOLVANIK_SOURCE')")
  set(test_folder "fullfile(getenv('TOLVANIK_SOURCE'), 'tests', 'octave')")
  # The module as the README's mex command builds it, with the host's flags alone.
  add_test(NAME module.mex_command_bits
           COMMAND ${octave_run} ${octave_cli}
                   "addpath(fullfile(${source_folder}, 'inst'), ${test_folder}); mex_command_bits(${source_folder})")
  # Bounds on the tests that call the modules, so that a fault that spins in
  # a call fails in minutes, not at ctest's limit: a few times what a test
  # takes on two busy cores (a suite or a foreign-values run: a few seconds;
  # a soak, the mex command's builds, a segmentation run: under a minute).
  set(octave_suite_seconds 60)
  set(octave_long_seconds 300)
  set_tests_properties(module.mex_command_bits PROPERTIES TIMEOUT ${octave_long_seconds})
  # tools/demo.sh from a clone with a quote in its folder's name, its steps stood in for.
  add_test(NAME scripts.demo COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/check_demo_script.sh ${PROJECT_SOURCE_DIR})
  # The help m-files with no module on the path: each call ends with their message.
  add_test(NAME octave.without_module
           COMMAND ${octave_run} ${octave_cli}
                   "addpath(${test_folder}); without_module(fullfile(${source_folder}, 'inst'))")
  # The same Octave tests against each module alone on the path, with the
  # tests of the m-files that users get beside it: the .mex, the .oct, and the
  # modules of the project's own MEX header in Octave's MEX library, a real
  # host (own_header_modules.cmake).
  # The compiled segmentation's own suite, where its library is built.
  set(segment_graph_suites "")
  if(TARGET tolvanik_segment_graph_oct)
    set(segment_graph_suites tolvanik_segment_graph)
  endif()
  foreach(module mex oct ${TOLVANIK_REAL_HOST_MODULES})
    set(module_run ${octave_run} "TOLVANIK_MODULE=$<TARGET_FILE_DIR:tolvanik_${module}>")
    set(path "addpath(getenv('TOLVANIK_MODULE'), fullfile(${source_folder}, 'inst'), ${test_folder})")
    foreach(suite tolvanik_tests tolvanik tolvanik_neighbours neighbours_tests tolvanik_segment tolvanik_affinity affinity_tests
                  __tolvanik_module__ __tolvanik_call__ ${segment_graph_suites})
      add_test(NAME octave.${module}.${suite}
               COMMAND ${module_run} ${octave_cli} "${path}; exit (! test ('${suite}', 'quiet', stdout))")
      # The segmentation's own suite segments tens of images, some through the factor: tens of
      # seconds on two busy cores, where the others take a few.
      if(suite STREQUAL "tolvanik_segment")
        set_tests_properties(octave.${module}.${suite} PROPERTIES TIMEOUT ${octave_long_seconds})
      else()
        set_tests_properties(octave.${module}.${suite} PROPERTIES TIMEOUT ${octave_suite_seconds})
      endif()
    endforeach()
    # Values without numeric data in every slot, each call in a process of its own.
    foreach(kind handle struct cell object)
      add_test(NAME octave.${module}.foreign_${kind}
               COMMAND ${octave_run} "TOLVANIK_MODULE=$<TARGET_FILE_DIR:tolvanik_${module}>" ${octave_cli}
                       "addpath(${test_folder}); foreign_values(getenv('TOLVANIK_MODULE'), '${kind}')")
      add_test(NAME octave.${module}.neighbours_foreign_${kind}
               COMMAND ${octave_run} "TOLVANIK_MODULE=$<TARGET_FILE_DIR:tolvanik_neighbours_${module}>" ${octave_cli}
                       "addpath(${test_folder}); foreign_values(getenv('TOLVANIK_MODULE'), '${kind}', 'tolvanik_neighbours')")
      add_test(NAME octave.${module}.affinity_foreign_${kind}
               COMMAND ${octave_run} "TOLVANIK_MODULE=$<TARGET_FILE_DIR:tolvanik_affinity_${module}>" ${octave_cli}
                       "addpath(${test_folder}); foreign_values(getenv('TOLVANIK_MODULE'), '${kind}', 'tolvanik_affinity')")
      set_tests_properties(octave.${module}.foreign_${kind} octave.${module}.neighbours_foreign_${kind}
                           octave.${module}.affinity_foreign_${kind} PROPERTIES TIMEOUT ${octave_suite_seconds})
    endforeach()
    add_test(NAME octave.${module}.soak
             COMMAND ${module_run} ${octave_cli} "${path}; tolvanik_soak")
    set_tests_properties(octave.${module}.soak PROPERTIES TIMEOUT ${octave_long_seconds})
  endforeach()
  if(TARGET octave_versioned_mx)
    # The modules for 64-bit MATLAB find the two libraries they need on the library path, as in MATLAB.
    get_property(matlab64_tests DIRECTORY PROPERTY TESTS)
    list(FILTER matlab64_tests INCLUDE REGEX "^octave[.]matlab64[.]")
    set_tests_properties(${matlab64_tests} PROPERTIES ENVIRONMENT LD_LIBRARY_PATH=$<TARGET_FILE_DIR:octave_versioned_mx>)
  endif()

  # The batch example, on the demo's photograph (tools/fetch-photo.sh puts it in data/) cut into tiles.
  add_test(NAME octave.batch
           COMMAND ${octave_run} ${octave_cli}
                   "addpath(fullfile(getenv('TOLVANIK_BUILD'), 'module'), fullfile(${source_folder}, 'inst'), fullfile(${source_folder}, 'examples'), ${test_folder}); batch_test(fullfile(getenv('TOLVANIK_BUILD'), 'data', 'coins.png'))")
  set_tests_properties(octave.batch PROPERTIES ENVIRONMENT OPENBLAS_NUM_THREADS=1)

  # The segmentation on crops of photographs of several kinds (tools/fetch-photo.sh puts them in data/).
  add_test(NAME octave.segment_photographs
           COMMAND ${octave_run} ${octave_cli}
                   "addpath(fullfile(getenv('TOLVANIK_BUILD'), 'module'), ${test_folder}); segment_photographs(fullfile(getenv('TOLVANIK_BUILD'), 'data'))")
  set_tests_properties(octave.segment_photographs PROPERTIES ENVIRONMENT OPENBLAS_NUM_THREADS=1
                       TIMEOUT ${octave_long_seconds})

  # The compiled segmentation's labels on crops of the same photographs through every module set
  # built (.oct, .mex, the own header's .mex, the .mexa64 in Octave's MEX library), bit for bit.
  if(TARGET tolvanik_segment_graph_oct)
    add_test(NAME octave.segment_hosts
             COMMAND ${octave_run} ${octave_cli}
                     "addpath(fullfile(${source_folder}, 'inst'), ${test_folder}); segment_hosts(getenv('TOLVANIK_BUILD'), fullfile(getenv('TOLVANIK_BUILD'), 'data'))")
    set(segment_hosts_environment OPENBLAS_NUM_THREADS=1)
    if(TARGET octave_versioned_mx)
      list(APPEND segment_hosts_environment LD_LIBRARY_PATH=$<TARGET_FILE_DIR:octave_versioned_mx>)
    endif()
    set_tests_properties(octave.segment_hosts PROPERTIES ENVIRONMENT "${segment_hosts_environment}"
                         TIMEOUT ${octave_suite_seconds})
    # The README's 33 runs on the whole photographs, the same way: every one with the segments asked
    # for, the same labels through every module set (tens of seconds on two cores).
    add_test(NAME octave.readme_photographs
             COMMAND ${octave_run} ${octave_cli}
                     "addpath(fullfile(${source_folder}, 'inst'), ${test_folder}); readme_photographs(getenv('TOLVANIK_BUILD'), fullfile(getenv('TOLVANIK_BUILD'), 'data'))")
    set_tests_properties(octave.readme_photographs PROPERTIES ENVIRONMENT "${segment_hosts_environment}"
                         TIMEOUT ${octave_long_seconds})
  endif()

  # The README's Example section as a user copies it, on crops of the photographs in data/.
  add_test(NAME octave.readme_example
           COMMAND ${octave_run} ${octave_cli}
                   "addpath(fullfile(getenv('TOLVANIK_BUILD'), 'module'), ${test_folder}); readme_example(${source_folder}, fullfile(getenv('TOLVANIK_BUILD'), 'data'))")
  set_tests_properties(octave.readme_example PROPERTIES ENVIRONMENT OPENBLAS_NUM_THREADS=1
                       TIMEOUT ${octave_long_seconds})

  # The batch over three cluster servers, each on a network namespace of its own that the
  # script makes (as root; skipped otherwise), on the same photograph's tiles.
  add_test(NAME octave.batch_hosts
           COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/batch_hosts_test.sh ${CMAKE_BINARY_DIR} ${OCTAVE_CLI})
  set_tests_properties(octave.batch_hosts PROPERTIES ENVIRONMENT OPENBLAS_NUM_THREADS=1 SKIP_RETURN_CODE 77 TIMEOUT 300)
  # The SLURM job array example's tasks, run one by one as a scheduler would.
  add_test(NAME octave.batch_slurm_tasks
           COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/slurm_tasks_test.sh ${CMAKE_BINARY_DIR} ${OCTAVE_CLI})

  add_test(NAME octave.package COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/check_package.sh ${CMAKE_BINARY_DIR})
  # Ctrl-C in the middle of a long call of each .oct function; alone, for its memory (about 2 GB) and its clock.
  add_test(NAME octave.interrupt
           COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/check_octave_interrupt.sh ${CMAKE_BINARY_DIR}/oct ${OCTAVE_CLI})
  set_tests_properties(octave.interrupt PROPERTIES RUN_SERIAL TRUE TIMEOUT 300)
endif()
