# Cross-compiles for big-endian IBM Z Linux (g++-s390x-linux-gnu, qemu-s390x).
set(CMAKE_SYSTEM_PROCESSOR s390x)
set(orvane_cross_triple s390x-linux-gnu)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
