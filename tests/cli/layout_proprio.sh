#!/usr/bin/env bash
# The worked example of docs/providers.md: a pack for a layout unlike ABRASF's
# (tests/cli/layout_proprio), placed in a city folder beside the shared
# include folder, passes `pacote verificar` and its cases pass
# `pacote testar --validar`. Arguments: the varnelx binary and the source
# directory.
set -u
VARNELX="$1"
SRC="$2"
fail=0
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
cp -r "$SRC/providers/Comum" "$tmp/"
cp -r "$SRC/tests/cli/layout_proprio" "$tmp/EXEMPLO"
out=$("$VARNELX" pacote verificar "$tmp/EXEMPLO"); rc=$?
[ "$rc" = 0 ] || { echo "FAIL: pacote verificar:"; printf '%s\n' "$out"; fail=1; }
out=$("$VARNELX" pacote testar "$tmp/EXEMPLO" --casos "$tmp/EXEMPLO/casos" --validar); rc=$?
[ "$rc" = 0 ] || { echo "FAIL: pacote testar:"; printf '%s\n' "$out"; fail=1; }
exit $fail
