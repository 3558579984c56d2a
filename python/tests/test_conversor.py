import os
import re
import subprocess
import sys
import threading
import xml.dom.minidom

import pytest

from conftest import EXEMPLOS, PASTA, PROVIDERS, RAIZ, exemplo

import varnelx
from varnelx import (Conversor, ErroVarnelX, RetCancelaNFSe, RetConsultaLoteNFSe, RetConsultaNFSe, RetEnvioNFSe,
                     RetEnvioSincronoNFSe, StatusProcess, ler_texto)

# Every example answer, the method that reads it, the class and status it must give.
RESPOSTAS = [
    ("ret_envio_sucesso.xml", "ConverterRetEnvioNFSe", RetEnvioNFSe, StatusProcess.SUCESSO),
    ("ret_envio_erro.xml", "ConverterRetEnvioNFSe", RetEnvioNFSe, StatusProcess.ERRO),
    ("ret_consulta_lote_sucesso.xml", "ConverterRetConsultarLoteNFSe", RetConsultaLoteNFSe, StatusProcess.SUCESSO),
    ("ret_consulta_lote_erro.xml", "ConverterRetConsultarLoteNFSe", RetConsultaLoteNFSe, StatusProcess.ERRO),
    ("ret_consulta_lote_processando.xml", "ConverterRetConsultarLoteNFSe", RetConsultaLoteNFSe,
     StatusProcess.EMPROCESSAMENTO),
    ("ret_consulta_nfse_sucesso.xml", "ConverterRetConsultarNFSe", RetConsultaNFSe, StatusProcess.SUCESSO),
    ("ret_consulta_nfse_erro.xml", "ConverterRetConsultarNFSe", RetConsultaNFSe, StatusProcess.ERRO),
    ("ret_consulta_rps_sucesso.xml", "ConverterRetConsultarNFSePorRPS", RetConsultaNFSe, StatusProcess.SUCESSO),
    ("ret_consulta_rps_erro.xml", "ConverterRetConsultarNFSePorRPS", RetConsultaNFSe, StatusProcess.ERRO),
    ("ret_cancelamento_sucesso.xml", "ConverterRetCancelarNFSe", RetCancelaNFSe, StatusProcess.SUCESSO),
    ("ret_cancelamento_erro.xml", "ConverterRetCancelarNFSe", RetCancelaNFSe, StatusProcess.ERRO),
    ("ret_envio_sincrono_sucesso.xml", "ConverterRetEnvioSincronoNFSe", RetEnvioSincronoNFSe, StatusProcess.SUCESSO),
    ("ret_envio_sincrono_erro.xml", "ConverterRetEnvioSincronoNFSe", RetEnvioSincronoNFSe, StatusProcess.ERRO),
]
TIPADO = {"ConverterRetConsultarNFSePorRPS": "ConverterRetConsultarNFSePorRpsTipo"}


def test_properties_defaults_keywords_and_utf8():
    with Conversor() as c:
        assert (c.Cidade, c.DelimitadorDaLinha, c.DelimitadorDoCampo) == ("", "\r\n", ";")
        c.Cidade, c.DelimitadorDoCampo = "São José", "§"
        assert (c.Cidade, c.DelimitadorDoCampo) == ("São José", "§")
        with pytest.raises(ValueError):
            c.Cidade = b"\xff"  # not UTF-8: refused, the old value stays
        assert c.Cidade == "São José"
    with Conversor(Cidade="JOAOPESSOA", DiretorioScripts="/x") as c:
        assert (c.Cidade, c.DiretorioScripts) == ("JOAOPESSOA", "/x")
    with pytest.raises(TypeError):
        Conversor(Cidades="X")


def test_send_gives_the_same_xml_as_the_tool(conversor):
    xml_envio = conversor.ConverterEnvioNFSe(exemplo("lote_rps.tx2"))
    raiz = xml.dom.minidom.parseString(xml_envio.encode("utf-8")).documentElement
    assert raiz.tagName == "EnviarLoteRpsEnvio"
    assert len(raiz.getElementsByTagName("InfDeclaracaoPrestacaoServico")) == 3
    tool = os.environ.get("VARNELX_CLI")
    if tool:
        saida = subprocess.run([tool, "converter", "envio", "--cidade", "JOAOPESSOA", "--esquemas", PROVIDERS,
                                "--scripts", PROVIDERS, os.path.join(EXEMPLOS, "lote_rps.tx2")],
                               capture_output=True, check=True).stdout
        assert saida.decode("utf-8") == xml_envio


