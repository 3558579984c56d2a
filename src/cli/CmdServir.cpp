// varnelx servir: a local HTTP service that converts through the control.
//
//   POST /v1/converter/{operacao}   the text (TX2 batch or XML answer) as the body, options as
//                                   query parameters; or a JSON body carrying the text and the
//                                   options. Result text, or JSON with "Accept: application/json".
//   GET  /v1/cidades                the city table as JSON
//   GET  /v1/saude                  the service's state as JSON
//
// Each worker thread of the server's pool owns one control for its whole life, so requests on
// different workers convert in parallel and share nothing but the caches of the process. A
// request sets the control's city and delimiters from its own options; the schema and script
// roots are fixed when the service starts. SIGTERM and SIGINT stop the service: it closes the
// listening socket, finishes the requests in flight and exits with status 0. Documented in
// docs/servico.md.
//
// This file is built into varnelx-servir only: the HTTP library and what it
// brings (TLS, compression) are loaded by the service's own program, so the
// start of every other subcommand does not pay for them (CmdServirComando.cpp).

#include <pthread.h>
#include <signal.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <exception>
#include <iterator>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <httplib.h>
#include <nlohmann/json.hpp>

#include "Commands.h"
#include "Control.h"
#include "control/kvoVarnelImp.h"
#include "driver/kvoVarnel.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/ThreadOwn.h"
#include "platform/rtl/Utf8.h"

namespace {

using json = nlohmann::ordered_json;
using varnelx_cli::TUsageError;

using varnelx_cli::TOperacao;

// Options a request may carry (query parameters or keys of a JSON body); "texto" only in JSON.
constexpr const char* kOpcoes[] = {"cidade", "campos", "params", "delim-linha", "delim-campo", "load", "output"};

struct TConfig {
  std::string FEndereco = "127.0.0.1";
  int FPorta = 8780;
  std::string FEsquemas, FScripts;
  int FTrabalhadores = 0;               // 0: one per hardware thread
  size_t FLimiteCorpo = 32u << 20;      // bytes
  int FTempoLeitura = 30;               // seconds to receive a request
  double FLimiteTempo = 120;            // seconds one script of a conversion may run (LimiteTempoScript)
};

// An error that becomes an HTTP answer with its status.
struct TErroHttp {
  int FStatus;
  std::string FMensagem;
  std::string FClasse;
};

std::string Agora() {
  const std::time_t t = std::time(nullptr);
  std::tm tm{};
  localtime_r(&t, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &tm);
  return buf;
}

// A text for the request log: control characters and bytes that are not UTF-8 are escaped,
// so a request can never write a line of its own into the log.
std::string ParaLog(const std::string& aTexto) {
  std::string r;
  const bool utf8 = rtl::IsValidUtf8(aTexto);
  for (unsigned char c : aTexto) {
    if (c < 0x20 || c == 0x7F || (!utf8 && c >= 0x80)) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\x%02X", c);
      r += buf;
    } else {
      r += static_cast<char>(c);
    }
  }
  return r;
}

std::string Json(const json& aValor) { return aValor.dump(-1, ' ', false, json::error_handler_t::replace); }

void ResponderErro(httplib::Response& aRes, const TErroHttp& aErro) {
  aRes.status = aErro.FStatus;
  aRes.set_content(Json({{"erro", {{"mensagem", aErro.FMensagem}, {"classe", aErro.FClasse}}}}),
                   "application/json; charset=utf-8");
}

// The options and the text of one conversion request.
struct TPedido {
  TOperacao FOperacao = TOperacao::Envio;
  std::string FTexto;
  std::optional<std::string> FOpcoes[std::size(kOpcoes)];
  const std::optional<std::string>& Opcao(const char* aNome) const {
    for (size_t i = 0; i < std::size(kOpcoes); ++i)
      if (std::string(kOpcoes[i]) == aNome) return FOpcoes[i];
    static const std::optional<std::string> nada;
    return nada;
  }
};

int IndiceOpcao(const std::string& aNome) {
  for (size_t i = 0; i < std::size(kOpcoes); ++i)
    if (aNome == kOpcoes[i]) return static_cast<int>(i);
  return -1;
}

