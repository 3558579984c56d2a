#!/bin/bash
# The expected output of the conformance programs comes from Free Pascal:
# each NAME.pas is compiled with `fpc -Mdelphi`, run, and what it prints is
# compared with NAME.out (or written there with --write).
#   fpc-oracle.sh [--write] [PATH/NAME.pas ...]
# By default: every program of tests/pascal (each must carry the {$IFDEF FPC}
# block that gives fpc what the engine has built in) and the programs of
# tests/pascal/imports that carry one (the others need the system's own classes).
# Exits 77 (skipped) when fpc is not installed.
set -u
here=$(cd "$(dirname "$0")" && pwd)
write=0
if [ "${1:-}" = "--write" ]; then write=1; shift; fi
export LC_ALL=C.UTF-8
command -v fpc >/dev/null || { echo "fpc not installed: skipped"; exit 77; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
progs=("$@")
if [ ${#progs[@]} -eq 0 ]; then
  progs=("$here"/*.pas)
  for p in "$here"/imports/*.pas; do grep -q '{$IFDEF FPC}' "$p" && progs+=("$p"); done
fi
fail=0
for p in "${progs[@]}"; do
  name=$(basename "$p" .pas)
  dir=$(cd "$(dirname "$p")" && pwd)
  out="$dir/$name.out"
  if [ "$dir" = "$here" ] && ! grep -q '{$IFDEF FPC}' "$p"; then
    echo "FAIL $name: no {\$IFDEF FPC} block, its output cannot come from fpc"; fail=1; continue
  fi
  # the program and the include files alone, compiled into a folder of its own (a
  # program named like a unit of fpc's library must not stand for it)
  rm -rf "$work/src" "$work/bin"; mkdir "$work/src" "$work/bin"
  cp "$p" "$work/src"/; cp "$dir"/*.inc "$work/src"/ 2>/dev/null
  if ! (cd "$work/src" && fpc -Mdelphi -v0 -FU"$work/bin" -o"$work/bin/$name" "$name.pas" >"$work/$name.log" 2>&1); then
    echo "FAIL $name: fpc does not compile it"; cat "$work/$name.log"; fail=1; continue
  fi
  (cd "$work/src" && "$work/bin/$name") >"$work/$name.txt" 2>&1 || { echo "FAIL $name: the program ended with an error"; cat "$work/$name.txt"; fail=1; continue; }
  if [ $write = 1 ]; then
    cp "$work/$name.txt" "$out"; echo "wrote $name.out"
  elif ! diff -u "$out" "$work/$name.txt"; then
    echo "FAIL $name: $name.out is not what fpc prints"; fail=1
  else
    echo "ok $name"
  fi
done
exit $fail
