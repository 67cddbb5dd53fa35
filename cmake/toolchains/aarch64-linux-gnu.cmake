# Cross-builds for 64-bit Arm Linux (arm64) with Debian's g++-aarch64-linux-gnu; tests run under
# qemu-aarch64.
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(SELFCALL_TRIPLE aarch64-linux-gnu)
set(SELFCALL_QEMU qemu-aarch64)
include(${CMAKE_CURRENT_LIST_DIR}/debian-linux-cross.cmake)
