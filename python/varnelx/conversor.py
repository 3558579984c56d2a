"""The converter control for Python hosts.

A Conversor holds one control of libvarnelx. Its five properties and every
method keep the control's own names (Cidade, DiretorioEsquemas,
ConverterEnvioNFSe, ConverterRetConsultarLoteNFSeTipo, ...). Texts go in and
come out as str (UTF-8 at the library's boundary). Errors of a conversion raise
ErroVarnelX with the system's Portuguese message and its error class.

One control serves one call at a time: a Conversor serialises the calls made
on it (a lock), so sharing one between threads is safe but not parallel; give
each thread its own Conversor to convert in parallel (the library releases
the interpreter lock during a conversion).
"""
import ctypes as C
import threading

from . import resultados
from ._lib import PROGRESSO, VX_ARGUMENTO_INVALIDO, VX_OK, VX_SEM_MEMORIA, lib, texto


class ErroVarnelX(Exception):
    """A conversion failed. `mensagem` is the system's message, `classe` its error class
    ("EkvoException" for the system's own errors, "Exception" for the script host's)."""

    def __init__(self, mensagem, classe=""):
        super().__init__(mensagem)
        self.mensagem = mensagem
        self.classe = classe


# Properties (vx_propriedade) and operations (vx_operacao) of the C library.
_PROPRIEDADES = {"Cidade": 0, "DiretorioEsquemas": 1, "DiretorioScripts": 2, "DelimitadorDaLinha": 3,
                 "DelimitadorDoCampo": 4}
_ENVIO, _RET_ENVIO, _RET_CONSULTA, _RET_LOTE, _RET_CANCELA, _RET_RPS, _RET_SINCRONO = range(7)


def _bytes(valor, nome):
    if valor is None:
        return None
    if isinstance(valor, bytes):
        return valor
    if isinstance(valor, str):
        return valor.encode("utf-8")
    raise TypeError("%s deve ser str ou bytes, não %s" % (nome, type(valor).__name__))


def _propriedade(nome):
    codigo = _PROPRIEDADES[nome]

    def ler(self):
        return self._ler(codigo)

    def gravar(self, valor):
        self._gravar(codigo, nome, valor)

    return property(ler, gravar, doc="Propriedade %s do controle." % nome)


