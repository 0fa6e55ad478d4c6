# Configures, builds and runs the consumer host (consumer/) in a fresh WORK_DIR against the
# Numora installed in PREFIX.
#   cmake -DWORK_DIR=... -DPREFIX=... -DCXX=... [-DTOOLCHAIN=... -DEMULATOR=... -DDLL_DIR=...
#         -DRECORDER_INCLUDE_DIR=... -DRECORDER_LIBRARY=...] -P run_consumer.cmake
# A cross build is given the prefix as a native one is: the toolchain file makes each
# CMAKE_PREFIX_PATH entry a root of its own.
file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR})
file(GLOB_RECURSE config ${PREFIX}/*/NumoraConfig.cmake)
if(NOT config)
  message(FATAL_ERROR "no NumoraConfig.cmake under ${PREFIX}")
endif()

set(configure ${CMAKE_COMMAND} -S ${CMAKE_CURRENT_LIST_DIR}/consumer -B ${WORK_DIR}/build
    -G Ninja -DCMAKE_BUILD_TYPE=Debug)
if(TOOLCHAIN)
  list(APPEND configure -DCMAKE_TOOLCHAIN_FILE=${TOOLCHAIN} -DCMAKE_PREFIX_PATH=${PREFIX}
       -DNUMORA_RECORDER_INCLUDE_DIR=${RECORDER_INCLUDE_DIR}
       -DNUMORA_RECORDER_LIBRARY=${RECORDER_LIBRARY})
else()
  list(APPEND configure -DCMAKE_CXX_COMPILER=${CXX} -DCMAKE_PREFIX_PATH=${PREFIX})
endif()

function(run what)
  execute_process(COMMAND ${ARGN} WORKING_DIRECTORY ${WORK_DIR} RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "${what} failed: ${result}")
  endif()
endfunction()

run("configuring the consumer" ${configure})
run("building the consumer" ${CMAKE_COMMAND} --build ${WORK_DIR}/build)
file(GLOB program ${WORK_DIR}/build/numora_consumer ${WORK_DIR}/build/numora_consumer.exe)
if(DLL_DIR)
  # Windows finds the DLLs on its PATH: the installed tree's bin folder.
  file(TO_NATIVE_PATH ${DLL_DIR} dlls)
  run("running the consumer" ${CMAKE_COMMAND} -E env "WINEPATH=Z:${dlls}" ${EMULATOR} ${program})
else()
  run("running the consumer" ${program})
endif()
