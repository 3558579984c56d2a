// varnelx converter / varnelx tipado: conversions through the converter
// control, exactly as a host makes them.
#pragma once

// varnelx converter OPERACAO ... ARQUIVO: the text method of the operation;
// its text on stdout. argv[0] is "converter".
int CmdConverter(int argc, char** argv);
// varnelx tipado OPERACAO ... ARQUIVO: the typed method of the operation; one
// "Propriedade: valor" line per property on stdout. argv[0] is "tipado".
int CmdTipado(int argc, char** argv);
