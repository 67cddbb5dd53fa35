# Debian's hardening, for every target of every build, whatever builds it: the stack protector, stack
# clash protection, fortified C library calls, control-flow protection where the compiler has it (CET on
# x86, branch protection on arm64), position-independent executables, and on ELF systems relocations
# made read-only and bound at start-up (full RELRO, BIND_NOW). Each flag is tried first: a compiler or
# target without it builds without it (tools/deb hardened, and the hardening test, say what a program
# lacks). Included by the top CMakeLists.txt before any target, so the flags reach them all.
include(CheckCXXCompilerFlag)
include(CheckLinkerFlag)
include(CheckPIESupported)

if(MSVC)
    return() # MSVC's own: /GS, /guard, /DYNAMICBASE are its defaults or another project's choice
endif()

# A sanitizer intercepts the C library's calls to check them: the fortified ones (__read_chk and the
# rest) would bypass it, and both find the same faults.
string(FIND "${CMAKE_CXX_FLAGS}" "-fsanitize=" sanitizing)
string(FIND "${CMAKE_CXX_FLAGS}" "_FORTIFY_SOURCE" fortify_given)

# Debian's flags, and the two it names for the architectures that have them. Each is tried with -Wformat,
# without which -Werror=format-security is ignored (with a warning, which fails its check).
set(selfcall_hardening_flags -fstack-protector-strong -fstack-clash-protection -Wformat
    -Werror=format-security)
# Each for its own processors: Clang takes the other's flag, with a warning at each compile only.
if(CMAKE_SYSTEM_PROCESSOR MATCHES "^([iI].86|x86_64|X86_64|amd64|AMD64)$" AND NOT WIN32)
    # Not for Windows: what it makes (branch marks, an ELF property note) serves Linux's CET; Windows
    # asks for its shadow stack by a flag in the program's header, and checks no branch marks.
    list(APPEND selfcall_hardening_flags -fcf-protection)
elseif(CMAKE_SYSTEM_PROCESSOR MATCHES "^(aarch64|arm64|ARM64)$")
    list(APPEND selfcall_hardening_flags -mbranch-protection=standard)
endif()
set(CMAKE_REQUIRED_FLAGS -Wformat)
foreach(flag IN LISTS selfcall_hardening_flags)
    string(MAKE_C_IDENTIFIER "SELFCALL_HAS${flag}" has_flag)
    check_cxx_compiler_flag(${flag} ${has_flag})
    if(${has_flag})
        add_compile_options(${flag})
    endif()
endforeach()
unset(CMAKE_REQUIRED_FLAGS)

# Fortified calls need the optimiser (without it the C library warns, and fortifies nothing): the
# optimised configurations only, and not where the flags choose a level already (Debian's CPPFLAGS
# in a package build) or a sanitizer runs. -U first: a compiler that fortifies by default (at another
# level) would warn at the redefinition.
# SELFCALL_FORTIFIED is a generator expression, 1 where the programs must have fortified calls: the
# hardening test reads it.
set(optimised $<CONFIG:Release,RelWithDebInfo,MinSizeRel>)
if(NOT sanitizing EQUAL -1)
    set(SELFCALL_FORTIFIED 0)
elseif(fortify_given EQUAL -1)
    add_compile_options("$<${optimised}:-U_FORTIFY_SOURCE;-D_FORTIFY_SOURCE=2>")
    set(SELFCALL_FORTIFIED ${optimised})
elseif(CMAKE_CXX_FLAGS MATCHES "-D_FORTIFY_SOURCE=[1-9]" AND CMAKE_CXX_FLAGS MATCHES "(^| )-O[1-3sz]?( |$)")
    set(SELFCALL_FORTIFIED 1)
else()
    set(SELFCALL_FORTIFIED ${optimised})
endif()

if(NOT WIN32)
    check_pie_supported(LANGUAGES CXX)
    if(CMAKE_CXX_LINK_PIE_SUPPORTED)
        set(CMAKE_POSITION_INDEPENDENT_CODE ON)
    endif()
    check_linker_flag(CXX "LINKER:-z,relro,-z,now" SELFCALL_HAS_BIND_NOW)
    if(SELFCALL_HAS_BIND_NOW)
        add_link_options("LINKER:-z,relro,-z,now")
    endif()
endif()
