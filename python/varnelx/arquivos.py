"""Reading text files as the converter does."""
import codecs


def _bytes_livres(erro):
    # The five bytes Windows-1252 leaves undefined (0x81, 0x8D, 0x8F, 0x90, 0x9D) stand for
    # the code points of the same number, as the converter reads them.
    return "".join(chr(b) for b in erro.object[erro.start:erro.end]), erro.end


codecs.register_error("varnelx-1252", _bytes_livres)


def ler_texto(caminho):
    """Reads a TX2 batch or an XML answer with the system's rules: a byte-order mark
    (UTF-8, UTF-16 LE/BE) decides; without one the file is UTF-8 when it is valid
    UTF-8, otherwise Windows-1252 (the code page TX2 files are usually written in)."""
    with open(caminho, "rb") as f:
        dados = f.read()
    for marca, codificacao in ((codecs.BOM_UTF8, "utf-8"), (codecs.BOM_UTF16_LE, "utf-16-le"),
                               (codecs.BOM_UTF16_BE, "utf-16-be")):
        if dados.startswith(marca):
            return dados[len(marca):].decode(codificacao)
    try:
        return dados.decode("utf-8")
    except UnicodeDecodeError:
        return dados.decode("cp1252", errors="varnelx-1252")
