#!/usr/bin/env python3
"""Drives libvarnelx from Python through ctypes, as a host in another language
would: controls and their properties, conversions with the ABRASF22 pack
shipped in providers/ and a progress callback, a failing conversion with the
system's message, typed results created and loaded by the host, the batch
list, errors per handle, and the memory the library hands out.

    varnelx_ctypes.py LIBVARNELX.so VERSION
"""
import ctypes as C
import os
import sys
import tempfile
import unittest

LIB_PATH, VERSION = sys.argv[1], sys.argv[2]
SOURCE = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
lib = C.CDLL(LIB_PATH)

VX_OK, VX_ERRO, VX_ARGUMENTO_INVALIDO = 0, 1, 2
VX_CIDADE, VX_DIRETORIO_ESQUEMAS, VX_DIRETORIO_SCRIPTS, VX_DELIMITADOR_DA_LINHA, VX_DELIMITADOR_DO_CAMPO = range(5)
VX_RET_LOTE, VX_RET_CANCELA = 3, 4
VX_TIPO_RET_CONSULTA, VX_TIPO_RET_CONSULTA_LOTE, VX_TIPO_RET_CANCELA = 1, 2, 3
PROGRESSO = C.CFUNCTYPE(None, C.c_void_p, C.c_char_p)

ctl_p, res_p, out_p = C.c_void_p, C.c_void_p, C.POINTER(C.c_void_p)
for name, res, args in [
    ("vx_version", C.c_char_p, []),
    ("vx_free", None, [C.c_void_p]),
    ("vx_control_new", C.c_int, [out_p]),
    ("vx_control_free", None, [ctl_p]),
    ("vx_control_last_error", C.c_char_p, [ctl_p]),
    ("vx_control_last_error_class", C.c_char_p, [ctl_p]),
    ("vx_control_get", C.c_int, [ctl_p, C.c_int, out_p]),
    ("vx_control_set", C.c_int, [ctl_p, C.c_int, C.c_char_p]),
    ("vx_control_set_progress", C.c_int, [ctl_p, PROGRESSO, C.c_void_p]),
    ("vx_converter", C.c_int, [ctl_p, C.c_int, C.c_char_p, C.c_char_p, out_p]),
    ("vx_converter_tipo", C.c_int, [ctl_p, C.c_int, C.c_char_p, out_p]),
    ("vx_converter_script_personal", C.c_int, [ctl_p, C.c_char_p, C.c_char_p, C.c_char_p, out_p]),
    ("vx_resultado_new", C.c_int, [C.c_int, out_p]),
    ("vx_resultado_load", C.c_int, [res_p, C.c_char_p, C.c_char_p]),
    ("vx_resultado_free", None, [res_p]),
    ("vx_resultado_last_error", C.c_char_p, [res_p]),
    ("vx_resultado_status", C.c_int, [res_p, C.POINTER(C.c_int32)]),
    ("vx_resultado_get", C.c_int, [res_p, C.c_char_p, out_p]),
    ("vx_resultado_count", C.c_int, [res_p, C.POINTER(C.c_int32)]),
    ("vx_resultado_item", C.c_int, [res_p, C.c_int32, out_p]),
]:
    f = getattr(lib, name)
    f.restype, f.argtypes = res, args


# The error log lives beside the host's executable, here the interpreter; the
# tests read what they add to it and leave it as they found it.
LOG = os.path.join(os.path.dirname(os.path.realpath(sys.executable)), "nfse_exception.log")


def ler_log():
    try:
        with open(LOG, "rb") as f:
            return f.read()
    except FileNotFoundError:
        return None


LOG_INICIAL = ler_log()


def tearDownModule():
    if LOG_INICIAL is None:
        if os.path.exists(LOG):
            os.remove(LOG)
    else:
        with open(LOG, "wb") as f:
            f.write(LOG_INICIAL)


def texto(ptr):
    """Reads and frees a text the library handed out."""
    try:
        return C.string_at(ptr.value).decode("utf-8")
    finally:
        lib.vx_free(ptr)


class Controle:
    def __init__(self):
        self.h = C.c_void_p()
        assert lib.vx_control_new(C.byref(self.h)) == VX_OK

    def close(self):
        lib.vx_control_free(self.h)

    def get(self, prop):
        out = C.c_void_p()
        assert lib.vx_control_get(self.h, prop, C.byref(out)) == VX_OK
        return texto(out)

    def set(self, prop, value):
        return lib.vx_control_set(self.h, prop, value if isinstance(value, bytes) else value.encode("utf-8"))

    def erro(self):
        return lib.vx_control_last_error(self.h).decode("utf-8")


