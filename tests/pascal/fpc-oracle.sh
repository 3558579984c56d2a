#!/bin/bash
# The expected output of the conformance programs comes from Free Pascal:
# each tests/pascal/NAME.pas is compiled with `fpc -Mdelphi`, run, and what
# it prints is compared with NAME.out (or written there with --write).
#   fpc-oracle.sh [--write] [NAME.pas ...]   (default: every program here)
# Exits 77 (skipped) when fpc is not installed.
set -u
here=$(cd "$(dirname "$0")" && pwd)
write=0
if [ "${1:-}" = "--write" ]; then write=1; shift; fi
export LC_ALL=C.UTF-8
command -v fpc >/dev/null || { echo "fpc not installed: skipped"; exit 77; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$here"/*.pas "$here"/*.inc "$work"/ 2>/dev/null
progs=("$@")
[ ${#progs[@]} -eq 0 ] && progs=("$here"/*.pas)
fail=0
for p in "${progs[@]}"; do
  name=$(basename "$p" .pas)
  if ! (cd "$work" && fpc -Mdelphi -v0 -o"$work/$name.bin" "$name.pas" >"$work/$name.log" 2>&1); then
    echo "FAIL $name: fpc does not compile it"; cat "$work/$name.log"; fail=1; continue
  fi
  (cd "$work" && "./$name.bin") >"$work/$name.txt" 2>&1 || { echo "FAIL $name: the program ended with an error"; cat "$work/$name.txt"; fail=1; continue; }
  if [ $write = 1 ]; then
    cp "$work/$name.txt" "$here/$name.out"; echo "wrote $name.out"
  elif ! diff -u "$here/$name.out" "$work/$name.txt"; then
    echo "FAIL $name: $name.out is not what fpc prints"; fail=1
  else
    echo "ok $name"
  fi
done
exit $fail
