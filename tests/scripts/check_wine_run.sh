#!/usr/bin/env bash
# check_wine_run.sh SOURCE_DIR SCRATCH: runs cmake/wine-run.in over a stand-in for Wine that
# plays one failure per call, and checks that only Wine's failures to start a program are made
# again, each with one line on standard error: a program that failed, crashed or is busy runs
# once and its status passes on.
set -euo pipefail
source_dir=$1
scratch=$2
rm -rf "$scratch"
mkdir -p "$scratch/prefix" "$scratch/tmp"
touch "$scratch/prefix/system.reg"
sed -e "s|@TAWN_WINE_PREFIX@|$scratch/prefix|" -e "s|@TAWN_WINE64@|$scratch/wine64|" \
  -e "s|@TAWN_WINESERVER@|false|" "$source_dir/cmake/wine-run.in" >"$scratch/wine-run"
# The stand-in: "wine64 PLAY" counts its starts in $scratch/starts and plays PLAY at this start.
cat >"$scratch/wine64" <<'STAND_IN'
#!/bin/sh
starts=$(dirname "$0")/starts
echo >>"$starts"
start=$(wc -l <"$starts")
case $1:$start in
  passes:*) echo "ran"; exit 0 ;;
  fails:*) exit 1 ;;
  crashes:*) exit 5 ;;
  fails-loudly:*) echo "[  FAILED  ]"; exit 53 ;;
  loader:1) exit 53 ;;
  loader:*) echo "ran"; exit 0 ;;
  loader-always:*) echo "wine: could not load kernel32.dll, status c0000142" >&2; exit 66 ;;
  never-runs:1) exec sleep 30 ;;
  never-runs:*) echo "ran"; exit 0 ;;
  busy:*)
    # Silent for three seconds, past its watch of two, but using CPU time all along.
    done=$(dirname "$0")/busy-done
    rm -f "$done"
    (sleep 3 && : >"$done") </dev/null >/dev/null 2>&1 &
    while [ ! -e "$done" ]; do :; done
    exit 1
    ;;
esac
STAND_IN
chmod +x "$scratch/wine-run" "$scratch/wine64"

failures=0
again='^wine-run: [a-z-]+ started again: '
# expect PLAY STATUS STARTS STDOUT STDERR_REGEX: the watch is $watch seconds (default 1).
expect() {
  local play=$1 want_status=$2 want_starts=$3 want_out=$4 want_err=$5 status=0 out err starts
  rm -f "$scratch/starts"
  TMPDIR="$scratch/tmp" TAWN_WINE_START_WATCH=${watch:-1} "$scratch/wine-run" "$play" \
    >"$scratch/out" 2>"$scratch/err" || status=$?
  out=$(cat "$scratch/out")
  err=$(cat "$scratch/err")
  starts=$(wc -l <"$scratch/starts")
  if [[ $status != "$want_status" || $starts != "$want_starts" || $out != "$want_out" ||
    ! $err =~ $want_err ]]; then
    echo "$play: exit $status (want $want_status), $starts starts (want $want_starts)," \
      "stdout '$out' (want '$want_out'), stderr '$err' (want /$want_err/)"
    failures=$((failures + 1))
  fi
}
expect passes 0 1 ran '^$'
expect fails 1 1 "" '^$'
expect crashes 5 1 "" '^$'
expect fails-loudly 53 1 "[  FAILED  ]" '^$'
watch=2 expect busy 1 1 "" '^$'
not_found="Wine's loader ended it with status 0xC0000135 \(a DLL was not found\)"
expect loader 0 2 ran "$again$not_found$"
expect never-runs 0 2 ran "${again}it wrote nothing and used [0-9]+ ms of CPU time in 1 s$"
line="wine-run: loader-always started again: Wine's loader ended it with status 0xC0000142 \(a DLL"
line+=" failed to initialise\)"
expect loader-always 66 3 "" "^$line
$line
wine: could not load kernel32.dll, status c0000142$"
if [ -n "$(ls -A "$scratch/tmp")" ]; then
  echo "left in TMPDIR: $(ls -A "$scratch/tmp")"
  failures=$((failures + 1))
fi
exit $((failures > 0))