class Resultado:
    def __init__(self, kind=None, handle=None):
        self.h = handle if handle is not None else C.c_void_p()
        if kind is not None:
            assert lib.vx_resultado_new(kind, C.byref(self.h)) == VX_OK

    def close(self):
        lib.vx_resultado_free(self.h)

    def load(self, csv, delim=";"):
        return lib.vx_resultado_load(self.h, csv.encode("utf-8"), delim.encode("utf-8"))

    def get(self, name):
        out = C.c_void_p()
        st = lib.vx_resultado_get(self.h, name.encode(), C.byref(out))
        return texto(out) if st == VX_OK else st

    def status(self):
        v = C.c_int32(-1)
        assert lib.vx_resultado_status(self.h, C.byref(v)) == VX_OK
        return v.value

    def count(self):
        v = C.c_int32(-1)
        assert lib.vx_resultado_count(self.h, C.byref(v)) == VX_OK
        return v.value

    def item(self, i):
        h = C.c_void_p()
        st = lib.vx_resultado_item(self.h, i, C.byref(h))
        return Resultado(handle=h) if st == VX_OK else st


class CapiFromPython(unittest.TestCase):
    def setUp(self):
        self.ctl = Controle()

    def tearDown(self):
        self.ctl.close()

    def test_version(self):
        self.assertEqual(lib.vx_version().decode(), VERSION)

    def test_properties_default_and_round_trip_in_utf8(self):
        self.assertEqual(self.ctl.get(VX_DELIMITADOR_DA_LINHA), "\r\n")
        self.assertEqual(self.ctl.get(VX_DELIMITADOR_DO_CAMPO), ";")
        self.assertEqual(self.ctl.get(VX_CIDADE), "")
        for prop, value in [(VX_CIDADE, "São José"), (VX_DIRETORIO_ESQUEMAS, "/dados/esquemas"),
                            (VX_DIRETORIO_SCRIPTS, "/dados/scripts"), (VX_DELIMITADOR_DO_CAMPO, "§")]:
            self.assertEqual(self.ctl.set(prop, value), VX_OK)
            self.assertEqual(self.ctl.get(prop), value)
        self.assertEqual(self.ctl.set(VX_CIDADE, b"\xff"), VX_ARGUMENTO_INVALIDO)
        self.assertEqual(self.ctl.get(VX_CIDADE), "São José")

    def test_missing_mapping_reaches_the_host_with_the_systems_message(self):
        with tempfile.TemporaryDirectory() as raiz:
            self.ctl.set(VX_CIDADE, "SAOPAULO")
            self.ctl.set(VX_DIRETORIO_ESQUEMAS, raiz)
            self.ctl.set(VX_DIRETORIO_SCRIPTS, raiz)
            cwd = os.getcwd()
            os.chdir(raiz)
            try:
                out = C.c_void_p()
                antes = ler_log() or b""
                self.assertEqual(lib.vx_converter(self.ctl.h, VX_RET_CANCELA, b"<r/>", None, C.byref(out)), VX_ERRO)
                self.assertIsNone(out.value)
                self.assertTrue(self.ctl.erro().startswith('Arquivo não encontrado: "MappingConverter.txt"\r\nProcurado em: '),
                                self.ctl.erro())
                novas = (ler_log() or b"")[len(antes):].decode("utf-8").splitlines()
                self.assertEqual(len(novas), 1)
                self.assertTrue(novas[0].endswith(
                    ' - EkvoNFSeFileNotFoundException : Arquivo não encontrado: "MappingConverter.txt"'), novas[0])
                self.assertEqual(lib.vx_control_last_error_class(self.ctl.h), b"EkvoException")
                res = C.c_void_p()
                self.assertEqual(lib.vx_converter_tipo(self.ctl.h, VX_RET_LOTE, b"<r/>", C.byref(res)), VX_ERRO)
                self.assertIsNone(res.value)
                self.assertEqual(lib.vx_converter_script_personal(self.ctl.h, b"<x/>", b" ", b"Out", C.byref(out)),
                                 VX_ERRO)
                self.assertEqual(self.ctl.erro(), "Script de Load não informado!")
            finally:
                os.chdir(cwd)

    def test_conversions_with_the_shipped_pack_and_progress(self):
        providers = os.path.join(SOURCE, "providers")
        for prop, value in [(VX_CIDADE, "JOAOPESSOA"), (VX_DIRETORIO_ESQUEMAS, providers),
                            (VX_DIRETORIO_SCRIPTS, providers)]:
            self.assertEqual(self.ctl.set(prop, value), VX_OK)
        recebidas = []
        marca = C.c_int(7)

        def ao_progredir(user, msg):
            recebidas.append((C.cast(user, C.POINTER(C.c_int)).contents.value, msg.decode("utf-8")))

        cb = PROGRESSO(ao_progredir)
        self.assertEqual(lib.vx_control_set_progress(self.ctl.h, cb, C.cast(C.byref(marca), C.c_void_p)), VX_OK)
        with open(os.path.join(SOURCE, "examples", "ABRASF22", "ret_consulta_lote_sucesso.xml"), "rb") as f:
            resposta = f.read()

        res = C.c_void_p()
        self.assertEqual(lib.vx_converter_tipo(self.ctl.h, VX_RET_LOTE, resposta, C.byref(res)), VX_OK,
                         self.ctl.erro())
        lote = Resultado(handle=res)
        self.assertEqual(lote.status(), 0)
        n = lote.count()
        self.assertGreater(n, 1)
        nfse = [lote.item(i) for i in range(n)]
        self.assertEqual(len({x.get("NumeroNFSe") for x in nfse}), n)
        self.assertIn("\r\n", nfse[0].get("Xml"))
        self.assertNotIn("<!--CRLF-->", nfse[0].get("Xml"))
        for x in nfse:
            x.close()
        lote.close()
        self.assertTrue(recebidas)
        self.assertTrue(all(u == 7 and m.startswith("[JOAOPESSOA - ConsultarLote] ") for u, m in recebidas))

        # The text method gives one record per NFS-e in the default layout.
        out = C.c_void_p()
        self.assertEqual(lib.vx_converter(self.ctl.h, VX_RET_LOTE, resposta, None, C.byref(out)), VX_OK)
        linhas = [l for l in texto(out).split("\r\n") if l]
        self.assertEqual(len(linhas), n)
        self.assertTrue(all(l.startswith("SUCESSO;") for l in linhas))

        lib.vx_control_set_progress(self.ctl.h, PROGRESSO(), None)
        antes = len(recebidas)
        self.assertEqual(lib.vx_converter(self.ctl.h, VX_RET_LOTE, resposta, None, C.byref(out)), VX_OK)
        lib.vx_free(out)
        self.assertEqual(len(recebidas), antes)

    def test_results_loaded_by_the_host(self):
        cancela = Resultado(VX_TIPO_RET_CANCELA)
        self.assertEqual(cancela.status(), 0)
        self.assertEqual(cancela.load("ERRO;Cancelamento não permitido;"), VX_OK)
        self.assertEqual(cancela.status(), 2)
        self.assertEqual(cancela.get("Motivo"), "Cancelamento não permitido")
        self.assertEqual(cancela.get("Status"), "ERRO")
        self.assertEqual(cancela.get("Inexistente"), VX_ARGUMENTO_INVALIDO)
        self.assertEqual(cancela.load("TALVEZ;x"), VX_ERRO)
        self.assertIn("TALVEZ", lib.vx_resultado_last_error(cancela.h).decode("utf-8"))
        cancela.close()

    def test_batch_list_with_trailing_line_breaks_and_items_that_outlive_it(self):
        lote = Resultado(VX_TIPO_RET_CONSULTA_LOTE)
        linha = "SUCESSO;;1;2;A;{0};{1};d;a;cv;s;;;<x><!--CRLF-->&amp;</x>;t"
        self.assertEqual(lote.load(linha.format(10, 100) + "\r\n" + linha.format(11, 101) + "\r\n"), VX_OK)
        self.assertEqual(lote.count(), 2)
        a, b = lote.item(0), lote.item(0)
        self.assertEqual(a.get("NumeroNFSe"), "100")
        self.assertEqual(a.get("Xml"), "<x>\r\n&amp;</x>")
        lote.close()  # items outlive their batch
        self.assertEqual(b.get("NumeroRps"), "10")
        a.close()
        b.close()
        erro = Resultado(VX_TIPO_RET_CONSULTA_LOTE)
        self.assertEqual(erro.load("ERRO;Lote não encontrado\r\n"), VX_OK)
        self.assertEqual(erro.status(), 2)
        self.assertEqual(erro.count(), 0)
        self.assertEqual(erro.item(0), VX_ERRO)
        self.assertEqual(lib.vx_resultado_last_error(erro.h).decode("utf-8"), "Índice da lista fora dos limites (0)")
        erro.close()


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0]], verbosity=1)
