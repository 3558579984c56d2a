#!/usr/bin/env bash
# varnelx pacote verificar: the real ABRASF22 pack passes; broken copies of it
# (one fault each, built in a temp folder) fail with the finding that names
# the file, the line and the fault. Arguments: the varnelx binary and the
# source directory.
set -u
VARNELX="$1"
SRC="$2"
fail=0
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

out=$("$VARNELX" pacote verificar "$SRC/providers/ABRASF22"); rc=$?
[ "$rc" = 0 ] || { echo "FAIL: the real pack: status $rc"; printf '%s\n' "$out"; fail=1; }
[ "$(printf '%s\n' "$out" | tail -n 1)" = "$SRC/providers/ABRASF22: ok" ] || { echo "FAIL: real pack summary: $out"; fail=1; }

# name | how the copy is broken (run in the copy's root) | expected finding (a line of the output)
while IFS='|' read -r name break expected; do
  [ -z "$name" ] && continue
  rm -rf "$tmp/p" && mkdir -p "$tmp/p" && cp -r "$SRC/providers/ABRASF22" "$SRC/providers/Comum" "$tmp/p/"
  (cd "$tmp/p" && eval "$break")
  out=$(cd "$tmp/p" && "$VARNELX" pacote verificar ABRASF22); rc=$?
  [ "$rc" = 1 ] || { echo "FAIL: $name: status $rc, expected 1"; fail=1; }
  printf '%s\n' "$out" | grep -qxF -- "$expected" || { echo "FAIL: $name: no line [$expected] in:"; printf '%s\n' "$out"; fail=1; }
  [ "$(printf '%s\n' "$out" | tail -n 1)" = "ABRASF22: 1 problema" ] || { echo "FAIL: $name: other findings:"; printf '%s\n' "$out"; fail=1; }
done <<'CASES'
broken XPath|sed -i 's#^NumeroLote=EnviarLoteRpsEnvio/LoteRps/NumeroLote#NumeroLote=EnviarLoteRpsEnvio/LoteRps/NumeroLotx#' ABRASF22/Mapping.txt|ABRASF22/Mapping.txt:32: XPath sem nó na árvore: EnviarLoteRpsEnvio/LoteRps/NumeroLotx (o mais próximo: EnviarLoteRpsEnvio/LoteRps/NumeroLote)
broken mandatory XPath|sed -i 's#/@Id=1#/@Ix=1#' ABRASF22/Mapping.txt|ABRASF22/Mapping.txt:102: XPath sem nó na árvore: EnviarLoteRpsEnvio/LoteRps/ListaRps/Rps/InfDeclaracaoPrestacaoServico/@Ix (o mais próximo: EnviarLoteRpsEnvio/LoteRps/ListaRps/Rps/InfDeclaracaoPrestacaoServico/@Id)
duplicate key|sed -i '68p' ABRASF22/MappingConverter.txt|ABRASF22/MappingConverter.txt:69: chave NumeroLote repetida na seção [EnviarLoteRpsResposta] (a primeira está na linha 68)
duplicate section|printf '[comandos]\n' >> ABRASF22/Mapping.txt|ABRASF22/Mapping.txt:103: seção [comandos] repetida (a primeira está na linha 20)
line of no form|sed -i '3a esta linha não é nada' ABRASF22/MappingConverter.txt|ABRASF22/MappingConverter.txt:4: linha não é seção, comentário nem chave=valor: esta linha não é nada
missing schema|sed -i 's#XsdFile=nfse_v2_02.xsd#XsdFile=nada.xsd#' ABRASF22/MappingEnvioSincrono.txt|ABRASF22/MappingEnvioSincrono.txt:9: schema ausente: "nada.xsd" (seção [XML])
command of no dataset|sed -i 's#^Rps.Post=SALVARRPS#Rpx.Post=SALVARRPS#' ABRASF22/Mapping.txt|ABRASF22/Mapping.txt:24: comando de um dataset que a árvore não tem: Rpx.Post
script that does not compile|sed -i 's#^begin$#begin\n  Indefinida(1);#' ABRASF22/OutputRetCancela.txt|ABRASF22/OutputRetCancela.txt:9: [Error] OutputRetCancela(9:3): Unknown identifier 'Indefinida'
shared include that does not compile|sed -i '1i procedure Quebrada; begin Indefinida2; end;' Comum/Comum.inc|Comum/Comum.inc:1: [Error] ../Comum/Comum.inc(1:27): Unknown identifier 'Indefinida2'
compiled form of no source|printf 'x' > ABRASF22/Antigo.bin|ABRASF22/Antigo.bin: forma compilada sem o fonte Antigo.txt
stale compiled form|"$VARNELX" compilar ABRASF22/LoadRetEnvio.txt && printf '\n{ mudou }\n' >> ABRASF22/LoadRetEnvio.txt && sed -i 's#^begin$#begin\n  Output := Output;#' ABRASF22/LoadRetEnvio.txt|ABRASF22/LoadRetEnvio.bin: forma compilada não corresponde ao fonte LoadRetEnvio.txt (compile-o de novo: varnelx compilar)
CASES