bool ContentTypeJson(const httplib::Request& aReq) {
  const std::string tipo = aReq.get_header_value("Content-Type");
  return tipo.rfind("application/json", 0) == 0;
}

bool AceitaJson(const httplib::Request& aReq) {
  return aReq.get_header_value("Accept").find("application/json") != std::string::npos;
}

void ExigirUtf8(const std::string& aTexto, const std::string& aOnde) {
  if (!rtl::IsValidUtf8(aTexto)) throw TErroHttp{400, aOnde + " não é UTF-8 válido", "ArgumentoInvalido"};
}

TPedido LerPedido(const httplib::Request& aReq, const std::string& aOperacao) {
  TPedido p;
  try {
    p.FOperacao = varnelx_cli::OperacaoPorNome(aOperacao);
  } catch (const TUsageError&) {
    throw TErroHttp{404, "Operação desconhecida: " + aOperacao, "ArgumentoInvalido"};
  }
  // Options come from the query of the URL only: a body sent as a form (curl's default for
  // --data) is the text to convert, never options.
  httplib::Params consulta;
  const size_t interrogacao = aReq.target.find('?');
  if (interrogacao != std::string::npos) httplib::detail::parse_query_text(aReq.target.substr(interrogacao + 1), consulta);
  for (const auto& [nome, valor] : consulta) {
    const int i = IndiceOpcao(nome);
    if (i < 0) throw TErroHttp{400, "Parâmetro desconhecido: " + nome, "ArgumentoInvalido"};
    ExigirUtf8(valor, "O parâmetro " + nome);
    p.FOpcoes[i] = valor;
  }
  if (ContentTypeJson(aReq)) {
    json corpo;
    try {
      corpo = json::parse(aReq.body);
    } catch (const json::exception& e) {
      throw TErroHttp{400, std::string("JSON inválido: ") + e.what(), "ArgumentoInvalido"};
    }
    if (!corpo.is_object()) throw TErroHttp{400, "O corpo JSON deve ser um objeto", "ArgumentoInvalido"};
    for (const auto& [nome, valor] : corpo.items()) {
      if (!valor.is_string()) throw TErroHttp{400, "O campo \"" + nome + "\" deve ser texto", "ArgumentoInvalido"};
      if (nome == "texto") {
        p.FTexto = valor.get<std::string>();
        continue;
      }
      const int i = IndiceOpcao(nome);
      if (i < 0) throw TErroHttp{400, "Campo desconhecido: " + nome, "ArgumentoInvalido"};
      p.FOpcoes[i] = valor.get<std::string>();
    }
  } else {
    ExigirUtf8(aReq.body, "O corpo");
    p.FTexto = aReq.body;
  }
  if (!p.Opcao("cidade") || p.Opcao("cidade")->empty())
    throw TErroHttp{400, "Informe a cidade (parâmetro cidade)", "ArgumentoInvalido"};
  const bool envio = p.FOperacao == TOperacao::Envio, pessoal = p.FOperacao == TOperacao::Personalizado;
  if (p.Opcao("params") && !envio) throw TErroHttp{400, "params só vale para envio", "ArgumentoInvalido"};
  if ((p.Opcao("load") || p.Opcao("output")) && !pessoal)
    throw TErroHttp{400, "load e output só valem para personalizado", "ArgumentoInvalido"};
  if (pessoal && (!p.Opcao("load") || !p.Opcao("output")))
    throw TErroHttp{400, "personalizado exige load e output", "ArgumentoInvalido"};
  if (p.Opcao("campos") && (envio || pessoal))
    throw TErroHttp{400, "campos só vale para as respostas (ret-...)", "ArgumentoInvalido"};
  return p;
}

json Propriedades(const kvo::TRetCustom& aRet) {
  json obj = json::object();
  for (const kvo::TkvoPropriedade& p : aRet.Propriedades()) obj[p.Nome] = p.Valor;
  return obj;
}

