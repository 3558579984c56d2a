"""varnelx servir driven by real HTTP clients (http.client and curl): every operation, typed JSON,
bad input, limits, many concurrent clients, and a stop by SIGTERM under load.

    test_servico.py VARNELX SOURCE_DIR
"""
import http.client
import json
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time
import unittest

VARNELX, SOURCE = sys.argv[1], sys.argv[2]
PROVIDERS = os.path.join(SOURCE, "providers")
EXEMPLOS = os.path.join(SOURCE, "examples", "ABRASF22")


def ler(nome):
    with open(os.path.join(EXEMPLOS, nome), "rb") as f:
        return f.read()


# operation, example file, expected status (first field / typed Status)
RESPOSTAS = [
    ("ret-envio", "ret_envio_sucesso.xml", "SUCESSO"), ("ret-envio", "ret_envio_erro.xml", "ERRO"),
    ("ret-lote", "ret_consulta_lote_sucesso.xml", "SUCESSO"),
    ("ret-lote", "ret_consulta_lote_processando.xml", "EMPROCESSAMENTO"),
    ("ret-consulta", "ret_consulta_nfse_sucesso.xml", "SUCESSO"), ("ret-rps", "ret_consulta_rps_sucesso.xml", "SUCESSO"),
    ("ret-cancela", "ret_cancelamento_sucesso.xml", "SUCESSO"), ("ret-cancela", "ret_cancelamento_erro.xml", "ERRO"),
    ("ret-sincrono", "ret_envio_sincrono_sucesso.xml", "SUCESSO"),
]


class Servico:
    """A running service on a free port of 127.0.0.1."""

    def __init__(self, *opcoes, esquemas=PROVIDERS, scripts=PROVIDERS):
        # The request log goes to a file: a pipe nobody reads would fill and stall the service.
        self.log = tempfile.TemporaryFile()
        self.proc = subprocess.Popen([VARNELX, "servir", "--esquemas", esquemas, "--scripts", scripts,
                                      "--porta", "0", *opcoes], stdout=subprocess.PIPE, stderr=self.log)
        linha = self.proc.stdout.readline().decode().strip()
        if not linha.startswith("http://127.0.0.1:"):
            self.proc.kill()
            raise RuntimeError("o serviço não iniciou: " + self.texto_do_log())
        self.url = linha
        self.porta = int(linha.rsplit(":", 1)[1].rstrip("/"))

    def pedir(self, metodo, caminho, corpo=None, cabecalhos=None, conexao=None):
        c = conexao or http.client.HTTPConnection("127.0.0.1", self.porta)
        try:
            c.request(metodo, caminho, body=corpo, headers=cabecalhos or {})
            r = c.getresponse()
            return r.status, r.getheader("Content-Type", ""), r.read()
        finally:
            if conexao is None:
                c.close()

    def texto_do_log(self):
        self.log.seek(0)
        return self.log.read().decode("utf-8", "replace")

    def parar(self):
        self.proc.send_signal(signal.SIGTERM)
        self.proc.communicate(timeout=300)
        texto = self.texto_do_log()
        self.log.close()
        return self.proc.returncode, texto


class ServicoTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        # One worker per concurrent client below: a keep-alive connection holds its worker.
        cls.s = Servico("--trabalhadores", "32")

    @classmethod
    def tearDownClass(cls):
        codigo, log = cls.s.parar()
        assert codigo == 0, log

    def converter(self, operacao, corpo, consulta="cidade=JOAOPESSOA", cabecalhos=None):
        return self.s.pedir("POST", "/v1/converter/%s?%s" % (operacao, consulta), corpo, cabecalhos)

    def tool(self, *args):
        return subprocess.run([VARNELX, *args, "--cidade", "JOAOPESSOA", "--esquemas", PROVIDERS, "--scripts",
                               PROVIDERS], capture_output=True, check=True).stdout

    def test_every_operation_gives_the_tools_text_and_typed_json(self):
        st, tipo, corpo = self.converter("envio", ler("lote_rps.tx2"))
        self.assertEqual((st, tipo), (200, "application/xml; charset=utf-8"))
        self.assertEqual(corpo, self.tool("converter", "envio", os.path.join(EXEMPLOS, "lote_rps.tx2")))
        for operacao, arquivo, status in RESPOSTAS:
            with self.subTest(arquivo=arquivo):
                st, tipo, texto = self.converter(operacao, ler(arquivo))
                self.assertEqual((st, tipo), (200, "text/plain; charset=utf-8"))
                self.assertEqual(texto, self.tool("converter", operacao, os.path.join(EXEMPLOS, arquivo)))
                self.assertTrue(texto.decode().startswith(status + ";"))
                st, tipo, js = self.converter(operacao, ler(arquivo), cabecalhos={"Accept": "application/json"})
                self.assertEqual((st, tipo), (200, "application/json; charset=utf-8"))
                r = json.loads(js)
                self.assertEqual(r["Status"], status)
                self.assertEqual(list(r)[:2], ["Status", "Motivo"])
                if operacao in ("ret-lote", "ret-sincrono") and status == "SUCESSO":
                    self.assertEqual(len(r["ListaDeNFes"]), len([l for l in texto.split(b"\r\n") if l]))
                    self.assertEqual(r["ListaDeNFes"][0]["NumeroNFSe"], texto.split(b";")[6].decode())

    def test_a_json_body_carries_the_text_and_the_options(self):
        pedido = {"cidade": "JOAOPESSOA", "texto": ler("ret_consulta_lote_sucesso.xml").decode("utf-8"),
                  "campos": "Status,NumeroNFSe", "delim-campo": "|"}
        st, _, corpo = self.s.pedir("POST", "/v1/converter/ret-lote", json.dumps(pedido),
                                    {"Content-Type": "application/json"})
        self.assertEqual(st, 200)
        self.assertEqual(corpo.decode().split("\r\n")[0], "SUCESSO|321")
        st, _, corpo = self.s.pedir("POST", "/v1/converter/envio", json.dumps(
            {"cidade": "JOAOPESSOA", "texto": ler("lote_rps.tx2").decode("utf-8")}),
            {"Content-Type": "application/json", "Accept": "application/json"})
        self.assertEqual(st, 200)
        self.assertTrue(json.loads(corpo)["texto"].startswith("<?xml"))

    def test_bad_input_gets_a_json_error_with_a_fitting_status(self):
        casos = [
            ("POST", "/v1/converter/envio", b"{nao e json", {"Content-Type": "application/json"}, 400, "JSON inválido"),
            ("POST", "/v1/converter/envio", b"[1]", {"Content-Type": "application/json"}, 400, "objeto"),
            ("POST", "/v1/converter/envio", b'{"cidade": 5}', {"Content-Type": "application/json"}, 400, "texto"),
            ("POST", "/v1/converter/desconhecida?cidade=JOAOPESSOA", b"x", {}, 404, "Operação desconhecida"),
            ("POST", "/v1/converter/envio", b"x", {}, 400, "cidade"),
            ("POST", "/v1/converter/envio?cidade=JOAOPESSOA&cidadee=1", b"x", {}, 400, "Parâmetro desconhecido"),
            ("POST", "/v1/converter/ret-lote?cidade=JOAOPESSOA&params=A%3D1", b"x", {}, 400, "params"),
            ("POST", "/v1/converter/ret-lote?cidade=JOAOPESSOA", b"\xff\xfe", {}, 400, "UTF-8"),
            ("POST", "/v1/converter/ret-lote?cidade=JOAOPESSOA", b"<nao-e-resposta/>", {}, 422, ""),
            ("GET", "/v1/nada", None, {}, 404, "Caminho desconhecido"),
        ]
        for metodo, caminho, corpo, cab, status, trecho in casos:
            with self.subTest(caminho=caminho, corpo=corpo):
                st, tipo, resposta = self.s.pedir(metodo, caminho, corpo, cab)
                self.assertEqual(st, status, resposta)
                self.assertEqual(tipo, "application/json; charset=utf-8")
                erro = json.loads(resposta)["erro"]
                self.assertIn(trecho, erro["mensagem"])
                self.assertTrue(erro["classe"])

    def test_a_conversion_error_carries_the_systems_message(self):
        st, _, corpo = self.converter("ret-lote", ler("ret_consulta_lote_sucesso.xml"), "cidade=SEMPACOTE")
        self.assertEqual(st, 422)
        erro = json.loads(corpo)["erro"]
        self.assertEqual(erro["classe"], "EkvoException")
        # The message goes on with the folders searched and what the city table says.
        self.assertTrue(erro["mensagem"].startswith('Arquivo não encontrado: "MappingConverter.txt"\r\nProcurado em: '),
                        erro["mensagem"])
        self.assertIn('A cidade "SEMPACOTE" não está na tabela de cidades.', erro["mensagem"])

    def test_cities_and_health(self):
        st, _, corpo = self.s.pedir("GET", "/v1/cidades")
        self.assertEqual(st, 200)
        cidades = json.loads(corpo)
        self.assertIn({"cidade": "JOAOPESSOA", "provedor": "ABRASF22"}, cidades)
        tabela = subprocess.run([VARNELX, "cidades"], capture_output=True, check=True).stdout.decode().split()
        self.assertEqual(["%s=%s" % (c["cidade"], c["provedor"]) for c in cidades], tabela)
        st, _, corpo = self.s.pedir("GET", "/v1/saude")
        self.assertEqual((st, json.loads(corpo)["estado"], json.loads(corpo)["trabalhadores"]), (200, "ok", 32))

    def test_32_clients_by_50_requests_get_the_serial_answers(self):
        pedidos = [("envio", ler("lote_rps.tx2"), {})] + [(o, ler(a), {}) for o, a, _ in RESPOSTAS] + \
                  [("ret-lote", ler("ret_consulta_lote_sucesso.xml"), {"Accept": "application/json"})]
        esperado = [self.converter(o, c, cabecalhos=h) for o, c, h in pedidos]
        falhas = []

        def cliente(n):
            conexao = http.client.HTTPConnection("127.0.0.1", self.s.porta)
            try:
                for i in range(50):
                    k = (n + i) % len(pedidos)
                    o, c, h = pedidos[k]
                    r = self.s.pedir("POST", "/v1/converter/%s?cidade=JOAOPESSOA" % o, c, h, conexao)
                    if r != esperado[k]:
                        falhas.append((n, i, r[0]))
            except Exception as e:  # reported below
                falhas.append((n, repr(e)))
            finally:
                conexao.close()

        threads = [threading.Thread(target=cliente, args=(n,)) for n in range(32)]
        for t in threads:
            t.start()
        for t in threads:
            t.join()
        self.assertEqual(falhas, [])

    @unittest.skipUnless(shutil.which("curl"), "curl not installed")
    def test_curl_as_the_docs_show_it(self):
        envio = subprocess.run(["curl", "-sS", "--data-binary", "@" + os.path.join(EXEMPLOS, "lote_rps.tx2"),
                                self.s.url + "v1/converter/envio?cidade=JOAOPESSOA"], capture_output=True, check=True)
        self.assertEqual(envio.stdout, self.tool("converter", "envio", os.path.join(EXEMPLOS, "lote_rps.tx2")))
        r = subprocess.run(["curl", "-sS", "-H", "Accept: application/json", "--data-binary",
                            "@" + os.path.join(EXEMPLOS, "ret_consulta_lote_sucesso.xml"),
                            self.s.url + "v1/converter/ret-lote?cidade=JOAOPESSOA"], capture_output=True, check=True)
        self.assertEqual(json.loads(r.stdout)["ListaDeNFes"][0]["NumeroNFSe"], "321")


