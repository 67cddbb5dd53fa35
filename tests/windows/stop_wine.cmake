# Stops the Wine server of the prefix PREFIX, and removes the temporary directory in which it kept its
# socket (run.cmake's TMPDIR).
#   cmake -DPREFIX=<Wine's prefix> -P stop_wine.cmake
find_program(WINESERVER wineserver PATHS /usr/lib/wine /usr/lib/i386-linux-gnu/wine)
if(WINESERVER AND IS_DIRECTORY "${PREFIX}")
    set(ENV{WINEPREFIX} "${PREFIX}")
    set(ENV{TMPDIR} "${PREFIX}-tmp")
    execute_process(COMMAND ${WINESERVER} -k ERROR_QUIET)
    execute_process(COMMAND ${WINESERVER} -w ERROR_QUIET)
endif()
file(REMOVE_RECURSE "${PREFIX}-tmp")