@pytest.mark.parametrize("arquivo,metodo,classe,status", RESPOSTAS)
def test_every_example_answer_as_text_and_typed(conversor, arquivo, metodo, classe, status):
    resposta = exemplo(arquivo)
    linhas = [l for l in getattr(conversor, metodo)(resposta).split("\r\n") if l]
    r = getattr(conversor, TIPADO.get(metodo, metodo + "Tipo"))(resposta)
    assert type(r) is classe and r.Status is status
    campos = linhas[0].split(";")
    assert campos[0] == status.name
    if isinstance(r, RetConsultaLoteNFSe):
        if status is StatusProcess.SUCESSO:
            assert len(r.ListaDeNFes) == len(linhas) >= 1
            for nota, linha in zip(r.ListaDeNFes, linhas):
                assert nota.NumeroNFSe == linha.split(";")[6] != ""
        else:
            assert r.ListaDeNFes == [] and r.Motivo != ""
    elif status is StatusProcess.ERRO:
        assert r.Motivo != ""
    if isinstance(r, RetEnvioNFSe) and status is StatusProcess.SUCESSO:
        assert r.NumeroProtocolo == campos[2] != ""
    if type(r) is RetConsultaNFSe and status is StatusProcess.SUCESSO:
        assert (r.NumeroNFSe, r.CodVerificacao) == (campos[6], campos[9])
        assert r.Xml.startswith("<")
        assert len(r.ListaDeNFes) == len(linhas) and r.ListaDeNFes[0].NumeroNFSe == r.NumeroNFSe


def test_errors_carry_the_systems_message_and_class(tmp_path, log_intacto):
    with Conversor(Cidade="SAOPAULO", DiretorioEsquemas=str(tmp_path), DiretorioScripts=str(tmp_path)) as c:
        atual = os.getcwd()
        os.chdir(tmp_path)
        try:
            with pytest.raises(ErroVarnelX) as e:
                c.ConverterRetCancelarNFSeTipo("<r/>")
        finally:
            os.chdir(atual)
        assert e.value.mensagem.startswith('Arquivo não encontrado: "MappingConverter.txt"\r\nProcurado em: ')
        assert e.value.classe == "EkvoException"
        assert str(e.value) == e.value.mensagem
        with pytest.raises(ErroVarnelX) as e:
            c.ConverterScriptPersonal("<x/>", " ", "Out")
        assert e.value.mensagem == "Script de Load não informado!"
        with pytest.raises(TypeError):
            c.ConverterRetEnvioNFSe(123)


def test_progress_reaches_the_callback_and_its_errors_the_caller(conversor):
    recebidas = []
    conversor.OnProgress = recebidas.append
    conversor.ConverterEnvioNFSe(exemplo("lote_rps.tx2"))
    assert recebidas and all(isinstance(m, str) and m for m in recebidas)

    def falha(_mensagem):
        raise KeyError("do host")
    conversor.OnProgress = falha
    with pytest.raises(KeyError):
        conversor.ConverterEnvioNFSe(exemplo("lote_rps.tx2"))
    conversor.OnProgress = None
    assert conversor.ConverterEnvioNFSe(exemplo("lote_rps.tx2")).startswith("<?xml")


