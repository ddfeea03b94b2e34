# Cross-compiles for 64-bit ARM Linux (g++-aarch64-linux-gnu, qemu-aarch64).
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(orvane_cross_triple aarch64-linux-gnu)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
