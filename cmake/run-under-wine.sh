#!/usr/bin/env bash
# Runs a cross-built GoogleTest program under 32-bit Wine, headless, and judges
# it by its own output: Wine's exit code alone says little (a prefix that
# cannot run 32-bit programs exits 0 without starting the program at all).
#
#   run-under-wine.sh PREFIX --init                 make the Wine prefix
#   run-under-wine.sh PREFIX PROGRAM [VAR=value...] [-- ARG...]
#                                                   run one test program
#
# LD_LIBRARY_PATH=dir:dir becomes the Windows DLL search path (WINEPATH);
# other variables reach the program as they are.
set -uo pipefail

prefix=$1
shift
export WINEPREFIX=$prefix WINEARCH=win32 WINEDEBUG=-all
# No Mono or Gecko installer, and no debugger on a crash (it would wait
# forever); no display: Wine's null graphics driver.
export WINEDLLOVERRIDES="mscoree,mshtml=;winedbg.exe=d"
unset DISPLAY WAYLAND_DISPLAY

if [ "${1:-}" = --init ]; then
  if [ -f "$prefix/.tov-ready" ]; then exit 0; fi
  rm -rf "$prefix"
  wineboot --init >/dev/null 2>&1
  wine reg add 'HKCU\Software\Wine\Drivers' /v Graphics /d null /f >/dev/null 2>&1
  wineserver -w
  if ! grep -qx '#arch=win32' "$prefix/system.reg" 2>/dev/null; then
    echo "run-under-wine: could not make a 32-bit Wine prefix in $prefix" >&2
    exit 1
  fi
  touch "$prefix/.tov-ready"
  echo "run-under-wine: 32-bit Wine prefix ready"
  exit 0
fi

program=$1
shift
while [ $# -gt 0 ]; do
  assignment=$1
  shift
  [ "$assignment" = -- ] && break
  name=${assignment%%=*}
  value=${assignment#*=}
  if [ "$name" = LD_LIBRARY_PATH ]; then
    IFS=: read -r -a folders <<<"$value"
    winepath=
    for folder in "${folders[@]}"; do
      [ -n "$folder" ] || continue
      winepath+="${winepath:+;}Z:${folder//\//\\}"
    done
    export WINEPATH="$winepath"
  else
    export "$name=$value"
  fi
done

output=$(mktemp)
# Into a file, not a pipe: Wine's helper processes inherit the output and
# may outlive the program, so a reader of a pipe would wait for them. The
# file is shown as it grows; a timed-out test takes its program with it.
# A time limit of its own, inside ctest's, so that a hung program is ended
# here even when ctest's own time-out kills this script outright.
limit=${TOV_WINE_TEST_TIMEOUT:-240}
timeout -k 5 "$limit" wine "$program" "$@" >"$output" 2>&1 &
program_pid=$!
tail -n +1 -s 0.1 -f --pid="$program_pid" "$output" &
tail_pid=$!
# Waiting in the shell's own wait, which a signal interrupts at once.
trap 'kill "$program_pid" "$tail_pid" 2>/dev/null; rm -f "$output"; exit 1' TERM INT
trap 'rm -f "$output"' EXIT
wait "$program_pid"
status=$?
wait "$tail_pid"

if [ "$status" -eq 124 ] || [ "$status" -eq 137 ]; then
  echo "run-under-wine: the program did not finish within $limit seconds" >&2
  exit 1
fi
if ! grep -Eq '^\[  PASSED  \] [1-9][0-9]* tests?\.' "$output"; then
  echo "run-under-wine: no passing GoogleTest summary (the program did not start, ran no test, or stopped early; wine exit $status)" >&2
  exit 1
fi
if grep -q '^\[  FAILED  \]' "$output"; then
  echo "run-under-wine: failed tests" >&2
  exit 1
fi
if [ "$status" -ne 0 ]; then
  echo "run-under-wine: wine exit $status" >&2
  exit 1
fi
