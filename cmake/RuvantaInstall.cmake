# Installation: the launcher bin/ruvanta owned by root with the set-user-ID
# bit (the trace engine's raw socket and capture need it; it splits off a
# probe helper that keeps only that capability, becomes the user with none
# and execs the window program), the window program in libexec/ (not
# set-user-ID, not on PATH), the map layers where the resources folder looks
# for them (<libexec>/../share/ruvanta/), the desktop entry and its icon. Run
# as root: sudo cmake --install <build folder>.
# The folders are fixed: the launcher finds the window program, and the
# window program its map layers, relative to itself.

install(TARGETS ruvanta RUNTIME DESTINATION bin)
install(TARGETS ruvanta-window RUNTIME DESTINATION libexec)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/resources/map/ DESTINATION share/ruvanta
        FILES_MATCHING PATTERN "*.png")
install(FILES ${PROJECT_SOURCE_DIR}/resources/ruvanta.desktop DESTINATION share/applications)
install(FILES ${PROJECT_SOURCE_DIR}/resources/images/ruvanta.png
        DESTINATION share/icons/hicolor/128x128/apps)
install(FILES ${PROJECT_SOURCE_DIR}/resources/images/ruvanta-48.png
        DESTINATION share/icons/hicolor/48x48/apps RENAME ruvanta.png)

# chown clears the set-user-ID bit, so the mode is set after the owner. An
# install that cannot make the launcher root's fails: it would refuse to
# start. The window program keeps the install's plain mode 0755. Installed
# over the earlier single program, bin/ruvanta is replaced by the launcher
# and nothing else of it remains.
install(CODE [[
    set(program "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/bin/ruvanta")
    execute_process(COMMAND chown 0:0 "${program}" RESULT_VARIABLE owned ERROR_VARIABLE why)
    if(NOT owned EQUAL 0)
        message(FATAL_ERROR "Cannot make ${program} owned by root (${why}). "
                            "Install as root: sudo cmake --install <build folder>")
    endif()
    execute_process(COMMAND chmod 4755 "${program}" RESULT_VARIABLE moded ERROR_VARIABLE why)
    if(NOT moded EQUAL 0)
        message(FATAL_ERROR "Cannot set the set-user-ID bit on ${program} (${why})")
    endif()
    message(STATUS "Set owner root and mode 4755: ${program}")
    execute_process(COMMAND findmnt --noheadings --output OPTIONS --target "${program}"
                    OUTPUT_VARIABLE options RESULT_VARIABLE found)
    if(found EQUAL 0 AND options MATCHES "(^|,)nosuid(,|$|\n)")
        message(WARNING "${program} is on a file system mounted nosuid: the set-user-ID bit has no "
                        "effect there and Ruvanta will refuse to start. Install to another prefix "
                        "(cmake --install <build folder> --prefix /usr/local).")
    endif()
]])
