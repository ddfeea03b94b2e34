# What the Linux cross toolchain files share (included by linux-<arch>.cmake,
# which set CMAKE_SYSTEM_PROCESSOR and orvane_cross_triple): Debian's cross
# compiler g++-<triple>, its libraries under /usr/<triple>, and qemu-user to
# run programs and tests. Linked statically, so that qemu needs no copy of
# the target's shared libraries.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_CXX_COMPILER ${orvane_cross_triple}-g++)
set(CMAKE_FIND_ROOT_PATH /usr/${orvane_cross_triple})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-${CMAKE_SYSTEM_PROCESSOR})
