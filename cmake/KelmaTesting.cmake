# GoogleTest is built from Debian's source package for every build, so that sanitizer builds
# instrument it too and the Windows build gets a mingw-w64 copy.
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
set(gtest_disable_pthreads OFF CACHE BOOL "" FORCE)
add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)
# GCC 12 reports a false -Wrestrict in an inlined std::string operator+ of gtest.cc at -O2.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  target_compile_options(gtest PRIVATE -Wno-restrict)
endif()
include(GoogleTest)

# Every test program runs through tests/sandbox/sandbox-run.sh: in a mount namespace whose /dev
# and /sys/class/tty hold only what the test makes, so that neither the library's port listing
# nor Wine's COM port mapping can reach a serial port of the host. Where no such namespace may be
# made, the program is reported as skipped (exit code 77).
set(KELMA_SANDBOX_RUN ${PROJECT_SOURCE_DIR}/tests/sandbox/sandbox-run.sh)

# kelma_add_gtest(NAME SOURCES ... [LIBS ...] [NATIVE_ONLY] [NETNS] [SERIAL] [LOCKS ...]
#                 [TIMEOUT s] [LABELS ...])
# SERIAL: the native cases run with no other test beside them (timing checks).
# NETNS: the sandbox is also a network namespace that holds only loopback (KELMA_NETNS=1 inside);
# under Wine the program then uses a prefix of its own whose wineserver runs inside (lock it
# with wine_netns_prefix).
# Native builds register every test case on its own; under Wine a program runs as one test,
# since each Wine start costs a good part of a second.
function(kelma_add_gtest name)
  cmake_parse_arguments(T "NATIVE_ONLY;NETNS;SERIAL" "TIMEOUT" "SOURCES;LIBS;LOCKS;LABELS" ${ARGN})
  if(T_NATIVE_ONLY AND WIN32)
    return()
  endif()
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 120)
  endif()
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE kelma_core kelma_test_support GTest::gtest GTest::gmock
    GTest::gtest_main ${T_LIBS})
  kelma_warnings(${name})
  set(sandbox ${KELMA_SANDBOX_RUN})
  if(T_NETNS)
    list(APPEND sandbox --net)
  endif()
  if(WIN32)
    if(T_NETNS)
      set(wine ${PROJECT_SOURCE_DIR}/tests/sandbox/wine-own-server.sh ${KELMA_WINE_RUN}
          ${CMAKE_BINARY_DIR}/wineprefix-netns)
    else()
      set(wine ${KELMA_WINE_RUN} ${KELMA_WINE_PREFIX})
    endif()
    add_test(NAME ${name} COMMAND ${sandbox} ${wine} $<TARGET_FILE:${name}>)
    set_tests_properties(${name} PROPERTIES TIMEOUT ${T_TIMEOUT} LABELS "${T_LABELS}"
      FIXTURES_REQUIRED wine_prefix SKIP_RETURN_CODE 77)
    if(T_LOCKS)
      set_tests_properties(${name} PROPERTIES RESOURCE_LOCK "${T_LOCKS}")
    endif()
  else()
    set_target_properties(${name} PROPERTIES CROSSCOMPILING_EMULATOR "${sandbox}")
    set(props TIMEOUT ${T_TIMEOUT} SKIP_RETURN_CODE 77)
    if(T_LABELS)
      list(APPEND props LABELS "${T_LABELS}")
    endif()
    if(T_LOCKS)
      list(APPEND props RESOURCE_LOCK "${T_LOCKS}")
    endif()
    if(T_SERIAL)
      list(APPEND props RUN_SERIAL TRUE)
    endif()
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 30 PROPERTIES ${props})
  endif()
endfunction()

# kelma_sandboxed_test(NAME [NETNS] COMMAND ...): a test command of its own (a runner script)
# inside the same sandbox.
function(kelma_sandboxed_test name)
  cmake_parse_arguments(T "NETNS" "" "COMMAND" ${ARGN})
  set(sandbox ${KELMA_SANDBOX_RUN})
  if(T_NETNS)
    list(APPEND sandbox --net)
  endif()
  add_test(NAME ${name} COMMAND ${sandbox} ${T_COMMAND})
  set_tests_properties(${name} PROPERTIES SKIP_RETURN_CODE 77)
endfunction()

if(WIN32)
  # One Wine prefix per build folder, booted once before the first test that needs it.
  # COM1 of the serial tests is reached through the port list that Wine builds from the pins.
  kelma_sandboxed_test(wine_prefix_setup
    COMMAND sh ${PROJECT_SOURCE_DIR}/tests/sandbox/wine-prefix-setup.sh ${KELMA_WINE_RUN}
            ${KELMA_WINE_PREFIX} COM1=${CMAKE_BINARY_DIR}/serial-ports/com1)
  set_tests_properties(wine_prefix_setup PROPERTIES FIXTURES_SETUP wine_prefix TIMEOUT 120)
endif()
