# What a consumer gets: `cmake --install` puts the header, the shared library, the CMake package
# (kelma::kelma, with a version file) and kelma.pc in the usual places, with the bindings,
# examples and documents under share/. A project that takes kelma in by add_subdirectory or
# FetchContent uses the same name, kelma::kelma.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

add_library(kelma::kelma ALIAS kelma)
set_target_properties(kelma PROPERTIES INTERFACE_INCLUDE_DIRECTORIES
  "$<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}/include>;$<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>")

if(NOT WIN32)
  # libkelma.so.1.4.0, SONAME libkelma.so.1, exporting the public interface only.
  set_target_properties(kelma PROPERTIES
    VERSION ${PROJECT_VERSION} SOVERSION ${PROJECT_VERSION_MAJOR}
    LINK_DEPENDS ${PROJECT_SOURCE_DIR}/cmake/kelma.map)
  target_link_options(kelma PRIVATE "LINKER:--version-script=${PROJECT_SOURCE_DIR}/cmake/kelma.map")
endif()

option(KELMA_INSTALL "Add kelma's install rules" ON)
if(NOT KELMA_INSTALL)
  return()
endif()

install(TARGETS kelma EXPORT kelmaTargets
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR})
install(FILES ${PROJECT_SOURCE_DIR}/include/kelma.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})

set(kelma_cmake_dir ${CMAKE_INSTALL_LIBDIR}/cmake/kelma)
install(EXPORT kelmaTargets NAMESPACE kelma:: DESTINATION ${kelma_cmake_dir})
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/kelmaConfig.cmake.in
  ${PROJECT_BINARY_DIR}/kelmaConfig.cmake INSTALL_DESTINATION ${kelma_cmake_dir})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/kelmaConfigVersion.cmake
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/kelmaConfig.cmake ${PROJECT_BINARY_DIR}/kelmaConfigVersion.cmake
  DESTINATION ${kelma_cmake_dir})

# kelma.pc finds its prefix from its own folder, so an installed tree may be moved.
file(RELATIVE_PATH KELMA_PC_PREFIX_FROM_PCDIR
  ${CMAKE_INSTALL_FULL_LIBDIR}/pkgconfig ${CMAKE_INSTALL_PREFIX})
string(REGEX REPLACE "/$" "" KELMA_PC_PREFIX_FROM_PCDIR "${KELMA_PC_PREFIX_FROM_PCDIR}")
configure_file(${PROJECT_SOURCE_DIR}/cmake/kelma.pc.in ${PROJECT_BINARY_DIR}/kelma.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/kelma.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

# The bindings find the library from here: share/kelma/python/kelma.py looks in ../../../lib.
set(kelma_share ${CMAKE_INSTALL_DATADIR}/kelma)
install(FILES ${PROJECT_SOURCE_DIR}/bindings/python/kelma.py DESTINATION ${kelma_share}/python)
install(FILES ${PROJECT_SOURCE_DIR}/bindings/csharp/Kelma.cs DESTINATION ${kelma_share}/csharp)
install(FILES
  ${PROJECT_SOURCE_DIR}/examples/c/move_seat.c
  ${PROJECT_SOURCE_DIR}/examples/cpp/move_seat.cpp
  ${PROJECT_SOURCE_DIR}/examples/csharp/MoveSeat.cs
  ${PROJECT_SOURCE_DIR}/examples/python/move_seat.py
  DESTINATION ${kelma_share}/examples)
# The documents keep the source tree's layout (README.md beside docs/), so that their links hold.
install(FILES ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/CHANGELOG.md
  ${PROJECT_SOURCE_DIR}/LICENSE ${PROJECT_SOURCE_DIR}/THIRD-PARTY-NOTICES
  DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(DIRECTORY ${PROJECT_SOURCE_DIR}/docs/ DESTINATION ${CMAKE_INSTALL_DOCDIR}/docs
  FILES_MATCHING PATTERN "*.md" PATTERN "*.png" PATTERN "*.svg")

# kelmactl and the simulators, where they are built (tools/): in bin/.
function(kelma_install_tools)
  foreach(tool IN ITEMS kelmactl kelma-controller-sim kelma-lan-sim)
    if(TARGET ${tool})
      install(TARGETS ${tool} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
    endif()
  endforeach()
endfunction()
