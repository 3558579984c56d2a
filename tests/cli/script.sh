#!/usr/bin/env bash
# varnelx pascal and varnelx compilar: a script run with Input, Params and
# Progress, the pack's Load script building a tree, a compiled form run in
# place of its source, compile and run failures, wrong usage.
# Arguments: the varnelx binary and the source directory.
set -u
VARNELX="$1"
SRC="$2"
. "$(dirname "$0")/lib/comum.sh"
dir=$tmp

cat > "$dir/Eco.txt" <<'PAS'
{$I util.inc}
begin
  Progress('eco');
  Output := Dobro(Input) + Params.Values['Sufixo'];
end.
PAS
cat > "$dir/util.inc" <<'PAS'
function Dobro(const s: string): string;
begin
  Result := s + s;
end;
PAS
printf 'ab' > "$dir/in.txt"

out=$("$VARNELX" pascal "$dir/Eco.txt" --input "$dir/in.txt" --param Sufixo=! --param Cidade=CURITIBA --param Metodo=Envio --progresso 2>"$dir/err")
check "pascal output" "abab!" "$out"
check "pascal progress" "[CURITIBA - Envio] eco" "$(cat "$dir/err")"
out=$(printf 'xy' | "$VARNELX" pascal "$dir/Eco.txt" --input -)
check "input from stdin" "xyxy" "$out"

# The compiled form (next to the source, or where -o says) runs without it.
"$VARNELX" compilar "$dir/Eco.txt"
check "compilar status" "0" "$?"
mkdir "$dir/bin"
"$VARNELX" compilar "$dir/Eco.txt" -o "$dir/bin/Eco.bin"
cmp -s "$dir/Eco.bin" "$dir/bin/Eco.bin"
check "same compiled form" "0" "$?"
out=$("$VARNELX" pascal "$dir/bin/Eco.bin" --input "$dir/in.txt")
check "compiled form runs" "abab" "$out"

# The pack's Load script builds a tree from a TX2 batch.
pack="$SRC/tests/script/pack"
cat > "$dir/Xml.txt" <<'PAS'
begin
  Datasets.ConfigSection := 'XML';
  Datasets.MappingFileName := MappingXsdFileName;
  Datasets.LoadFromTx2Content(Input);
  Output := Datasets.AsXML;
end.
PAS
printf 'INCLUIR\nNumeroLote=5\nSALVAR\n' > "$dir/lote.tx2"
out=$("$VARNELX" pascal "$dir/Xml.txt" --input "$dir/lote.tx2" --esquemas "$pack/esquemas/CURITIBA" \
      --mapeamento "$pack/esquemas/CURITIBA/Mapping.txt" | tr -d '\r')
check "tree from the pack" '<EnviarLote xmlns="http://example.org/pack"><LoteRps><NumeroLote>5</NumeroLote></LoteRps></EnviarLote>' "$out"

# Failures: status 1 with the system's message; wrong usage: status 2.
printf 'begin\n  Output := Nada;\nend.\n' > "$dir/Ruim.txt"
err=$("$VARNELX" compilar "$dir/Ruim.txt" 2>&1 >/dev/null); st=$?
check "compile failure status" "1" "$st"
case "$err" in *'Falha na compilação do script "Ruim"'*"Ruim(2:13)"*) ;; *) echo "FAIL: compile message: $err"; fail=1 ;; esac
printf 'begin\n  RaiseException(%s);\nend.\n' "'parou'" > "$dir/Erro.txt"
err=$("$VARNELX" pascal "$dir/Erro.txt" 2>&1 >/dev/null); st=$?
check "run failure status" "1" "$st"
case "$err" in *"parou"*"Script: Erro"*"Linha: 2 Coluna: 3."*) ;; *) echo "FAIL: run message: $err"; fail=1 ;; esac
"$VARNELX" pascal >/dev/null 2>&1
check "missing script" "2" "$?"
"$VARNELX" pascal "$dir/Eco.txt" --param semigual >/dev/null 2>&1
check "param without =" "2" "$?"
"$VARNELX" compilar "$dir/Eco.txt" -o >/dev/null 2>&1
check "-o without value" "2" "$?"
exit $fail
