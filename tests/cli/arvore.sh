#!/usr/bin/env bash
# varnelx arvore: the printed tree of a small schema, the history with --debug,
# the options that shape the build, a failing build and wrong usage.
# Arguments: the varnelx binary and the source directory.
set -u
VARNELX="$1"
. "$(dirname "$0")/lib/comum.sh"
dir=$tmp

cat > "$dir/lote.xsd" <<'XSD'
<?xml version="1.0"?>
<xs:schema xmlns:xs="http://www.w3.org/2001/XMLSchema" targetNamespace="urn:lote" elementFormDefault="qualified">
  <xs:element name="Lote"><xs:complexType><xs:sequence>
    <xs:element name="Numero"><xs:simpleType><xs:restriction base="xs:string"><xs:maxLength value="15"/></xs:restriction></xs:simpleType></xs:element>
    <xs:element name="Rps" maxOccurs="unbounded"><xs:complexType><xs:sequence>
      <xs:element name="Valor" type="xs:decimal"/>
      <xs:element name="Obs" type="xs:string"/>
    </xs:sequence></xs:complexType></xs:element>
  </xs:sequence></xs:complexType></xs:element>
</xs:schema>
XSD

expected='dataset: Lote
  xpath:
  tipo:
  mestre:
  associacao:
  abstrato: nao
  campo: Handle | TKvoHandleField | HandleField | 0
  campo: Numero | TkvoXSDStringField | xs:string | 255 | Lote/Numero
  campo: Rps | TKvoFieldLink | FieldLink | 20 | Lote/Rps

dataset: Rps
  xpath: Lote/Rps
  tipo:
  mestre: Lote
  associacao:
  abstrato: nao
  campo: Handle | TKvoHandleField | HandleField | 0
  campo: Handle_Lote | TKvoHandleField | HandleField | 0 | Lote/Rps
  campo: Valor | TkvoXSDStringField | xs:decimal | 255 | Lote/Rps/Valor
  campo: Obs | TkvoXSDStringField | xs:string | 255 | Lote/Rps/Obs'
out=$("$VARNELX" arvore --xsd "$dir/lote.xsd" --elemento Lote); rc=$?
check "tree" "$expected" "$out"
check "tree status" 0 "$rc"

out=$("$VARNELX" arvore --xsd "$dir/lote.xsd" --elemento Lote --tamanhos | grep 'campo: Numero')
check "field lengths" "  campo: Numero | TkvoXSDStringField | xs:string | 15 | Lote/Numero" "$out"

out=$("$VARNELX" arvore --xsd "$dir/lote.xsd" --elemento Lote --inicio Rps --ignorar 'RPS/obs' | grep -c '^dataset:\|campo: Obs')
check "start node and ignored XPaths" 1 "$out"

out=$("$VARNELX" arvore --xsd "$dir/lote.xsd" --elemento Lote --debug)
check "history title" "historico:" "$(printf '%s\n' "$out" | grep -m1 '^historico:')"
check "detail dataset indented" "	NOVO DATASET - nome: Rps, xpath: Lote/Rps" "$(printf '%s\n' "$out" | grep 'NOVO DATASET - nome: Rps')"
check "namespace record" "Lote/Rps/Valor=urn:lote" "$(printf '%s\n' "$out" | grep '^Lote/Rps/Valor=')"

out=$("$VARNELX" arvore --xsd "$dir/lote.xsd" --elemento Nada 2>&1 >/dev/null); rc=$?
check "unknown element message" 'Nome do elemento "Nada" não encontrado no Schema XML' "$out"
check "unknown element status" 1 "$rc"
out=$("$VARNELX" arvore --xsd "$dir/nada.xsd" --elemento Lote 2>&1 >/dev/null); rc=$?
check "missing file message" "Arquivo não encontrado: \"$dir/nada.xsd\"" "$out"
check "missing file status" 1 "$rc"

"$VARNELX" arvore --elemento Lote >/dev/null 2>&1; check "no schema" 2 "$?"
"$VARNELX" arvore --xsd "$dir/lote.xsd" >/dev/null 2>&1; check "no element" 2 "$?"
"$VARNELX" arvore --xsd "$dir/lote.xsd" --elemento Lote --bogus >/dev/null 2>&1; check "unknown option" 2 "$?"
"$VARNELX" arvore --xsd >/dev/null 2>&1; check "option without value" 2 "$?"

if [ "$fail" -ne 0 ]; then exit 1; fi