class Conversor:
    """One converter control. Use it as a context manager, or call close()."""

    Cidade = _propriedade("Cidade")
    DiretorioEsquemas = _propriedade("DiretorioEsquemas")
    DiretorioScripts = _propriedade("DiretorioScripts")
    DelimitadorDaLinha = _propriedade("DelimitadorDaLinha")
    DelimitadorDoCampo = _propriedade("DelimitadorDoCampo")

    def __init__(self, **propriedades):
        """Creates a control; keyword arguments set properties (Cidade="JOAOPESSOA", ...)."""
        self._h = C.c_void_p()
        self._trava = threading.RLock()
        self._on_progress = None
        self._cb = None
        self._erro_callback = None
        st = lib.vx_control_new(C.byref(self._h))
        if st != VX_OK:
            raise MemoryError("sem memória para criar o controle")
        for nome, valor in propriedades.items():
            if nome not in _PROPRIEDADES and nome not in ("OnProgress", "ValidarXml", "LimiteTempoScript",
                                                          "LimiteTamanhoTexto", "LimiteTamanhoArray"):
                self.close()
                raise TypeError("propriedade desconhecida: %s" % nome)
            setattr(self, nome, valor)

    # --- lifetime

    def close(self):
        """Frees the control; further calls raise ValueError. Calling it twice is harmless."""
        with self._trava:
            if self._h:
                lib.vx_control_free(self._h)
                self._h = C.c_void_p()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()
        return False

    def __del__(self):
        try:
            self.close()
        except Exception:
            pass

    # --- validation and run limits

    @property
    def ValidarXml(self):
        """Whether the send validates the XML it produced against the pack's schema (default False)."""
        with self._trava:
            self._exigir_aberto()
            v = C.c_int32()
            self._checar(lib.vx_control_get_validar_xml(self._h, C.byref(v)))
            return bool(v.value)

    @ValidarXml.setter
    def ValidarXml(self, valor):
        with self._trava:
            self._exigir_aberto()
            self._checar(lib.vx_control_set_validar_xml(self._h, 1 if valor else 0))

    def _limites(self):
        s, t, a = C.c_double(), C.c_int64(), C.c_int64()
        self._checar(lib.vx_control_get_limits(self._h, C.byref(s), C.byref(t), C.byref(a)))
        return [s.value, t.value, a.value]

    def _limite(indice, doc):
        def ler(self):
            with self._trava:
                self._exigir_aberto()
                return self._limites()[indice]

        def gravar(self, valor):
            with self._trava:
                self._exigir_aberto()
                atuais = self._limites()
                atuais[indice] = valor
                self._checar(lib.vx_control_set_limits(self._h, float(atuais[0]), int(atuais[1]), int(atuais[2])))

        return property(ler, gravar, doc=doc)

    LimiteTempoScript = _limite(0, "Seconds one script of a conversion may run (default 120; 0: no limit).")
    LimiteTamanhoTexto = _limite(1, "Bytes of one script string (default 268435456; 0: no limit).")
    LimiteTamanhoArray = _limite(2, "Elements of one script array (default 16777216; 0: no limit).")
    del _limite

    def CancelarExecucao(self):
        """Ends the conversion running in this control, from any thread (it fails with
        "Execução do script cancelada"). Does not wait for the converting thread."""
        h = self._h
        if h:
            lib.vx_control_cancel(h)

    # --- progress

    @property
    def OnProgress(self):
        """A callable receiving each progress message (str) of a running conversion, or None."""
        return self._on_progress

    @OnProgress.setter
    def OnProgress(self, funcao):
        if funcao is not None and not callable(funcao):
            raise TypeError("OnProgress deve ser chamável ou None")
        with self._trava:
            self._exigir_aberto()
            if funcao is None:
                cb = PROGRESSO()
            else:
                def ponte(_user, mensagem):
                    try:
                        funcao(mensagem.decode("utf-8") if mensagem else "")
                    except BaseException as e:  # carried out of the call, raised after it
                        if self._erro_callback is None:
                            self._erro_callback = e
                cb = PROGRESSO(ponte)
            self._checar(lib.vx_control_set_progress(self._h, cb, None))
            self._cb, self._on_progress = cb, funcao

    # --- text methods

    def ConverterEnvioNFSe(self, aTX2Envio, aParams=""):
        """TX2 batch -> the provider's XML for sending (aParams: "A=1;B=2")."""
        return self._texto(_ENVIO, aTX2Envio, aParams)

    def ConverterRetEnvioNFSe(self, aXml, aListaCampos=""):
        return self._texto(_RET_ENVIO, aXml, aListaCampos)

    def ConverterRetConsultarNFSe(self, aXml, aListaCampos=""):
        return self._texto(_RET_CONSULTA, aXml, aListaCampos)

    def ConverterRetConsultarLoteNFSe(self, aXml, aListaCampos=""):
        return self._texto(_RET_LOTE, aXml, aListaCampos)

    def ConverterRetCancelarNFSe(self, aXml, aListaCampos=""):
        return self._texto(_RET_CANCELA, aXml, aListaCampos)

    def ConverterRetConsultarNFSePorRPS(self, aXml, aListaCampos=""):
        return self._texto(_RET_RPS, aXml, aListaCampos)

    def ConverterRetEnvioSincronoNFSe(self, aXml, aListaCampos=""):
        return self._texto(_RET_SINCRONO, aXml, aListaCampos)

    def ConverterScriptPersonal(self, aXml, aScriptLoad, aScriptOutput):
        """Runs the host's own Load and Output scripts (names without folder or extension)."""
        def chamar(out):
            return lib.vx_converter_script_personal(self._h, _bytes(aXml, "aXml"), _bytes(aScriptLoad, "aScriptLoad"),
                                                    _bytes(aScriptOutput, "aScriptOutput"), out)
        return self._chamar_texto(chamar)

    # --- typed methods

    def ConverterRetEnvioNFSeTipo(self, aXml):
        return self._tipo(_RET_ENVIO, aXml)

    def ConverterRetConsultarNFSeTipo(self, aXml):
        return self._tipo(_RET_CONSULTA, aXml)

    def ConverterRetConsultarLoteNFSeTipo(self, aXml):
        return self._tipo(_RET_LOTE, aXml)

    def ConverterRetCancelarNFSeTipo(self, aXml):
        return self._tipo(_RET_CANCELA, aXml)

    def ConverterRetConsultarNFSePorRpsTipo(self, aXml):
        return self._tipo(_RET_RPS, aXml)

    def ConverterRetEnvioSincronoNFSeTipo(self, aXml):
        return self._tipo(_RET_SINCRONO, aXml)

    # --- plumbing

    def _exigir_aberto(self):
        if not self._h:
            raise ValueError("o Conversor já foi fechado")

    def _checar(self, st):
        if st == VX_OK:
            return
        if st == VX_SEM_MEMORIA:
            raise MemoryError("sem memória")
        mensagem = (lib.vx_control_last_error(self._h) or b"").decode("utf-8", "replace")
        classe = (lib.vx_control_last_error_class(self._h) or b"").decode("utf-8", "replace")
        if st == VX_ARGUMENTO_INVALIDO:
            raise ValueError(mensagem or "argumento inválido")
        raise ErroVarnelX(mensagem, classe)

    def _ler(self, codigo):
        with self._trava:
            self._exigir_aberto()
            out = C.c_void_p()
            self._checar(lib.vx_control_get(self._h, codigo, C.byref(out)))
            return texto(out)

    def _gravar(self, codigo, nome, valor):
        with self._trava:
            self._exigir_aberto()
            self._checar(lib.vx_control_set(self._h, codigo, _bytes(valor, nome) or b""))

    def _depois(self):
        erro, self._erro_callback = self._erro_callback, None
        if erro is not None:
            raise erro

    def _chamar_texto(self, chamar):
        with self._trava:
            self._exigir_aberto()
            out = C.c_void_p()
            try:
                self._checar(chamar(C.byref(out)))
            finally:
                self._depois()
            return texto(out)

    def _texto(self, operacao, conteudo, parametro):
        return self._chamar_texto(lambda out: lib.vx_converter(
            self._h, operacao, _bytes(conteudo, "conteúdo"), _bytes(parametro, "parâmetro"), out))

    def _tipo(self, operacao, xml):
        with self._trava:
            self._exigir_aberto()
            h = C.c_void_p()
            try:
                self._checar(lib.vx_converter_tipo(self._h, operacao, _bytes(xml, "aXml"), C.byref(h)))
            finally:
                self._depois()
            try:
                return resultados.de_handle(h)
            finally:
                lib.vx_resultado_free(h)


def versao():
    """Version of the loaded libvarnelx, e.g. "0.1.0"."""
    return lib.vx_version().decode("ascii")
