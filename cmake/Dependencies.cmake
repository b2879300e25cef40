if(WIN32)
  include(${CMAKE_CURRENT_LIST_DIR}/WindowsDependencies.cmake)
  include(${CMAKE_CURRENT_LIST_DIR}/WineTests.cmake)
  return()
endif()

# Debian's packages, installed by scripts/setup.
find_package(Boost 1.74 REQUIRED COMPONENTS thread)
find_package(PkgConfig REQUIRED)
pkg_check_modules(JSONCPP REQUIRED IMPORTED_TARGET jsoncpp)
pkg_check_modules(LOG4CPLUS REQUIRED IMPORTED_TARGET log4cplus)
find_package(GTest REQUIRED)
find_package(Threads REQUIRED)
find_path(UTFCPP_INCLUDE_DIR utf8.h PATH_SUFFIXES utf8cpp REQUIRED)
