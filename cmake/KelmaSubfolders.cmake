# Each area keeps its targets and their CMake lines in a folder of its own; a folder's
# CMakeLists.txt takes in every subfolder that has one.
function(kelma_add_subfolders)
  cmake_parse_arguments(S "" "" "EXCEPT" ${ARGN})
  file(GLOB dirs LIST_DIRECTORIES true ${CMAKE_CURRENT_SOURCE_DIR}/*)
  foreach(dir IN LISTS dirs)
    get_filename_component(leaf ${dir} NAME)
    if(IS_DIRECTORY ${dir} AND EXISTS ${dir}/CMakeLists.txt AND NOT leaf IN_LIST S_EXCEPT)
      add_subdirectory(${dir})
    endif()
  endforeach()
endfunction()
