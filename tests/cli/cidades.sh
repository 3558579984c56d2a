#!/usr/bin/env bash
# varnelx cidades: the whole table, one city's provider, unknown cities and
# wrong usage. Arguments: the varnelx binary and the source directory.
set -u
VARNELX="$1"
. "$(dirname "$0")/lib/comum.sh"

out=$("$VARNELX" cidades curitiba); rc=$?
check "curitiba provider" "CURITIBA" "$out"
check "curitiba status" 0 "$rc"

check "provider spelled as stored" "GovBr" "$("$VARNELX" cidades Contagem)"
check "GOVBR spelling" "GOVBR" "$("$VARNELX" cidades ROLANDIA)"

check "table lines" 340 "$("$VARNELX" cidades | wc -l | tr -d ' ')"
check "table order and format" "PRIMAVERADOLESTE=ABACO" "$("$VARNELX" cidades | head -n 1)"
check "doubled line" 2 "$("$VARNELX" cidades | grep -c '^CAPINZALSC=BETHA$')"
check "distinct cities" 339 "$("$VARNELX" cidades | cut -d= -f1 | sort -u | wc -l | tr -d ' ')"

out=$("$VARNELX" cidades NARNIA 2>&1); rc=$?
check "unknown city prints nothing" "" "$out"
check "unknown city status" 1 "$rc"

"$VARNELX" cidades A B >/dev/null 2>&1; check "too many arguments" 2 "$?"

# --pacotes: whether a pack under the roots serves the city (JOAOPESSOA is
# served by the ABRASF22 pack; CURITIBA's provider has no pack).
SRC="$2"
check "served city" "$(printf 'ABRASF22\tsim')" "$("$VARNELX" cidades JOAOPESSOA --pacotes --esquemas "$SRC/providers")"
out=$("$VARNELX" cidades curitiba --pacotes --esquemas "$SRC/providers" --scripts "$SRC/providers"); rc=$?
check "city without a pack" "$(printf 'CURITIBA\tnao')" "$out"
check "city without a pack status" 1 "$rc"
tabela=$("$VARNELX" cidades --pacotes --esquemas "$SRC/providers" 2>/dev/null)
check "table with packs: lines" 340 "$(printf '%s\n' "$tabela" | grep -cE $'^[^=]+=[^\t]+\t(sim|nao)$')"
check "table with packs: JOAOPESSOA" "$(printf 'JOAOPESSOA=ABRASF22\tsim')" "$(printf '%s\n' "$tabela" | grep '^JOAOPESSOA=')"
"$VARNELX" cidades --pacotes >/dev/null 2>&1; check "--pacotes without roots" 2 "$?"
"$VARNELX" cidades --esquemas x >/dev/null 2>&1; check "roots without --pacotes" 2 "$?"
"$VARNELX" cidades --bogus >/dev/null 2>&1; check "unknown option" 2 "$?"
"$VARNELX" nada >/dev/null 2>&1; check "unknown subcommand" 2 "$?"
"$VARNELX" >/dev/null 2>&1; check "no subcommand" 2 "$?"

out=$("$VARNELX" --version); rc=$?
check "version status" 0 "$rc"
case "$out" in varnelx\ [0-9]*) ;; *) echo "FAIL: version text [$out]"; fail=1 ;; esac
"$VARNELX" --help | grep -q "cidades \[CIDADE\]" || { echo "FAIL: help lists cidades"; fail=1; }

if [ "$fail" -ne 0 ]; then exit 1; fi
echo "cidades: ok"