json Lote(const kvo::TRetConsultaLoteNFSe& aLote) {
  json obj = Propriedades(aLote);
  json lista = json::array();
  const kvo::TkvoRef<kvo::TListRetConsultaNFSe> itens = aLote.ListaDeNFes();
  for (std::int32_t i = 0; i < itens->Count(); ++i) lista.push_back(Propriedades(*itens->Item(i)));
  obj["ListaDeNFes"] = std::move(lista);
  return obj;
}

// Runs one request on this worker's control; fills the response.
void Converter(kvo::TkvoVarnelX& aControle, const TConfig& aConfig, const TPedido& aPedido, bool aJson,
               httplib::Response& aRes) {
  aControle.SetLimiteTempoScript(aConfig.FLimiteTempo);
  aControle.SetDiretorioEsquemas(aConfig.FEsquemas);
  aControle.SetDiretorioScripts(aConfig.FScripts);
  aControle.SetCidade(*aPedido.Opcao("cidade"));
  aControle.SetDelimitadorDaLinha(aPedido.Opcao("delim-linha").value_or("\r\n"));
  aControle.SetDelimitadorDoCampo(aPedido.Opcao("delim-campo").value_or(";"));
  const std::string campos = aPedido.Opcao("campos").value_or("");
  const std::string& x = aPedido.FTexto;
  std::string texto;
  json tipado;
  bool temTipado = false;
  switch (aPedido.FOperacao) {
    case TOperacao::Envio:
      texto = aControle.ConverterEnvioNFSe(x, aPedido.Opcao("params").value_or(""));
      break;
    case TOperacao::Personalizado:
      texto = aControle.ConverterScriptPersonal(x, *aPedido.Opcao("load"), *aPedido.Opcao("output"));
      break;
    case TOperacao::RetEnvio:
      if (aJson) tipado = Propriedades(*aControle.ConverterRetEnvioNFSeTipo(x)), temTipado = true;
      else texto = aControle.ConverterRetEnvioNFSe(x, campos);
      break;
    case TOperacao::RetConsulta:
      if (aJson) tipado = Propriedades(*aControle.ConverterRetConsultarNFSeTipo(x)), temTipado = true;
      else texto = aControle.ConverterRetConsultarNFSe(x, campos);
      break;
    case TOperacao::RetLote:
      if (aJson) tipado = Lote(*aControle.ConverterRetConsultarLoteNFSeTipo(x)), temTipado = true;
      else texto = aControle.ConverterRetConsultarLoteNFSe(x, campos);
      break;
    case TOperacao::RetCancela:
      if (aJson) tipado = Propriedades(*aControle.ConverterRetCancelarNFSeTipo(x)), temTipado = true;
      else texto = aControle.ConverterRetCancelarNFSe(x, campos);
      break;
    case TOperacao::RetRps:
      if (aJson) tipado = Propriedades(*aControle.ConverterRetConsultarNFSePorRpsTipo(x)), temTipado = true;
      else texto = aControle.ConverterRetConsultarNFSePorRPS(x, campos);
      break;
    case TOperacao::RetSincrono:
      if (aJson) tipado = Lote(*aControle.ConverterRetEnvioSincronoNFSeTipo(x)), temTipado = true;
      else texto = aControle.ConverterRetEnvioSincronoNFSe(x, campos);
      break;
  }
  aRes.status = 200;
  if (temTipado) {
    aRes.set_content(Json(tipado), "application/json; charset=utf-8");
  } else if (aJson) {
    aRes.set_content(Json({{"texto", texto}}), "application/json; charset=utf-8");
  } else {
    const bool xml = aPedido.FOperacao == TOperacao::Envio;
    aRes.set_content(texto, xml ? "application/xml; charset=utf-8" : "text/plain; charset=utf-8");
  }
}

// The control of the calling worker thread, made on its first request.
kvo::TkvoVarnelX& ControleDoTrabalhador() {
  std::unique_ptr<kvo::TkvoVarnelX>& controle = rtl::ThreadOwn<std::unique_ptr<kvo::TkvoVarnelX>>();
  if (!controle) controle = std::make_unique<kvo::TkvoVarnelX>();
  return *controle;
}

thread_local std::chrono::steady_clock::time_point tInicio;

