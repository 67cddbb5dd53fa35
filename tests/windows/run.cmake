# One run of the Windows program under Wine, with no console: standard input from an empty file,
# standard output to OUT. Checks the exit status and every byte of what it wrote.
#   cmake -DEXE=... -DPREFIX=<Wine's prefix> -DWORK=<dir> -DOUT=<file> -DSTATUS=<code>
#         [-DEXPECT_OUT=<file with LF line ends>] [-DEXPECT_ERR=<text>] -P run.cmake
foreach(var EXE PREFIX WORK OUT STATUS)
    if(NOT DEFINED ${var})
        message(FATAL_ERROR "run.cmake: ${var} is not set")
    endif()
endforeach()
find_program(EMULATOR wine)
if(NOT EMULATOR)
    message(FATAL_ERROR "wine is not installed; sh tools/setup windows installs it")
endif()

file(MAKE_DIRECTORY "${WORK}")
file(WRITE "${WORK}/empty-stdin" "")
# Wine's own home under the build directory, quiet, and without offers to install add-ons.
set(ENV{WINEPREFIX} "${PREFIX}")
set(ENV{TMPDIR} "${PREFIX}-tmp") # where Wine's server keeps its socket
file(MAKE_DIRECTORY "${PREFIX}-tmp")
set(ENV{WINEDEBUG} "-all")
set(ENV{WINEDLLOVERRIDES} "mscoree,mshtml=")

execute_process(COMMAND ${EMULATOR} "${EXE}" ignored arguments
    INPUT_FILE "${WORK}/empty-stdin" OUTPUT_FILE "${OUT}" ERROR_FILE "${WORK}/stderr" RESULT_VARIABLE status)
if(NOT status STREQUAL STATUS)
    file(READ "${WORK}/stderr" err)
    message(FATAL_ERROR "exit status ${status}, expected ${STATUS}; standard error: ${err}")
endif()

# The program's line ends are CR LF.
function(expect_bytes what got_file expected_text)
    string(REPLACE "\n" "\r\n" expected "${expected_text}")
    file(WRITE "${WORK}/expected" "${expected}")
    execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files "${got_file}" "${WORK}/expected" RESULT_VARIABLE differ)
    if(differ)
        file(READ "${got_file}" got HEX)
        file(READ "${WORK}/expected" want HEX)
        message(FATAL_ERROR "${what} differs:\n  got      ${got}\n  expected ${want}")
    endif()
endfunction()

if(DEFINED EXPECT_OUT)
    file(READ "${EXPECT_OUT}" text)
    expect_bytes("standard output" "${OUT}" "${text}")
endif()
if(DEFINED EXPECT_ERR)
    expect_bytes("standard error" "${WORK}/stderr" "${EXPECT_ERR}\n")
endif()
message(STATUS "exit status ${status}, output as expected")
