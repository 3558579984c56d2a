// What varnelx converter and varnelx tipado share: the operations by their
// names on the command line and the options that set the control's
// properties.
#pragma once

#include <string>

#include "Commands.h"
#include "control/kvoVarnelImp.h"

namespace varnelx_cli {

// The operations by their names on the command line.
enum class TOperacao { Envio, RetEnvio, RetConsulta, RetLote, RetCancela, RetRps, RetSincrono, Personalizado };

// The operation named aNome; TUsageError "operação desconhecida: ..." else.
TOperacao OperacaoPorNome(const std::string& aNome);

// The seconds of a --limite-tempo value ("0,5" and "0.5" both read; 0: no limit); TUsageError
// for a text that is not a number of seconds.
double SegundosDoLimite(const std::string& aTexto);

// One conversion as `varnelx converter` (FTipado false) or `varnelx tipado`
// (FTipado true) makes it.
struct TConversao {
  TOperacao FOperacao = TOperacao::Envio;
  bool FTipado = false;
  std::string FParams;  // envio
  std::string FCampos;  // text answers
  std::string FLoad, FOutput;  // personalizado
};

// Refuses (TUsageError) what the operation's method has no place for: a
// typed send or custom pair, --params outside envio, --campos outside the
// text answers, --load/--output outside personalizado. aTemParams,
// aTemCampos and aTemScripts tell whether --params, --campos and --load or
// --output were given, aTemValidar whether --validar was (envio only).
void ConferirConversao(const TConversao& aConversao, bool aTemParams, bool aTemCampos, bool aTemScripts,
                       bool aTemValidar, const std::string& aNomeOperacao);

// Runs the conversion on aConteudo and returns what the command prints: the
// text method's text as returned, or the typed result's lines
// ("Propriedade: valor", format in docs/cli-control.md).
std::string Executar(kvo::TkvoVarnelX& aControl, const TConversao& aConversao, const std::string& aConteudo);

// The options that set a property of the control (--cidade, --esquemas,
// --scripts, --delim-linha, --delim-campo, ...), each with the line that
// applies it: a new control property is one row of the table in Control.cpp.
const TOptions& ControlOptions();

// A control with the properties the command line gives, and, with
// --progresso, the event sink that prints progress messages on stderr.
class TControleCli {
 public:
  explicit TControleCli(const TArgs& aArgs);
  kvo::TkvoVarnelX& Control() noexcept { return FControl; }

 private:
  struct TProgressoStderr : kvo::IkvoVarnelXEvents {
    void OnProgress(const std::string& aProgressMessage) override;
  };
  TProgressoStderr FProgresso;  // before the control that points to it
  kvo::TkvoVarnelX FControl;
};

}  // namespace varnelx_cli