# A long field name is a warning: the pack still passes.
rm -rf "$tmp/p" && mkdir -p "$tmp/p" && cp -r "$SRC/providers/ABRASF22" "$SRC/providers/Comum" "$tmp/p/"
sed -i 's|^NumeroLote=EnviarLoteRpsResposta/NumeroLote|NumeroDoLoteRecebidoPelaPrefeitura=EnviarLoteRpsResposta/NumeroLote|' "$tmp/p/ABRASF22/MappingConverter.txt"
out=$(cd "$tmp/p" && "$VARNELX" pacote verificar ABRASF22); rc=$?
[ "$rc" = 0 ] || { echo "FAIL: long name: status $rc"; printf '%s\n' "$out"; fail=1; }
printf '%s\n' "$out" | grep -qxF "ABRASF22/MappingConverter.txt:68: aviso: nome de campo com 32 caracteres ou mais é cortado para NumeroDoLoteRecebidoPelaPrefei: NumeroDoLoteRecebidoPelaPrefeitura" ||
  { echo "FAIL: long name warning:"; printf '%s\n' "$out"; fail=1; }

# The skeleton of `varnelx mapeamento` for a tree whose fields the mapping
# does not name yet keeps XMLHeader and holds no key twice: the check passes.
rm -rf "$tmp/s" && mkdir -p "$tmp/s" && cp "$SRC/providers/ABRASF22/nfse_v2_02.xsd" "$tmp/s/"
printf '[XML]\r\nXsdFile=nfse_v2_02.xsd\r\nXSDElementName=EnviarLoteRpsEnvio\r\nXMLHeader=<?xml version="1.0" encoding="utf-8"?>\r\n' > "$tmp/s/MappingBase.txt"
"$VARNELX" mapeamento --mapeamento "$tmp/s/MappingBase.txt" --secao XML > "$tmp/s/Mapping.txt" || { echo "FAIL: skeleton"; fail=1; }
grep -qxF 'XMLHeader=<?xml version="1.0" encoding="utf-8"?>' "$tmp/s/Mapping.txt" || { echo "FAIL: skeleton without XMLHeader"; fail=1; }
out=$("$VARNELX" pacote verificar "$tmp/s"); rc=$?
[ "$rc" = 0 ] || { echo "FAIL: skeleton refused:"; printf '%s\n' "$out"; fail=1; }

"$VARNELX" pacote verificar "$tmp/nada" >/dev/null 2>&1; [ "$?" = 1 ] || { echo "FAIL: missing folder"; fail=1; }
"$VARNELX" pacote nada >/dev/null 2>&1; [ "$?" = 2 ] || { echo "FAIL: unknown action"; fail=1; }
exit $fail
