#!/bin/sh
# wine-run.sh PROGRAM.exe ARGS...: runs a Windows program under Wine for
# CTest and GoogleTest's test discovery (the emulator of
# toolchain-mingw-w64.cmake), with Wine's own diagnostics off. WINEPREFIX
# comes from the environment (Wine's default ~/.wine when unset); a
# persistent server (wineserver -p) saves most of a second per program.
WINEDEBUG=${WINEDEBUG:--all}
WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-mscoree,mshtml=}
export WINEDEBUG WINEDLLOVERRIDES
# Wine maps the system's shared page at a fixed address as a program starts;
# with the address space laid out at random something else now and then
# lies there first, and the start fails ("failed to map the shared user
# data"). The layout is fixed for Wine and the programs it starts.
if command -v setarch >/dev/null; then
  exec setarch "$(uname -m)" -R wine "$@"
fi
exec wine "$@"