void Atender(const TConfig& aConfig, const httplib::Request& aReq, httplib::Response& aRes) {
  const bool json = AceitaJson(aReq);
  try {
    const TPedido pedido = LerPedido(aReq, aReq.matches[1].str());
    Converter(ControleDoTrabalhador(), aConfig, pedido, json, aRes);
  } catch (const TErroHttp& e) {
    ResponderErro(aRes, e);
  } catch (const std::bad_alloc&) {
    ResponderErro(aRes, {500, "Memória insuficiente", "EOutOfMemory"});
  } catch (const rtl::Exception& e) {
    ResponderErro(aRes, {422, e.Message(), e.ClassName()});
  } catch (const std::exception& e) {
    ResponderErro(aRes, {500, e.what(), "Exception"});
  } catch (...) {
    ResponderErro(aRes, {500, "Erro desconhecido", "Exception"});
  }
}

int LerInteiro(const std::string& aNome, const std::string& aValor, long aMin, long aMax) {
  char* fim = nullptr;
  errno = 0;
  const long v = std::strtol(aValor.c_str(), &fim, 10);
  if (aValor.empty() || *fim != '\0' || errno != 0 || v < aMin || v > aMax)
    throw TUsageError(aNome + " deve ser um número de " + std::to_string(aMin) + " a " + std::to_string(aMax));
  return static_cast<int>(v);
}

TConfig LerOpcoes(const varnelx_cli::TArgs& aArgs) {
  TConfig c;
  c.FEsquemas = aArgs.Value("--esquemas");
  c.FScripts = aArgs.Value("--scripts");
  if (aArgs.Has("--endereco")) c.FEndereco = aArgs.Value("--endereco");
  if (aArgs.Has("--porta")) c.FPorta = LerInteiro("--porta", aArgs.Value("--porta"), 0, 65535);
  if (aArgs.Has("--trabalhadores"))
    c.FTrabalhadores = LerInteiro("--trabalhadores", aArgs.Value("--trabalhadores"), 1, 256);
  if (aArgs.Has("--limite-corpo"))
    c.FLimiteCorpo = static_cast<size_t>(LerInteiro("--limite-corpo", aArgs.Value("--limite-corpo"), 1, 1 << 30));
  if (aArgs.Has("--limite-tempo")) c.FLimiteTempo = varnelx_cli::SegundosDoLimite(aArgs.Value("--limite-tempo"));
  if (aArgs.Has("--tempo-leitura"))
    c.FTempoLeitura = LerInteiro("--tempo-leitura", aArgs.Value("--tempo-leitura"), 1, 3600);
  if (c.FTrabalhadores == 0) c.FTrabalhadores = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
  return c;
}

}  // namespace

