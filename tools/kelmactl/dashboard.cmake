# kelmactl dashboard, a library of its own (the tests and the benchmark link it too): an HTTP
# server on Boost.Beast and Asio (header-only, Debian's libboost-dev), the page's files from
# dashboard/ built in as a generated source. Only Boost's own folder is put on the include path
# (a link in the build folder), so that the Windows build does not see the host's /usr/include.
find_path(KELMA_BOOST_INCLUDE boost/beast.hpp PATHS /usr/include NO_DEFAULT_PATH
  NO_CMAKE_FIND_ROOT_PATH)
if(NOT KELMA_BOOST_INCLUDE)
  message(FATAL_ERROR "kelmactl dashboard needs Boost.Beast: Debian's libboost-dev "
    "(tools/setup-deps.sh)")
endif()
set(kelma_boost_root ${CMAKE_BINARY_DIR}/boost-include)
file(MAKE_DIRECTORY ${kelma_boost_root})
file(CREATE_LINK ${KELMA_BOOST_INCLUDE}/boost ${kelma_boost_root}/boost SYMBOLIC)

set(dashboard_page_folder ${CMAKE_CURRENT_SOURCE_DIR}/dashboard)
set(dashboard_page_files ${dashboard_page_folder}/index.html ${dashboard_page_folder}/dashboard.css
  ${dashboard_page_folder}/dashboard.js)
set(dashboard_files_source ${CMAKE_CURRENT_BINARY_DIR}/dashboard_files.cpp)
string(REPLACE ";" "\\;" dashboard_page_list "${dashboard_page_files}")
add_custom_command(OUTPUT ${dashboard_files_source}
  COMMAND ${CMAKE_COMMAND} -DOUTPUT=${dashboard_files_source} -DNAMESPACE=kelmactl
    "-DFILES=${dashboard_page_list}" -DBASE=${dashboard_page_folder}
    -P ${PROJECT_SOURCE_DIR}/cmake/EmbedFiles.cmake
  DEPENDS ${dashboard_page_files} ${PROJECT_SOURCE_DIR}/cmake/EmbedFiles.cmake
  COMMENT "Building the dashboard's page into kelmactl")

add_library(kelmactl_dashboard STATIC dashboard.cpp dashboard_app.cpp dashboard_feed.cpp dashboard_source.cpp
  dashboard_guard.cpp dashboard_profile.cpp dashboard_server.cpp seat_safety.cpp ${dashboard_files_source})
target_include_directories(kelmactl_dashboard PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
target_include_directories(kelmactl_dashboard SYSTEM PRIVATE ${kelma_boost_root}
  ${CMAKE_BINARY_DIR}/picojson)
# The public header only; the program that links this brings the library (kelmactl: the shared
# one, so on Windows its calls go to kelma.dll).
target_include_directories(kelmactl_dashboard PUBLIC ${PROJECT_SOURCE_DIR}/include)
target_link_libraries(kelmactl_dashboard PUBLIC Threads::Threads)
if(WIN32)
  target_compile_definitions(kelmactl_dashboard PRIVATE _WIN32_WINNT=0x0A00 WIN32_LEAN_AND_MEAN
    NOMINMAX)
  target_link_libraries(kelmactl_dashboard PUBLIC ws2_32 mswsock)
endif()
kelma_warnings(kelmactl_dashboard)
# Asio's atomics use a fence that ThreadSanitizer cannot follow, and GCC says so; the server's
# state stays on its one thread.
if(KELMA_SANITIZE STREQUAL "thread" AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  target_compile_options(kelmactl_dashboard PRIVATE -Wno-tsan)
endif()
# The library again after it, so that the linker resolves the dashboard's calls (mingw-w64 reads
# the import library once, in order).
target_link_libraries(kelmactl PRIVATE kelmactl_dashboard kelma)
