#!/usr/bin/env bash
# check_tawn.sh SOURCE_DIR SCRATCH: runs a copy of scripts/tawn over a stand-in build folder
# whose build.ninja makes the "binary" (a shell script) from one input file, so that no compiler
# runs. Every call must leave $TMPDIR empty, say "building tawn…" only when ninja takes a step,
# pass the binary's exit status on, and answer a failed build with exit 2 and the build's output,
# also when it is started through a chain of links (absolute and relative, a linked folder).
set -euo pipefail
source_dir=$1
scratch=$2
tree="$scratch/tree"
rm -rf "$scratch"
mkdir -p "$tree/scripts" "$tree/build/release" "$scratch/tmp"
cp "$source_dir/scripts/tawn" "$source_dir/scripts/bootstrap" "$tree/scripts/"
cat >"$tree/build/release/build.ninja" <<'NINJA'
rule stand_in
  command = if grep -q broken $in; then echo "compiler says no"; exit 1; fi; $
    printf '#!/bin/sh\necho "stand-in tawn $$*"\nexit 1\n' >$out && chmod +x $out
build tawn: stand_in ../../input.txt
NINJA

failures=0
# expect INPUT STATUS STDOUT STDERR_REGEX [COMMAND...]: writes INPUT as the build's input and runs
# COMMAND (default: the script) from $scratch/bin.
expect() {
  local input=$1 want_status=$2 want_out=$3 want_err=$4 status=0 out err left
  shift 4
  local command=("${@:-$tree/scripts/tawn}")
  if [ "$input" != "$(cat "$tree/input.txt" 2>/dev/null)" ]; then
    echo "$input" >"$tree/input.txt"
  fi
  (cd "$scratch/bin" && TMPDIR="$scratch/tmp" exec "${command[@]}" --version a b) \
    >"$scratch/out" 2>"$scratch/err" || status=$?
  out=$(cat "$scratch/out")
  err=$(cat "$scratch/err")
  left=$(ls -A "$scratch/tmp")
  if [[ $status != "$want_status" || $out != "$want_out" || ! $err =~ $want_err || -n $left ]]; then
    echo "${command[*]}, input '$input': exit $status (want $want_status)," \
      "stdout '$out' (want '$want_out'), stderr '$err' (want /$want_err/), left in TMPDIR: '$left'"
    failures=$((failures + 1))
  fi
  rm -rf "$scratch/tmp"/* "$scratch/tmp"/.[!.]* 2>/dev/null || true
}
# The links: bin/tawn (absolute) -> links/relative (relative) -> the script; bin/folder
# (relative) -> linked/relative, where linked is a relative link to the folder links.
mkdir "$scratch/bin" "$scratch/links"
ln -s ../tree/scripts/tawn "$scratch/links/relative"
ln -s "$scratch/links/relative" "$scratch/bin/tawn"
ln -s links "$scratch/linked"
ln -s ../linked/relative "$scratch/bin/folder"
built='^building tawn…$'
expect v1 1 "stand-in tawn --version a b" "$built"
expect v1 1 "stand-in tawn --version a b" '^$'
expect v2 1 "stand-in tawn --version a b" "$built"
expect broken 2 "" 'compiler says no.*scripts/tawn: the build failed$'
expect broken 2 "" 'compiler says no.*scripts/tawn: the build failed$'
expect v3 1 "stand-in tawn --version a b" "$built" "$scratch/bin/tawn"
expect v3 1 "stand-in tawn --version a b" '^$' ./tawn
expect v3 1 "stand-in tawn --version a b" '^$' env PATH="$scratch/bin:$PATH" tawn
expect v4 1 "stand-in tawn --version a b" "$built" ./folder
expect broken 2 "" 'compiler says no.*scripts/tawn: the build failed$' ../bin/folder
exit $((failures > 0))