class LimitesTest(unittest.TestCase):
    def test_a_body_over_the_limit_is_refused_and_the_service_goes_on(self):
        s = Servico("--limite-corpo", "2000", "--trabalhadores", "2")
        try:
            st, _, corpo = s.pedir("POST", "/v1/converter/envio?cidade=JOAOPESSOA", b"x" * 5000)
            self.assertEqual(st, 413)
            self.assertIn("limite", json.loads(corpo)["erro"]["mensagem"])
            st, _, _ = s.pedir("GET", "/v1/saude")
            self.assertEqual(st, 200)
        finally:
            codigo, log = s.parar()
        self.assertEqual(codigo, 0, log)

    def test_a_script_over_the_time_limit_ends_its_request_only(self):
        # A custom pair that loops for ever, in a pack folder of its own.
        with tempfile.TemporaryDirectory() as raiz:
            pasta = os.path.join(raiz, "LOOP")
            os.makedirs(pasta)
            with open(os.path.join(pasta, "MappingConverter.txt"), "w") as f:
                f.write("[XML]\r\n")
            with open(os.path.join(pasta, "Eterno.txt"), "w") as f:
                f.write("program Eterno;\r\nvar i: Integer;\r\nbegin\r\n  i := 0;\r\n  while True do i := i + 1;\r\nend.\r\n")
            with open(os.path.join(pasta, "Fim.txt"), "w") as f:
                f.write("program Fim;\r\nbegin\r\n  Output := 'ok';\r\nend.\r\n")
            s = Servico("--limite-tempo", "0.5", "--trabalhadores", "2", esquemas=raiz, scripts=raiz)
            try:
                st, _, corpo = s.pedir("POST", "/v1/converter/personalizado?cidade=LOOP&load=Eterno&output=Fim", b"<x/>")
                self.assertEqual(st, 422)
                self.assertIn("Tempo limite de execução do script excedido (0,5 s)", json.loads(corpo)["erro"]["mensagem"])
                st, _, corpo = s.pedir("POST", "/v1/converter/personalizado?cidade=LOOP&load=Fim&output=Fim", b"<x/>")
                self.assertEqual((st, corpo), (200, b"ok"))
            finally:
                codigo, log = s.parar()
            self.assertEqual(codigo, 0, log)

    def test_it_listens_on_loopback_unless_told_otherwise(self):
        s = Servico()
        try:
            self.assertTrue(s.url.startswith("http://127.0.0.1:"))
        finally:
            s.parar()

    def test_sigterm_under_load_loses_no_answered_request(self):
        s = Servico("--trabalhadores", "4")
        corpo = ler("ret_consulta_lote_sucesso.xml")
        esperado = s.pedir("POST", "/v1/converter/ret-lote?cidade=JOAOPESSOA", corpo)
        respondidas, erradas, parar = [0], [], threading.Event()
        trava = threading.Lock()

        def cliente():
            while not parar.is_set():
                try:
                    r = s.pedir("POST", "/v1/converter/ret-lote?cidade=JOAOPESSOA", corpo)
                except (OSError, http.client.HTTPException):
                    continue  # refused or cut before an answer: not an answered request
                with trava:
                    if r == esperado:
                        respondidas[0] += 1
                    else:
                        erradas.append(r[0])

        threads = [threading.Thread(target=cliente) for _ in range(8)]
        for t in threads:
            t.start()
        # Stop once answers are flowing (however slow the build), so the stop falls under load.
        while True:
            with trava:
                if respondidas[0] >= 8 or erradas:
                    break
            time.sleep(0.05)
        codigo, log = s.parar()
        parar.set()
        for t in threads:
            t.join()
        self.assertEqual(codigo, 0, log)
        self.assertEqual(erradas, [])
        self.assertGreater(respondidas[0], 0)
        self.assertIn("encerrado", log)
        # One log line per answered request, each a whole line.
        linhas = [l for l in log.splitlines() if "/v1/converter/ret-lote" in l]
        self.assertGreaterEqual(len(linhas), respondidas[0])
        self.assertTrue(all(l.startswith("[") and l.endswith(" ms") for l in linhas))


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=1)
