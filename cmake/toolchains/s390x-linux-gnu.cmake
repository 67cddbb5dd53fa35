# Cross-builds for 64-bit IBM Z Linux (s390x: big-endian, unsigned char) with Debian's
# g++-s390x-linux-gnu; tests run under qemu-s390x.
set(CMAKE_SYSTEM_PROCESSOR s390x)
set(SELFCALL_TRIPLE s390x-linux-gnu)
set(SELFCALL_QEMU qemu-s390x)
include(${CMAKE_CURRENT_LIST_DIR}/debian-linux-cross.cmake)
