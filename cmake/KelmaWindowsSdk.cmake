# kelma.dll for Windows developers: a version resource, the list of its exports (kelma.def), and
# the target kelma-sdk, which makes build/.../sdk/kelma-<version>-win64: the stripped DLL with
# its debug information beside it, the import libraries for MSVC (kelma.lib, by llvm-dlltool)
# and for mingw-w64 (libkelma.dll.a), kelmactl.exe (stripped likewise), the header, the bindings,
# the examples, the documents and the third-party notices.
enable_language(RC)
configure_file(${PROJECT_SOURCE_DIR}/cmake/kelma.rc.in ${PROJECT_BINARY_DIR}/kelma.rc @ONLY)
target_sources(kelma PRIVATE ${PROJECT_BINARY_DIR}/kelma.rc)

set(KELMA_DEF ${PROJECT_BINARY_DIR}/kelma.def)
target_link_options(kelma PRIVATE "LINKER:--output-def,${KELMA_DEF}")
# The image version of the PE header (1.4): CMake's mingw link rule writes it from VERSION, after
# the target's own link options, so a --major-image-version among those would be overridden.
set_target_properties(kelma PROPERTIES VERSION ${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR})

find_program(KELMA_DLLTOOL NAMES llvm-dlltool llvm-dlltool-14)
find_program(KELMA_OBJCOPY NAMES x86_64-w64-mingw32-objcopy)
if(NOT KELMA_DLLTOOL OR NOT KELMA_OBJCOPY)
  message(STATUS "kelma-sdk left out: llvm-dlltool or x86_64-w64-mingw32-objcopy is missing")
  return()
endif()

set(KELMA_SDK_DIR ${PROJECT_BINARY_DIR}/sdk/kelma-${PROJECT_VERSION}-win64)
# kelmactl.exe goes in too where it is built (tools/, included before this file).
set(kelma_sdk_tool)
set(kelma_sdk_depends kelma)
if(TARGET kelmactl)
  set(kelma_sdk_tool -DKELMACTL=$<TARGET_FILE:kelmactl>)
  list(APPEND kelma_sdk_depends kelmactl)
endif()
add_custom_target(kelma-sdk ALL
  COMMAND ${CMAKE_COMMAND}
    -DSDK=${KELMA_SDK_DIR} -DSOURCE=${PROJECT_SOURCE_DIR} -DDLL=$<TARGET_FILE:kelma>
    -DGNU_IMPLIB=$<TARGET_LINKER_FILE:kelma> -DDEF=${KELMA_DEF}
    -DDLLTOOL=${KELMA_DLLTOOL} -DOBJCOPY=${KELMA_OBJCOPY} ${kelma_sdk_tool}
    -P ${PROJECT_SOURCE_DIR}/cmake/KelmaSdkFolder.cmake
  DEPENDS ${kelma_sdk_depends}
  BYPRODUCTS ${KELMA_SDK_DIR}/bin/kelma.dll ${KELMA_SDK_DIR}/lib/kelma.lib
  COMMENT "Making the Windows SDK folder ${KELMA_SDK_DIR}"
  VERBATIM)
