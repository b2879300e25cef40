# The 32-bit Windows build's dependencies, under the same target names as the
# Linux build's so that the areas' CMake files need no branch:
#   jsoncpp, log4cplus  static libraries cross-built by scripts/windows-deps
#                       from Debian's source packages (TOV_WINDOWS_DEPS)
#   Boost               header-only, from Debian's headers
#   GoogleTest          built here from the sources Debian's googletest ships
#   utfcpp              header-only, from Debian's headers

set(TOV_WINDOWS_DEPS "${CMAKE_SOURCE_DIR}/build-win-deps/prefix" CACHE PATH
    "Install prefix of the cross-built jsoncpp and log4cplus (scripts/windows-deps)")

if(NOT EXISTS "${TOV_WINDOWS_DEPS}/lib/cmake/log4cplus" OR NOT EXISTS "${TOV_WINDOWS_DEPS}/lib/cmake/jsoncpp")
  message(FATAL_ERROR "No cross-built jsoncpp and log4cplus in ${TOV_WINDOWS_DEPS}: "
                      "run scripts/windows-deps, or point TOV_WINDOWS_DEPS at its prefix folder")
endif()

# Windows 7 API level: what Boost.Asio and log4cplus expect to be told.
add_compile_definitions(_WIN32_WINNT=0x0601 WINVER=0x0601 NOMINMAX)

find_package(jsoncpp CONFIG REQUIRED PATHS "${TOV_WINDOWS_DEPS}" NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
find_package(log4cplus CONFIG REQUIRED PATHS "${TOV_WINDOWS_DEPS}" NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
add_library(PkgConfig::JSONCPP INTERFACE IMPORTED)
target_link_libraries(PkgConfig::JSONCPP INTERFACE jsoncpp_static)
add_library(PkgConfig::LOG4CPLUS INTERFACE IMPORTED)
target_link_libraries(PkgConfig::LOG4CPLUS INTERFACE log4cplus::log4cplus)

# Debian's Boost headers are target-neutral, but the folder that holds them
# also holds every Linux header: only a link to the boost folder itself goes on
# the include path, so that no Linux header can shadow a MinGW one.
find_path(TOV_HOST_BOOST_DIR boost/version.hpp PATHS /usr/include NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH REQUIRED)
set(TOV_BOOST_LINK_DIR ${CMAKE_BINARY_DIR}/boost-include)
file(MAKE_DIRECTORY ${TOV_BOOST_LINK_DIR})
file(CREATE_LINK ${TOV_HOST_BOOST_DIR}/boost ${TOV_BOOST_LINK_DIR}/boost SYMBOLIC)
add_library(Boost::boost INTERFACE IMPORTED)
set_target_properties(Boost::boost PROPERTIES INTERFACE_INCLUDE_DIRECTORIES ${TOV_BOOST_LINK_DIR})
# Keep Boost's MSVC auto-linking out. Asio's Windows side needs Winsock (an
# import library adds a DLL only when something is used from it).
target_compile_definitions(Boost::boost INTERFACE BOOST_ALL_NO_LIB)
target_link_libraries(Boost::boost INTERFACE ws2_32 mswsock)
# Boost.Thread's mutexes and locks are header-only on Windows; its compiled
# part (threads, condition variables) is not built here.
add_library(Boost::thread INTERFACE IMPORTED)
target_link_libraries(Boost::thread INTERFACE Boost::boost)

find_package(Threads REQUIRED)

set(TOV_GOOGLETEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest sources (Debian's googletest package)")
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
# Win32's own threading inside GoogleTest, not winpthreads.
set(gtest_disable_pthreads ON CACHE BOOL "" FORCE)
add_subdirectory(${TOV_GOOGLETEST_SOURCE} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)

# The folder holds only utfcpp's headers.
find_path(UTFCPP_INCLUDE_DIR utf8.h PATHS /usr/include/utf8cpp NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH REQUIRED)
