# cmake -P script of the target kelma-sdk (KelmaWindowsSdk.cmake): fills the folder SDK afresh.
file(REMOVE_RECURSE ${SDK})
file(MAKE_DIRECTORY ${SDK}/bin ${SDK}/lib ${SDK}/include ${SDK}/bindings ${SDK}/examples ${SDK}/docs)

function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "failed (${result}): ${ARGN}")
  endif()
endfunction()

# The debug information goes to NAME.debug; the binary keeps only a link to it.
function(strip_into_bin path)
  get_filename_component(name ${path} NAME)
  run(${OBJCOPY} --only-keep-debug ${path} ${SDK}/bin/${name}.debug)
  run(${OBJCOPY} --strip-all ${path} ${SDK}/bin/${name})
  execute_process(COMMAND ${OBJCOPY} --add-gnu-debuglink=${name}.debug ${name}
    WORKING_DIRECTORY ${SDK}/bin RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "failed to link ${name} to ${name}.debug")
  endif()
endfunction()
strip_into_bin(${DLL})
if(KELMACTL)
  strip_into_bin(${KELMACTL})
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
# Every document, with the pictures they show, in the source tree's layout (README.md beside docs/).
file(GLOB docs ${SOURCE}/docs/*.md ${SOURCE}/docs/*.png ${SOURCE}/docs/*.svg)
file(COPY ${docs} DESTINATION ${SDK}/docs)
file(COPY ${SOURCE}/README.md ${SOURCE}/CHANGELOG.md ${SOURCE}/LICENSE
  ${SOURCE}/THIRD-PARTY-NOTICES DESTINATION ${SDK})
