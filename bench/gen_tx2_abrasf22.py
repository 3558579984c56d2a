#!/usr/bin/env python3
"""Writes a TX2 send batch of N receipts for the ABRASF22 pack (city JOAOPESSOA).

Usage: gen_tx2_abrasf22.py N OUT.tx2

Deterministic for a given N: receipts vary in customer (company or person,
valid CNPJ/CPF check digits), city, service, amounts, dates and text; every
receipt carries a Discriminacao of about 210 characters with Portuguese
accents and line breaks, ISS computed from the rate, the provider and the
customer's address and contact, so that each receipt is about 2 KB of text,
as a real batch is. Fields are the ones examples/ABRASF22/lote_rps.tx2 uses.
"""
import sys

SERVICOS = [
    ("01.07", "6201501", "010701", "Manutenção e suporte técnico do sistema de gestão"),
    ("17.01", "6920601", "170101", "Assessoria contábil e fiscal, com apuração de tributos"),
    ("07.02", "4120400", "070201", "Execução de obra de reforma, com fornecimento de material"),
    ("04.03", "8630503", "040301", "Serviços médicos ambulatoriais e exames de rotina"),
    ("08.02", "8599604", "080201", "Treinamento profissional em gestão de pessoas e liderança"),
]
CLIENTES = [
    ("Comércio de Alimentos Açaí & Cia Ltda", "Rua Duque de Caxias", "Centro", "2507507", "PB", "58010821"),
    ("José Antônio da Conceição", "Avenida Cabo Branco", "Cabo Branco", "2507507", "PB", "58045010"),
    ("Construtora Litoral Norte S.A.", "Rua das Trincheiras", "Jaguaribe", "2504009", "PB", "58015000"),
    ("Maria Luíza Guimarães Araújo", "Travessa São Gonçalo", "Tambaú", "2507507", "PB", "58039000"),
    ("Clínica Saúde & Vida Ltda", "Avenida Epitácio Pessoa", "Estados", "2503209", "PB", "58030001"),
]


def dv(digits, weights):
    s = sum(int(d) * w for d, w in zip(digits, weights)) % 11
    return "0" if s < 2 else str(11 - s)


def cnpj(n):
    base = "%08d0001" % (11000000 + n * 7919 % 88999999)
    d1 = dv(base, [5, 4, 3, 2, 9, 8, 7, 6, 5, 4, 3, 2])
    d2 = dv(base + d1, [6, 5, 4, 3, 2, 9, 8, 7, 6, 5, 4, 3, 2])
    return base + d1 + d2


def cpf(n):
    base = "%09d" % (100000000 + n * 104729 % 899999999)
    d1 = dv(base, list(range(10, 1, -1)))
    d2 = dv(base + d1, list(range(11, 1, -1)))
    return base + d1 + d2


def money(v):
    return ("%.2f" % v).replace(".", ",")


def discriminacao(i, texto):
    t = ("%s, conforme contrato nº %d/2024:<!--CRLF-->- atendimento nas filiais de João Pessoa, "
         "Cabedelo e Bayeux;<!--CRLF-->- relatório mensal de execução.<!--CRLF-->Referência %06d." % (texto, 10 + i % 90, i))
    while len(t) < 205:
        t += " Observação: retenção conforme legislação municipal."
    return t[:215].rstrip()


def receipt(i):
    cod, cnae, trib, texto = SERVICOS[i % len(SERVICOS)]
    nome, rua, bairro, municipio, uf, cep = CLIENTES[i % len(CLIENTES)]
    valor = 150 + (i * 37) % 9000 + (i % 100) / 100.0
    aliquota = (2, 3, 5)[i % 3]
    deducoes = (i % 4 == 0) and round(valor * 0.05, 2) or 0.0
    iss = round((valor - deducoes) * aliquota / 100.0, 2)
    dia = 1 + i % 28
    retido = 1 + i % 2
    lines = [
        "INCLUIRRPS",
        "IdDeclaracao=rps%d" % i,
        "NumeroRps=%d" % i,
        "SerieRps=A",
        "TipoRps=1",
        "DataEmissaoRps=%02d/03/2024" % dia,
        "SituacaoRps=1",
        "Competencia=%02d/03/2024" % dia,
        "ValorServicos=%s" % money(valor),
        "ValorDeducoes=%s" % money(deducoes),
        "ValorPis=%s" % money(valor * 0.0065),
        "ValorCofins=%s" % money(valor * 0.03),
        "ValorInss=%s" % money(valor * 0.011),
        "ValorIr=%s" % money(valor * 0.015),
        "ValorCsll=%s" % money(valor * 0.01),
        "OutrasRetencoes=0,00",
        "ValorIss=%s" % money(iss),
        "AliquotaServico=%s" % money(aliquota),
        "DescontoIncondicionado=0,00",
        "DescontoCondicionado=0,00",
        "IssRetido=%d" % retido,
    ]
    if retido == 1:
        lines.append("ResponsavelRetencao=1")
    lines += [
        "ItemListaServico=%s" % cod,
        "CodigoCnae=%s" % cnae,
        "CodigoTributacaoMunicipio=%s" % trib,
        "Discriminacao=%s" % discriminacao(i, texto),
        "CodigoMunicipioServico=2507507",
        "ExigibilidadeISS=1",
        "MunicipioIncidencia=2507507",
        "CnpjPrestador=12345678000195",
        "InscricaoMunicipalPrestador=1234567",
    ]
    if i % 2:
        lines.append("CpfTomador=%s" % cpf(i))
    else:
        lines.append("CnpjTomador=%s" % cnpj(i))
        lines.append("InscricaoMunicipalTomador=%d" % (7000000 + i))
    lines += [
        "RazaoSocialTomador=%s" % nome,
        "EnderecoTomador=%s" % rua,
        "NumeroEnderecoTomador=%d" % (10 + i % 3000),
        "ComplementoTomador=Sala %d" % (1 + i % 40),
        "BairroTomador=%s" % bairro,
        "CodigoMunicipioTomador=%s" % municipio,
        "UfTomador=%s" % uf,
        "CepTomador=%s" % cep,
        "TelefoneTomador=83%08d" % (32000000 + i),
        "EmailTomador=cliente%d@exemplo.com.br" % i,
    ]
    if i % 3 == 0:
        lines += [
            "CnpjIntermediario=%s" % cnpj(i + 500000),
            "InscricaoMunicipalIntermediario=%d" % (3000000 + i),
            "RazaoSocialIntermediario=Agência Paraibana de Serviços Ltda",
        ]
    if i % 5 == 0:
        lines += ["CodigoObra=OB-2024-%04d" % i, "Art=PB2024%07d" % i]
    lines += [
        "RegimeEspecialTributacao=%d" % (1 + i % 6),
        "OptanteSimplesNacional=%d" % (1 + i % 2),
        "IncentivoFiscal=2",
        "SALVARRPS",
    ]
    return lines


def main(argv):
    if len(argv) != 2:
        sys.stderr.write("usage: gen_tx2_abrasf22.py N OUT.tx2\n")
        return 2
    n = int(argv[0])
    lines = [
        "INCLUIR",
        "NumeroLote=%d" % (1000 + n),
        "CnpjRemetente=12345678000195",
        "InscricaoMunicipalRemetente=1234567",
    ]
    for i in range(1, n + 1):
        lines += receipt(i)
    lines.append("SALVAR")
    with open(argv[1], "w", encoding="utf-8", newline="") as f:
        f.write("\r\n".join(lines) + "\r\n")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
