# cmake -P script of the target kelma-sdk (KelmaWindowsSdk.cmake): fills the folder SDK afresh.
file(REMOVE_RECURSE ${SDK})
file(MAKE_DIRECTORY ${SDK}/bin ${SDK}/lib ${SDK}/include ${SDK}/bindings ${SDK}/examples ${SDK}/docs)

function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "failed (${result}): ${ARGN}")
  endif()
endfunction()

# The debug information goes to kelma.dll.debug; the DLL keeps only a link to it.
run(${OBJCOPY} --only-keep-debug ${DLL} ${SDK}/bin/kelma.dll.debug)
run(${OBJCOPY} --strip-all ${DLL} ${SDK}/bin/kelma.dll)
execute_process(COMMAND ${OBJCOPY} --add-gnu-debuglink=kelma.dll.debug kelma.dll
  WORKING_DIRECTORY ${SDK}/bin RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "failed to link kelma.dll to kelma.dll.debug")
endif()

# Import libraries: kelma.lib for MSVC and lld-link, libkelma.dll.a for mingw-w64.
file(COPY ${DEF} DESTINATION ${SDK}/lib)
run(${DLLTOOL} -m i386:x86-64 -d ${SDK}/lib/kelma.def -D kelma.dll -l ${SDK}/lib/kelma.lib)
file(COPY ${GNU_IMPLIB} DESTINATION ${SDK}/lib)

file(COPY ${SOURCE}/include/kelma.h DESTINATION ${SDK}/include)
file(COPY ${SOURCE}/bindings/python ${SOURCE}/bindings/csharp DESTINATION ${SDK}/bindings
  PATTERN __pycache__ EXCLUDE)
file(COPY ${SOURCE}/examples/c/move_seat.c ${SOURCE}/examples/cpp/move_seat.cpp
  ${SOURCE}/examples/csharp/MoveSeat.cs ${SOURCE}/examples/python/move_seat.py
  DESTINATION ${SDK}/examples)
file(COPY ${SOURCE}/docs/api.md DESTINATION ${SDK}/docs)
file(COPY ${SOURCE}/README.md ${SOURCE}/CHANGELOG.md ${SOURCE}/LICENSE DESTINATION ${SDK})
