# What the Linux cross toolchains beside this file share: Debian's cross compiler for the target
# SELFCALL_TRIPLE (package g++-SELFCALL_TRIPLE), its libraries under /usr/SELFCALL_TRIPLE, and the
# build's programs and tests run here by qemu-user (SELFCALL_QEMU, from the package qemu-user) in user
# mode with that directory as the target's root for its loader and libraries: never through
# binfmt_misc, which is the machine's and not the build's to rely on.
set(CMAKE_SYSTEM_NAME Linux)

set(CMAKE_C_COMPILER ${SELFCALL_TRIPLE}-gcc)
set(CMAKE_CXX_COMPILER ${SELFCALL_TRIPLE}-g++)

set(CMAKE_FIND_ROOT_PATH /usr/${SELFCALL_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The emulator by its full path where it is installed (the tests' harness starts it with execv), by its
# name otherwise, so that running a test names what is missing; looked for again at every configure
# until it is found.
find_program(SELFCALL_QEMU_PATH ${SELFCALL_QEMU})
if(SELFCALL_QEMU_PATH)
    set(CMAKE_CROSSCOMPILING_EMULATOR ${SELFCALL_QEMU_PATH} -L /usr/${SELFCALL_TRIPLE})
else()
    unset(SELFCALL_QEMU_PATH CACHE)
    set(CMAKE_CROSSCOMPILING_EMULATOR ${SELFCALL_QEMU} -L /usr/${SELFCALL_TRIPLE})
endif()
