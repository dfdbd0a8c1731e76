#!/bin/sh
# wine-run.sh PROGRAM.exe ARGS...: runs a Windows program under Wine for
# CTest and GoogleTest's test discovery (the emulator of
# toolchain-mingw-w64.cmake), with Wine's own diagnostics off. WINEPREFIX
# comes from the environment (Wine's default ~/.wine when unset); a
# persistent server (wineserver -p) saves most of a second per program.
WINEDEBUG=${WINEDEBUG:--all}
WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-mscoree,mshtml=}
export WINEDEBUG WINEDLLOVERRIDES
exec wine "$@"
