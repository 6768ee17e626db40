#!/bin/sh
# Runs a Windows program under Wine for the cross build's tests: quiet Wine,
# a private prefix (created on first use), the program's exit status passed on.
#   wine-run.sh [--prefix=DIR] PROGRAM.exe [ARG...]
# Without --prefix, WINEPREFIX from the environment, else ~/.wine-zu. A
# relative prefix is taken from the current directory (Wine wants it absolute).
set -e
case "$1" in
  --prefix=*) WINEPREFIX=${1#--prefix=}; shift ;;
esac
: "${WINEPREFIX:=${HOME:-/tmp}/.wine-zu}"
case "$WINEPREFIX" in
  /*) ;;
  *) WINEPREFIX=$PWD/$WINEPREFIX ;;
esac
export WINEPREFIX
export WINEDEBUG=-all
# No desktop integration, no Mono or Gecko installers on prefix creation.
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"

if [ ! -f "$WINEPREFIX/system.reg" ]; then
  mkdir -p "$WINEPREFIX"
  # Several tests may start at once: one creates the prefix, the others wait.
  (
    flock 9
    if [ ! -f "$WINEPREFIX/system.reg" ]; then
      wineboot -i >/dev/null 2>&1 || true
      wineserver -w
    fi
  ) 9>"$WINEPREFIX.lock"
fi
# A server that outlives each program by a few seconds, with Wine's own
# services already started, saves their start-up on every test; the server
# ends by itself. They are started here with no link to the caller's streams,
# or a caller waiting for the end of the program's output would wait for
# them too.
wineserver -p"${ZU_WINESERVER_LINGER:-15}" </dev/null >/dev/null 2>&1 || true
wine cmd.exe /c exit </dev/null >/dev/null 2>&1 || true
exec wine "$@"
