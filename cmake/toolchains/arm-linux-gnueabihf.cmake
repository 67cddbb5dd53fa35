# Cross-builds for 32-bit Arm Linux with hardware floating point (armhf: unsigned char, 32-bit long and
# time_t) with Debian's g++-arm-linux-gnueabihf; tests run under qemu-arm.
set(CMAKE_SYSTEM_PROCESSOR arm)
set(SELFCALL_TRIPLE arm-linux-gnueabihf)
set(SELFCALL_QEMU qemu-arm)
include(${CMAKE_CURRENT_LIST_DIR}/debian-linux-cross.cmake)
