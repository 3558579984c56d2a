#!/usr/bin/env bash
# varnelx converter ARQUIVO... --paralelo N: a batch of files, one control per
# worker, each output written beside its input (or to --saida) and equal to
# the one-file conversion; a failing file is reported and the others go on
# (status 1). Arguments: the varnelx binary and the source directory.
set -u
VARNELX="$1"
SRC="$2"
. "$(dirname "$0")/lib/comum.sh"
opts=(--cidade JOAOPESSOA --esquemas "$SRC/providers" --scripts "$SRC/providers")
ex="$SRC/examples/ABRASF22"

# Twelve sends and four answers of each kind of batch query, against the one-file conversions.
"$VARNELX" converter envio "${opts[@]}" "$ex/lote_rps.tx2" > "$tmp/envio.esperado" || fail=1
for i in $(seq 1 12); do cp "$ex/lote_rps.tx2" "$tmp/lote$i.tx2"; done
printf 'sem comando nenhum\n' > "$tmp/lote_ruim.tx2"
"$VARNELX" converter envio "${opts[@]}" --paralelo 4 "$tmp"/lote*.tx2 2> "$tmp/progresso"
check "status with one failing file" 1 "$?"
for i in $(seq 1 12); do
  cmp -s "$tmp/envio.esperado" "$tmp/lote$i.xml" || { echo "FAIL: lote$i.xml differs from the one-file send"; fail=1; }
done
check "no output for the failing file" "" "$(ls "$tmp"/lote_ruim.xml* 2>/dev/null)"
check "one progress line per file and a summary" 14 "$(wc -l < "$tmp/progresso")"
grep -q 'lote_ruim.tx2: ERRO: ' "$tmp/progresso" || { echo "FAIL: the failing file is not reported"; fail=1; }
grep -q '^13 arquivos: 12 convertidos, 1 falharam$' "$tmp/progresso" || { echo "FAIL: summary"; cat "$tmp/progresso"; fail=1; }

mkdir "$tmp/saida"
"$VARNELX" converter ret-lote "${opts[@]}" --paralelo 3 --saida "$tmp/saida" "$ex"/ret_consulta_lote_*.xml 2>/dev/null
check "answers status" 0 "$?"
for f in "$ex"/ret_consulta_lote_*.xml; do
  b=$(basename "$f" .xml)
  "$VARNELX" converter ret-lote "${opts[@]}" "$f" > "$tmp/um.txt"
  cmp -s "$tmp/um.txt" "$tmp/saida/$b.txt" || { echo "FAIL: $b.txt differs from the one-file answer"; fail=1; }
done

# An input that already has the output's extension is never overwritten.
cp "$ex/ret_consulta_lote_sucesso.xml" "$tmp/resposta.txt"
"$VARNELX" converter ret-lote "${opts[@]}" --paralelo 1 "$tmp/resposta.txt" 2>/dev/null
cmp -s "$ex/ret_consulta_lote_sucesso.xml" "$tmp/resposta.txt" || { echo "FAIL: the input was overwritten"; fail=1; }
[ -s "$tmp/resposta.saida.txt" ] || { echo "FAIL: no resposta.saida.txt"; fail=1; }

# Usage errors.
"$VARNELX" converter envio "${opts[@]}" --paralelo 0 "$tmp/lote1.tx2" 2>/dev/null
check "--paralelo 0" 2 "$?"
"$VARNELX" converter envio "${opts[@]}" --paralelo 2 - < "$tmp/lote1.tx2" 2>/dev/null
check "stdin in a batch" 2 "$?"
exit $fail
