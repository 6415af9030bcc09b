# cmake -DGROFF=<groff> -DPAGE=<page> -P CheckManualPage.cmake
# Formats one manual page as man does (tables included) and fails on any warning.
execute_process(COMMAND ${GROFF} -man -t -Tutf8 -ww -z ${PAGE}
    RESULT_VARIABLE status ERROR_VARIABLE warnings)
if(NOT status EQUAL 0 OR NOT warnings STREQUAL "")
    message(FATAL_ERROR "${PAGE}:\n${warnings}")
endif()