namespace varnelx_cli {

int ServirNestePrograma(const TArgs& aArgs) {
  const TConfig config = LerOpcoes(aArgs);

  // SIGTERM and SIGINT are taken by one thread of their own (blocked in every other thread,
  // which inherit the mask), so a stop never interrupts a conversion half-way.
  sigset_t sinais;
  sigemptyset(&sinais);
  sigaddset(&sinais, SIGTERM);
  sigaddset(&sinais, SIGINT);
  pthread_sigmask(SIG_BLOCK, &sinais, nullptr);
  signal(SIGPIPE, SIG_IGN);

  httplib::Server servidor;
  const int trabalhadores = config.FTrabalhadores;
  servidor.new_task_queue = [trabalhadores] { return new httplib::ThreadPool(static_cast<size_t>(trabalhadores)); };
  servidor.set_payload_max_length(config.FLimiteCorpo);
  servidor.set_read_timeout(config.FTempoLeitura, 0);
  servidor.set_keep_alive_max_count(1000);
  // An answer goes out as soon as it is written (headers and body are separate writes; with
  // Nagle's algorithm the body would wait for the client's delayed acknowledgement).
  servidor.set_tcp_nodelay(true);

  servidor.set_pre_routing_handler([](const httplib::Request&, httplib::Response&) {
    tInicio = std::chrono::steady_clock::now();
    return httplib::Server::HandlerResponse::Unhandled;
  });
  servidor.Post(R"(/v1/converter/([^/]+))", [&config](const httplib::Request& aReq, httplib::Response& aRes) {
    Atender(config, aReq, aRes);
  });
  servidor.Get("/v1/cidades", [](const httplib::Request&, httplib::Response& aRes) {
    kvo::TkvoVarnel driver;
    const rtl::TStringList& tabela = driver.PadroesCidades();
    json lista = json::array();
    for (int i = 0; i < tabela.Count(); ++i) lista.push_back({{"cidade", tabela.Names(i)}, {"provedor", tabela.ValueFromIndex(i)}});
    aRes.set_content(Json(lista), "application/json; charset=utf-8");
  });
  servidor.Get("/v1/saude", [trabalhadores](const httplib::Request&, httplib::Response& aRes) {
    aRes.set_content(Json({{"estado", "ok"}, {"versao", VARNELX_VERSION}, {"trabalhadores", trabalhadores}}),
                     "application/json; charset=utf-8");
  });
  // Answers httplib makes itself (unknown path 404, wrong method, body over the limit 413, ...)
  // carry the same JSON error as the service's own.
  servidor.set_error_handler([](const httplib::Request&, httplib::Response& aRes) {
    if (!aRes.body.empty()) return;
    std::string mensagem = "Requisição inválida (HTTP " + std::to_string(aRes.status) + ")";
    if (aRes.status == 413) mensagem = "Corpo da requisição acima do limite";
    else if (aRes.status == 404) mensagem = "Caminho desconhecido";
    else if (aRes.status == 405) mensagem = "Método não permitido";
    else if (aRes.status >= 500) mensagem = "Erro interno do serviço (HTTP " + std::to_string(aRes.status) + ")";
    ResponderErro(aRes, {aRes.status, mensagem, "ArgumentoInvalido"});
  });
  servidor.set_logger([](const httplib::Request& aReq, const httplib::Response& aRes) {
    const double ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - tInicio).count();
    std::fprintf(stderr, "[%s] %s %s %s %d %.2f ms\n", Agora().c_str(), ParaLog(aReq.remote_addr).c_str(),
                 ParaLog(aReq.method).c_str(), ParaLog(aReq.path).c_str(), aRes.status, ms);
  });

  int porta = config.FPorta;
  if (porta == 0) {
    porta = servidor.bind_to_any_port(config.FEndereco);
    if (porta < 0) throw rtl::Exception("Não foi possível abrir o endereço " + config.FEndereco);
  } else if (!servidor.bind_to_port(config.FEndereco, porta)) {
    throw rtl::Exception("Não foi possível abrir " + config.FEndereco + ":" + std::to_string(porta));
  }

  // A signal may come before the server has started listening (stop() does nothing then): the
  // watcher waits for the server to run, unless listening already ended.
  std::atomic<bool> terminou{false};
  std::thread vigia([&servidor, &terminou, sinais] {
    int sinal = 0;
    sigwait(&sinais, &sinal);
    if (terminou) return;
    std::fprintf(stderr, "[%s] sinal %d: encerrando depois das requisições em andamento\n", Agora().c_str(), sinal);
    while (!servidor.is_running() && !terminou) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    servidor.stop();
  });
  std::fprintf(stderr, "[%s] varnelx servir: ouvindo em http://%s:%d/ com %d trabalhadores\n", Agora().c_str(),
               config.FEndereco.c_str(), porta, trabalhadores);
  std::printf("http://%s:%d/\n", config.FEndereco.c_str(), porta);
  std::fflush(stdout);
  const bool ok = servidor.listen_after_bind();
  // listen_after_bind returns once the server stopped and its pool finished the requests in
  // flight. A stop that did not come from a signal still lets the watcher go.
  terminou = true;
  if (vigia.joinable()) {
    pthread_kill(vigia.native_handle(), SIGTERM);
    vigia.join();
  }
  std::fprintf(stderr, "[%s] varnelx servir: encerrado\n", Agora().c_str());
  return ok ? 0 : 1;
}

}  // namespace varnelx_cli
