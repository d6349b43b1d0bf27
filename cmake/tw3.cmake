# Helpers shared by every folder of the tree.

function(tw3_add_folders)
  foreach(dir IN LISTS ARGN)
    if(EXISTS ${CMAKE_SOURCE_DIR}/${dir}/CMakeLists.txt)
      add_subdirectory(${CMAKE_SOURCE_DIR}/${dir} ${CMAKE_BINARY_DIR}/${dir})
    endif()
  endforeach()
endfunction()

# Adds every direct subfolder of the current folder that has a CMakeLists.txt, but those named
# after EXCLUDE.
function(tw3_add_subfolders)
  cmake_parse_arguments(S "" "" "EXCLUDE" ${ARGN})
  file(GLOB children CONFIGURE_DEPENDS LIST_DIRECTORIES true RELATIVE ${CMAKE_CURRENT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR}/*)
  list(SORT children)
  foreach(child IN LISTS children)
    if(child IN_LIST S_EXCLUDE)
      continue()
    endif()
    if(IS_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/${child} AND EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${child}/CMakeLists.txt)
      add_subdirectory(${child})
    endif()
  endforeach()
endfunction()

# GoogleTest from Debian's source package, built with our compiler (host, sanitizers and mingw alike).
macro(tw3_add_googletest)
  set(gtest_src /usr/src/googletest)
  if(NOT EXISTS ${gtest_src}/CMakeLists.txt)
    message(FATAL_ERROR "GoogleTest sources missing at ${gtest_src}: run scripts/setup")
  endif()
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
  set(gtest_force_shared_crt ON CACHE BOOL "" FORCE)
  add_subdirectory(${gtest_src} ${CMAKE_BINARY_DIR}/_googletest EXCLUDE_FROM_ALL)
endmacro()

# tw3_add_test(NAME n SOURCES ... [LIBS ...] [LABELS ...] [HOST_ONLY] [TIMEOUT s])
# One test executable = one ctest test. In the win32 build ctest runs it under Wine through
# CMAKE_CROSSCOMPILING_EMULATOR. A test labelled "gui" runs alone.
function(tw3_add_test)
  cmake_parse_arguments(T "HOST_ONLY" "NAME;TIMEOUT" "SOURCES;LIBS;LABELS" ${ARGN})
  if(T_HOST_ONLY AND WIN32)
    return()
  endif()
  add_executable(${T_NAME} ${T_SOURCES})
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} GTest::gmock GTest::gtest_main)
  add_test(NAME ${T_NAME} COMMAND ${T_NAME} --gtest_color=no)
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()
  set_tests_properties(${T_NAME} PROPERTIES TIMEOUT ${T_TIMEOUT} LABELS "unit;${T_LABELS}")
  # A test with top-level windows needs the keyboard focus and the pointer of the one shared display:
  # beside another GUI test it loses them at random moments.
  if("gui" IN_LIST T_LABELS)
    set_tests_properties(${T_NAME} PROPERTIES RUN_SERIAL TRUE)
  endif()
endfunction()

# tw3_add_fuzzer(NAME n SOURCES ... [LIBS ...]): only in the fuzz preset. scripts/test runs every
# target it finds in <build>/fuzzers, seeded from tests/fuzz/seeds/<n>/ when that folder exists.
function(tw3_add_fuzzer)
  cmake_parse_arguments(F "" "NAME" "SOURCES;LIBS" ${ARGN})
  if(NOT TW3_FUZZ)
    return()
  endif()
  add_executable(${F_NAME} ${F_SOURCES})
  target_link_libraries(${F_NAME} PRIVATE ${F_LIBS})
  target_link_options(${F_NAME} PRIVATE -fsanitize=fuzzer)
  set_target_properties(${F_NAME} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzzers)
endfunction()

# tw3_add_bench(NAME n SOURCES ... [LIBS ...]): a program that prints figures. scripts/test runs
# every benchmark in <build>/bench and shows what it prints; benchmarks never fail the tests.
function(tw3_add_bench)
  cmake_parse_arguments(B "" "NAME" "SOURCES;LIBS" ${ARGN})
  if(NOT TW3_BENCH)
    return()
  endif()
  add_executable(${B_NAME} ${B_SOURCES})
  target_link_libraries(${B_NAME} PRIVATE ${B_LIBS})
  set_target_properties(${B_NAME} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
endfunction()

# Copies a shipped binary into dist/ after it is built.
function(tw3_ship target)
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${CMAKE_COMMAND} -E copy_if_different $<TARGET_FILE:${target}> ${TW3_DIST_DIR}/
    VERBATIM)
endfunction()

# tw3_check_command(PROGRAM target NAME n ARGS ... RC n [OUT text] [LINES n] [OUT_REGEX re]
#                   [ERR_REGEX re] [LABELS ...])
# Runs a built program (under Wine in the win32 build) and checks its exit code, its whole
# standard output (OUT, one trailing newline added), its line count, a pattern over its output,
# and that standard error is one line matching ERR_REGEX.
function(tw3_check_command)
  cmake_parse_arguments(C "" "PROGRAM;NAME;RC;OUT;LINES;OUT_REGEX;ERR_REGEX" "ARGS;LABELS" ${ARGN})
  set(cmd $<TARGET_FILE:${C_PROGRAM}>)
  if(CMAKE_CROSSCOMPILING_EMULATOR)
    set(cmd ${CMAKE_CROSSCOMPILING_EMULATOR} $<TARGET_FILE:${C_PROGRAM}>)
  endif()
  set(defs -DEXPECT_RC=${C_RC})
  foreach(opt OUT LINES OUT_REGEX ERR_REGEX)
    if(DEFINED C_${opt})
      list(APPEND defs "-DEXPECT_${opt}=${C_${opt}}")
    endif()
  endforeach()
  string(REPLACE ";" "|" cmd "${cmd};${C_ARGS}")
  add_test(NAME ${C_NAME} COMMAND ${CMAKE_COMMAND} "-DCOMMAND=${cmd}" ${defs} -P ${CMAKE_SOURCE_DIR}/cmake/check_command.cmake)
  set_tests_properties(${C_NAME} PROPERTIES LABELS "command;${C_LABELS}" TIMEOUT 120)
endfunction()
