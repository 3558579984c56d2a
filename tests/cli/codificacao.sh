#!/usr/bin/env bash
# How the tool reads the bytes of its input files: UTF-8 and plain
# Windows-1252 text give the same result; a UTF-8 file with one stray
# Windows-1252 byte fails naming line and byte (it used to be read whole as
# Windows-1252, every accent changed) unless --codificacao says how to read
# it. Arguments: the varnelx binary and the source directory.
set -u
VARNELX="$1"
SRC="$2"
fail=0
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
cd "$SRC/tests/cli/engines" || exit 1

tx2() { "$VARNELX" tx2 --mapeamento Mapping.txt --secao XML "$@"; }

expected=$(cat resposta.xml)
iconv -f UTF-8 -t WINDOWS-1252 lote.tx2 > "$tmp/ansi.tx2"
# The UTF-8 batch with one stray Windows-1252 byte (0xE7, "ç") on line 10.
sed '10s/peça/pe\xe7a/' lote.tx2 > "$tmp/misto.tx2"

[ "$(tx2 lote.tx2)" = "$expected" ] || { echo "FAIL: UTF-8"; fail=1; }
[ "$(tx2 "$tmp/ansi.tx2")" = "$expected" ] || { echo "FAIL: Windows-1252"; fail=1; }
[ "$(tx2 --codificacao windows-1252 "$tmp/ansi.tx2")" = "$expected" ] || { echo "FAIL: forced Windows-1252"; fail=1; }

err=$(tx2 "$tmp/misto.tx2" 2>&1 >/dev/null); rc=$?
[ "$rc" = 1 ] || { echo "FAIL: mixed file: status $rc"; fail=1; }
case "$err" in *"o byte 0xE7 da linha 10 não é UTF-8"*) ;; *) echo "FAIL: mixed file: [$err]"; fail=1 ;; esac
err=$(tx2 --codificacao utf-8 "$tmp/ansi.tx2" 2>&1 >/dev/null); rc=$?
[ "$rc" = 1 ] || { echo "FAIL: forced UTF-8 on Windows-1252: status $rc"; fail=1; }
# Forced Windows-1252, the mixed file reads (its UTF-8 pairs as two characters each).
tx2 --codificacao windows-1252 "$tmp/misto.tx2" > /dev/null || { echo "FAIL: forced Windows-1252 on mixed"; fail=1; }

err=$(tx2 --codificacao latin9 lote.tx2 2>&1 >/dev/null); rc=$?
[ "$rc" = 2 ] || { echo "FAIL: unknown encoding: status $rc"; fail=1; }
case "$err" in "varnelx: --codificacao espera auto, utf-8 ou windows-1252: latin9"*) ;; *) echo "FAIL: [$err]"; fail=1 ;; esac
exit $fail