def test_validation_limits_and_cancelling_from_another_thread(conversor, tmp_path):
    assert conversor.ValidarXml is False and conversor.LimiteTempoScript == 120
    conversor.ValidarXml = True
    assert conversor.ValidarXml is True
    assert conversor.ConverterEnvioNFSe(exemplo("lote_rps.tx2")).startswith("<?xml")
    longo = exemplo("lote_rps.tx2").replace("RazaoSocialTomador=", "RazaoSocialTomador=" + "X" * 200, 1)
    assert longo != exemplo("lote_rps.tx2")
    with pytest.raises(ErroVarnelX) as e:
        conversor.ConverterEnvioNFSe(longo)
    assert "O XML gerado não é válido segundo o schema" in e.value.mensagem and "máximo" in e.value.mensagem
    conversor.LimiteTamanhoTexto = 1000
    assert (conversor.LimiteTempoScript, conversor.LimiteTamanhoTexto) == (120, 1000)
    with pytest.raises(ValueError):
        conversor.LimiteTempoScript = -1

    pasta = tmp_path / "LOOP"
    pasta.mkdir()
    (pasta / "MappingConverter.txt").write_text("[XML]\r\n")
    (pasta / "Eterno.txt").write_text("program Eterno;\r\nbegin\r\n  while True do ;\r\nend.\r\n")
    with Conversor(Cidade="LOOP", DiretorioEsquemas=str(tmp_path), DiretorioScripts=str(tmp_path)) as c:
        c.LimiteTempoScript = 0
        threading.Timer(0.5, c.CancelarExecucao).start()
        with pytest.raises(ErroVarnelX) as e:
            c.ConverterScriptPersonal("<x/>", "Eterno", "Eterno")
        assert "Execução do script cancelada" in e.value.mensagem


def test_a_closed_converter_refuses_calls():
    c = Conversor()
    c.close()
    c.close()
    with pytest.raises(ValueError):
        c.Cidade
    with pytest.raises(ValueError):
        c.ConverterEnvioNFSe("")


def test_one_converter_per_thread_gives_the_serial_results():
    tx2, lote = exemplo("lote_rps.tx2"), exemplo("ret_consulta_lote_sucesso.xml")
    with Conversor(Cidade="JOAOPESSOA", DiretorioEsquemas=PROVIDERS, DiretorioScripts=PROVIDERS) as c:
        esperado = (c.ConverterEnvioNFSe(tx2), c.ConverterRetConsultarLoteNFSeTipo(lote))
    falhas = []

    def trabalhar():
        try:
            with Conversor(Cidade="JOAOPESSOA", DiretorioEsquemas=PROVIDERS, DiretorioScripts=PROVIDERS) as c:
                for _ in range(10):
                    if (c.ConverterEnvioNFSe(tx2), c.ConverterRetConsultarLoteNFSeTipo(lote)) != esperado:
                        falhas.append("resultado diferente")
        except Exception as e:  # reported below
            falhas.append(repr(e))

    threads = [threading.Thread(target=trabalhar) for _ in range(8)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert falhas == []


def test_files_are_read_with_the_converters_encoding_rules(tmp_path):
    casos = [(b"Servi\xc3\xa7o", "Serviço"), (b"Servi\xe7o \x81", "Serviço \x81"),
             (b"\xef\xbb\xbfA\xc3\xa9", "Aé"), ("Aé".encode("utf-16"), "Aé")]
    for i, (dados, texto) in enumerate(casos):
        p = tmp_path / ("%d.txt" % i)
        p.write_bytes(dados)
        assert ler_texto(str(p)) == texto


def test_the_documented_example_runs_as_written():
    with open(os.path.join(RAIZ, "docs", "python.md"), encoding="utf-8") as f:
        blocos = re.findall(r"```python\n(.*?)```", f.read(), re.S)
    assert blocos, "docs/python.md has no example"
    saida = subprocess.run([sys.executable, "-c", blocos[0]], cwd=RAIZ, capture_output=True, text=True,
                           env=dict(os.environ, PYTHONPATH=PASTA))
    assert saida.returncode == 0, saida.stderr
    assert saida.stdout.startswith("<?xml") and "321" in saida.stdout


def test_pip_installs_the_package_offline(tmp_path):
    venv = tmp_path / "venv"
    subprocess.run([sys.executable, "-m", "venv", "--system-site-packages", str(venv)], check=True)
    py = str(venv / "bin" / "python")
    r = subprocess.run([py, "-m", "pip", "install", "--no-build-isolation", "--no-index", "--quiet", PASTA],
                       capture_output=True, text=True, cwd=str(tmp_path))
    assert r.returncode == 0, r.stdout + r.stderr
    r = subprocess.run([py, "-c", "import varnelx, sys; print(varnelx.__file__, varnelx.versao())"],
                       capture_output=True, text=True, cwd=str(tmp_path))
    assert r.returncode == 0, r.stderr
    assert str(venv) in r.stdout and r.stdout.split()[1] == varnelx.versao()
