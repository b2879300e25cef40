# Cross build for 32-bit Windows with Debian's MinGW-w64 tool chain. The posix
# thread model is the one with std::mutex and std::thread, which log4cplus and
# our own code need.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)

set(TOV_MINGW_TRIPLET i686-w64-mingw32)
set(CMAKE_C_COMPILER ${TOV_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${TOV_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${TOV_MINGW_TRIPLET}-windres)
set(CMAKE_AR ${TOV_MINGW_TRIPLET}-ar CACHE FILEPATH "")
set(CMAKE_RANLIB ${TOV_MINGW_TRIPLET}-ranlib CACHE FILEPATH "")

set(CMAKE_FIND_ROOT_PATH /usr/${TOV_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Programs and libraries carry the GCC and C++ runtimes (and winpthreads)
# inside, so that none of MinGW's runtime DLLs has to travel with them.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
