#!/usr/bin/env bash
# varnelx tx2 | xml | mapeamento on the batch fixture in tests/cli/engines:
# exact output, the round trip TX2 -> XML -> records, stdin input, and the
# exit status of failures and wrong usage.
# Arguments: the varnelx binary and the source folder.
set -u
vx=$1
dir=$2/tests/cli/engines
fail=0
check() { # name expected actual
  if [[ "$2" != "$3" ]]; then
    echo "FALHOU: $1"; diff <(printf '%s\n' "$2") <(printf '%s\n' "$3"); fail=1
  fi
}

cd "$dir" || exit 1
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
out=$("$vx" tx2 --mapeamento Mapping.txt --secao XML lote.tx2); rc=$?
check "tx2 status" 0 "$rc"
check "tx2 xml" "$(cat resposta.xml)" "$out"

# stdin is decoded as a file is: a Windows-1252 batch keeps its accents.
iconv -f UTF-8 -t WINDOWS-1252 lote.tx2 > "$tmp/lote1252.tx2"
out=$("$vx" tx2 --mapeamento Mapping.txt --secao XML - < "$tmp/lote1252.tx2"); rc=$?
check "tx2 stdin windows-1252 status" 0 "$rc"
check "tx2 stdin windows-1252" "$(cat resposta.xml)" "$out"
out=$("$vx" tx2 --mapeamento Mapping.txt --secao XML "$tmp/lote1252.tx2")
check "tx2 file windows-1252" "$(cat resposta.xml)" "$out"

# tx2 writes what a conversion writes (the driver's hooks): a 1200-character
# description whole, a NULL value left out, an empty mandatory tag written.
cp Mapping.txt lote.xsd "$tmp/"
printf '\n[OBRIGATORIEDADE]\nLote/LoteRps/ListaRps/Rps/@Id=1\n' >> "$tmp/Mapping.txt"
longo=$(printf 'abcdefghij%.0s' $(seq 120))
printf 'INCLUIR\nNumeroLote=NULL\nINCLUIRRPS\nNumero=1\nDiscriminacao=%s\nSALVARRPS\nSALVAR\n' "$longo" > "$tmp/ganchos.tx2"
out=$("$vx" tx2 --mapeamento "$tmp/Mapping.txt" --secao XML "$tmp/ganchos.tx2"); rc=$?
check "tx2 hooks status" 0 "$rc"
check "tx2 hooks" '<?xml version="1.0" encoding="UTF-8"?><Lote xmlns="http://example.org/nfse"><LoteRps><ListaRps><Rps Id=""><Numero>1</Numero><Discriminacao>'"$longo"'</Discriminacao></Rps></ListaRps></LoteRps></Lote>'$'\r' "$out"

out=$("$vx" xml --mapeamento Mapping.txt --secao XML resposta.xml); rc=$?
check "xml status" 0 "$rc"
check "xml records" 'Lote 1 handle=1 mestre=
  NumeroLote=15
  versao=2.00
Rps 1 handle=1 mestre=1
  Numero=1
  Discriminacao=Serviço & manutenção
  Id=rps1
Rps 2 handle=2 mestre=1
  Numero=2
  Discriminacao=
  Id=
Item 1 handle=1 mestre=1
  Descricao=peça <A>' "$out"

out=$(printf '<Lote><LoteRps><NumeroLote>a\\b</NumeroLote></LoteRps></Lote>' | "$vx" xml --mapeamento Mapping.txt --secao XML -)
check "xml stdin and escaping" 'Lote 1 handle=1 mestre=
  NumeroLote=a\\b
  versao=' "$out"

out=$("$vx" mapeamento --mapeamento Mapping.txt --secao XML | grep -E '^(Rps\.|\[Lote\]|Id=)')
check "mapeamento" 'Rps.Insert=INCLUIRRPS
Rps.Post=SALVARRPS
[Lote]
Id=Lote/LoteRps/ListaRps/Rps/@Id' "$out"

err=$(printf 'INCLUIR\nNada=1\n' | "$vx" tx2 --mapeamento Mapping.txt --secao XML - 2>&1 >/dev/null); rc=$?
check "bad tx2 status" 1 "$rc"
# The message's CR (before "Linha") is printed as a line break.
check "bad tx2 message" "$(printf 'Campo inválido: Nada\nLinha 2')" "$err"

err=$("$vx" tx2 --mapeamento Mapping.txt --secao NADA lote.tx2 2>&1 >/dev/null); rc=$?
check "missing section status" 1 "$rc"
check "missing section" 'Seção [NADA] ausente (ou sem XsdFile) no arquivo de mapeamento "Mapping.txt"' "$err"
"$vx" tx2 --mapeamento Mapping.txt lote.tx2 >/dev/null 2>&1; check "usage status" 2 "$?"
"$vx" xml --mapeamento nada.txt --secao XML resposta.xml >/dev/null 2>&1; check "missing mapping status" 1 "$?"
exit $fail
