// varnelx servir: the local HTTP service (built when cpp-httplib and nlohmann-json are present).
#pragma once

// varnelx servir --esquemas DIR --scripts DIR [--endereco IP] [--porta N] [--trabalhadores N]
//                [--limite-corpo BYTES] [--tempo-leitura S]
// Serves the conversions over HTTP until SIGTERM or SIGINT; prints the service's address on
// stdout once it listens. Status 0 after a clean stop, 1 when the address cannot be opened,
// 2 on wrong usage.
int CmdServir(int argc, char** argv);
