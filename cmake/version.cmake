# Writes the version header of the three programs and the version module of
# the Python package from the project's version, adding the commit when the
# sources are a git checkout. Run at every build; a file is rewritten only
# when its text changes, so an unchanged build relinks nothing.
#   cmake -DSOURCE_DIR=... -DVERSION=... -DHEADER=... -DPYTHON=... -P version.cmake
set(commit "")
find_program(GIT git)
if(GIT)
    # Only the project's own checkout counts: sources unpacked inside some
    # other repository must not take that repository's commit.
    execute_process(COMMAND "${GIT}" -C "${SOURCE_DIR}" rev-parse --show-toplevel --short=7 HEAD
                    OUTPUT_VARIABLE answer ERROR_QUIET RESULT_VARIABLE failed
                    OUTPUT_STRIP_TRAILING_WHITESPACE)
    if(NOT failed)
        string(REPLACE "\n" ";" answer "${answer}")
        list(GET answer 0 top)
        list(GET answer 1 head)
        file(REAL_PATH "${top}" top)
        file(REAL_PATH "${SOURCE_DIR}" source)
        if(top STREQUAL source)
            set(commit "${head}")
        endif()
    endif()
endif()

set(text "${VERSION}")
if(commit)
    string(APPEND text " (git ${commit})")
endif()

function(write_if_changed path content)
    if(EXISTS "${path}")
        file(READ "${path}" old)
        if(old STREQUAL content)
            return()
        endif()
    endif()
    file(WRITE "${path}" "${content}")
endfunction()

write_if_changed("${HEADER}" "#pragma once
#define HQL_VERSION \"${VERSION}\"
#define HQL_COMMIT \"${commit}\"
// The version as the programs show it: with the commit when built from a checkout.
#define HQL_VERSION_TEXT \"${text}\"
")
write_if_changed("${PYTHON}" "# Written by the build.
version = \"${VERSION}\"
commit = \"${commit}\"
")
