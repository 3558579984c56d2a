// kvoVarnel: operations of the conversion driver and the city table.
#include "driver/kvoVarnel.h"

#include "driver/kvoNFSeDsUtils.h"
#include "driver/kvoNFSeUtils.h"
#include "engines/kvoNFSeXsdDataset.h"
#include "platform/db/DBClient.h"
#include "platform/rtl/Files.h"
#include "platform/rtl/SysUtils.h"
#include "support/kvoNFSeException.h"
#include "xsd/kvoNFSeXsdCustomDataset.h"
#include "xsd/kvoNFSeXsdUtils.h"

namespace kvo {

namespace {

// The city table: city key, "=", provider name as stored. The order is the
// table's own; CAPINZALSC=BETHA is stored twice, as the 4th and the 247th
// line, and lookups take the first.
const char* const kPadroesCidades[] = {
    "PRIMAVERADOLESTE=ABACO",
    "CANOAS=ABACO",
    "RONDONOPOLISMT=ABACO",
    "CAPINZALSC=BETHA",
    "VITORIA=ABRASF21",
    "JOAOPESSOA=ABRASF22",
    "HIDROLANDIAGO=AUAD",
    "CHAPADAODOSUL=AUAD",
    "BELOHORIZONTE=BELOHORIZONTE",
    "JUIZDEFORA=BELOHORIZONTE",
    "PORTOALEGRERS=BELOHORIZONTE",
    "BENTOGONCALVES=BETHA",
    "MANDIRITUBA=BETHA",
    "GOIOERE=BETHA",
    "CRICIUMA=BETHA",
    "PARANAVAI=BETHA",
    "BIGUACU=BETHA",
    "BOMBINHAS=BETHA",
    "SAOJOSE=BETHA",
    "LAGES=BETHA",
    "CACADOR=BETHA",
    "SAOMATEUSDOSUL=BETHA",
    "ALMIRANTETAMANDARE=BETHA",
    "URUSSANGA=BETHA",
    "NAVEGANTES=BETHA",
    "UNIAODAVITORIA=BETHA",
    "CORNELIOPROCOPIO=BETHA",
    "AGUABOAMT=BETHA",
    "MANDAGUACUPR=BETHA",
    "BRACODONORTESC=BETHA",
    "CHAPECOSC=BETHA",
    "FAZENDARIOGRANDEPR=BETHA",
    "BARRACAOPR=BETHA",
    "GENERALCARNEIROPR=BETHA",
    "JOACABASC=BETHA",
    "NOVAANDRADINAMS=BETHA",
    "XANXERESC=BETHA",
    "ORLANDIASP=BETHA",
    "SAOMIGUELDOOESTESC=BETHA",
    "TELEMACOBORBAPR=BETHA",
    "TIJUCASSC=BETHA",
    "IMBITUBASC=BETHA",
    "XAXIMSC=BETHA",
    "ITAPIRANGASC=BETHA",
    "SOMBRIOSC=BETHA",
    "ITAUDEMINASMG=BETHA",
    "JUTIMS=BETHA",
    "LAGUNASC=BETHA",
    "CONGONHASMG=BETHA",
    "MORRODAFUMACASC=BETHA",
    "SAOJOAQUIMSC=BETHA",
    "ORLEANSSC=BETHA",
    "SANTAROSADEVITERBOSP=BETHA",
    "ALFENASMG=BETHA",
    "GAROPABA=Betha",
    "BLUMENAU=BLUMENAU",
    "ARARAS=CSM",
    "CURITIBA=CURITIBA",
    "SAOJOSEDOSPINHAIS=DEVEL",
    "CAMPINAS=DSF",
    "SOROCABA=DSF",
    "UBERLANDIA=DSF",
    "CAMPOGRANDE=DSF",
    "SAOLUISMA=DSF",
    "BELEM=DSF",
    "TERESINA=DSF",
    "TOLEDO=EQUIPLANO",
    "FRANCISCOBELTRAO=EQUIPLANO",
    "DOISVIZINHOSPR=EQUIPLANO",
    "IBIPORAPR=EQUIPLANO",
    "IBAITIPR=EQUIPLANO",
    "LARANJEIRASDOSULPR=EQUIPLANO",
    "BURITAMA=FGMAISS",
    "BILACSP=FGMAISS",
    "OUROPRETODOOESTE=FIORILLI",
    "NOVOHORIZONTESP=FIORILLI",
    "JIPARANA=FIORILLI",
    "TUPASP=FIORILLI",
    "PEDREIRASP=FIORILLI",
    "MIRANDOPOLISSP=FIORILLI",
    "JOSEBONIFACIOSP=FIORILLI",
    "IBITINGASP=FIORILLI",
    "IBATESP=FIORILLI",
    "BRODOWSKISP=FIORILLI",
    "BARIRISP=FIORILLI",
    "AVARESP=FIORILLI",
    "FERNANDOPOLISSP=FIORILLI",
    "PARAGUACUPAULISTASP=FIORILLI",
    "PONTALSP=FIORILLI",
    "SAQUAREMA=FIORILLI",
    "GUAIRASP=FIORILLI",
    "GUARASP=FIORILLI",
    "SAOJOAQUIMDABARRASP=FIORILLI",
    "MORUNGABASP=FIORILLI",
    "LAPAPR=FIORILLI",
    "IGARAPAVASP=FIORILLI",
    "VILHENA=FissLex",
    "CACERESMT=FissLex",
    "JUINAMT=FissLex",
    "FOZDOIGUACU=FOZDOIGUACU",
    "ARAUCARIAPR=FOZDOIGUACU",
    "ARAXA=GINFES",
    "ITABIRAMG=GINFES",
    "ITU=GINFES",
    "FORTALEZA=GINFES",
    "COTIA=GINFES",
    "UMUARAMA=GINFES",
    "SANTOANDRE=GINFES",
    "BETIM=GINFES",
    "RIBEIRAOPRETO=GINFES",
    "GUARULHOS=GINFES",
    "SAOBERNARDODOCAMPO=GINFES",
    "SAOJOSEDOSCAMPOS=GINFES",
    "MACEIO=GINFES",
    "SAOJOSEDORIOPRETO=GINFES",
    "SANTOS=GINFES",
    "FRANCA=GINFES",
    "ITABORAI=GINFES",
    "DIADEMA=GINFES",
    "PARANAGUA=GINFES",
    "SAOCARLOSSP=GINFES",
    "PELOTAS=GINFES",
    "JUNDIAI=GINFES",
    "PAULINIA=GINFES",
    "MAUA=GINFES",
    "GUARUJA=GINFES",
    "SAOCAETANODOSUL=GINFES",
    "ARARAQUARA=GINFES",
    "MANAUS=GINFES",
    "AMPAROSP=GINFES",
    "CARAGUATATUBASP=GINFES",
    "ITAJUBAMG=GINFES",
    "RIOCLAROSP=GINFES",
    "CARUARU=GINFES",
    "RIBEIRAOPIRES=GINFES",
    "ARAPIRACA=GINFES",
    "VOTUPORANGASP=GINFES",
    "SUZANOSP=GINFES",
    "GUARATINGUETASP=GINFES",
    "CAPIVARISP=GINFES",
    "OLIMPIASP=GINFES",
    "CATAGUASESMG=GINFES",
    "GUAIBARS=GINFES",
    "JARDINOPOLISSP=GINFES",
    "MURIAEMG=GINFES",
    "UBAMG=GINFES",
    "HORTOLANDIASP=GINFES",
    "LAGOASANTAMG=GINFES",
    "SAOROQUESP=GINFES",
    "JAUSP=GINFES",
    "SALTOSP=GINFES",
    "SANTARITADOPASSAQUATROSP=GINFES",
    "EUSEBIOCE=GINFES",
    "RIBEIRAODASNEVESMG=GINFES",
    "MOCOCASP=GINFES",
    "UBATUBASP=GINFES",
    "PORTOFERREIRASP=GINFES",
    "POUSOALEGREMG=GINFES",
    "TAQUARITINGASP=GINFES",
    "MORROAGUDOSP=GINFES",
    "JABOTICABALSP=GINFES",
    "GOIANIA=GOIANIA",
    "JULIODECASTILHOSRS=GOVBR",
    "CATANDUVA=GOVBR",
    "IJUI=GOVBR",
    "PATOBRANCO=GOVBR",
    "MARMELEIRO=GOVBR",
    "NOVASANTARITARS=GOVBR",
    "APUCARANAPR=GOVBR",
    "SANTOANTONIODAPLATINAPR=GOVBR",
    "PIRAQUARAPR=GOVBR",
    "MEDIANEIRAPR=GOVBR",
    "BOAESPERANCAMG=GOVBR",
    "ASSISSP=GOVBR",
    "JACAREZINHOPR=GOVBR",
    "ASSISCHATEAUBRIANDPR=GOVBR",
    "SANTATEREZINHADEITAIPUPR=GOVBR",
    "ROSANASP=GOVBR",
    "MATINHOSPR=GOVBR",
    "BARRINHASP=GOVBR",
    "ROLANDIA=GOVBR",
    "SAOGABRIELRS=GOVBR",
    "MARAVILHASC=GOVBR",
    "REGENTEFEIJO=GovBR",
    "CONTAGEM=GovBr",
    "POCOSDECALDASMG=GovDigital",
    "DIVINOPOLISMG=GovDigital",
    "TEIXEIRADEFREITASBA=GovDigital",
    "PEDROLEOPOLDOMG=GovDigital",
    "TEOFILOOTONIMG=GovDigital",
    "PATOSDEMINASMG=GOVERNA",
    "CAMPOBOM=INFISC",
    "CAXIASDOSULRS=INFISC",
    "MARACANAUCE=INTERSOL",
    "JIJOCADEJERICOACOARACE=INTERSOL",
    "PINHAIS=IPM",
    "MARECHALCANDIDORONDON=IPM",
    "CAMPOMOURAO=IPM",
    "ARAPONGAS=IPM",
    "GUAIRAPR=IPM",
    "CAMPOLARGOPR=IPM",
    "SANTAROSARS=IPM",
    "VIDEIRASC=IPM",
    "CASTROPR=IPM",
    "PALHOCA=IPM",
    "CONCORDIASC=IPM",
    "COLOMBOPR=IPM",
    "GRAVATAIRS=IPM",
    "BALNEARIOPICARRASSC=IPM",
    "SANTAHELENAPR=IPM",
    "BRUSQUESC=IPM",
    "CABOFRIORJ=ISSDIGITAL",
    "NOVALIMAMG=ISSDIGITAL",
    "VARZEADAPALMAMG=ISSINTEL",
    "PIRAPORAMG=ISSINTEL",
    "APARECIDADEGOIANIA=ISSNETONLINE",
    "CASCAVEL=ISSNETONLINE",
    "CUIABA=ISSNETONLINE",
    "SORRISOMT=ISSNETONLINE",
    "SAOVICENTE=ISSNETONLINE",
    "VARZEAGRANDE=ISSNETONLINE",
    "DOURADOS=ISSNETONLINE",
    "SANTAMARIARS=ISSNETONLINE",
    "NOVOHAMBURGO=ISSNETONLINE",
    "PRAIAGRANDESP=ISSNETONLINE",
    "ITAPETININGASP=ISSNETONLINE",
    "ANAPOLIS=ISSNETONLINE",
    "TRESCORACOESMG=ISSNETONLINE",
    "JACAREISP=ISSNETONLINE",
    "PARANAIBAMS=ISSNETONLINE",
    "PENAPOLIS=ISSONLINE",
    "ARACATUBA=ISSONLINE",
    "TAMBAU=ISSONLINE",
    "BARRETOSSP=ISSONLINE",
    "DRACENASP=ISSONLINE",
    "AGUDOSSP=ISSONLINE",
    "PRESIDENTEVENCESLAUSP=ISSONLINE",
    "CAJAZEIRASPB=ISSSIMPLES",
    "IMPERATRIZMA=ISSSIMPLES",
    "JATAIGO=IssWeb",
    "LONDRINA=Londrina",
    "PONTAGROSSA=MaisIss",
    "MANDAGUARIPR=MaisIss",
    "NOVAESPERANCAPR=MaisIss",
    "IPIGUASP=MakerPlanet",
    "MARINGA=MARINGA",
    "CAPINZALSC=BETHA",
    "LAURODEFREITASBA=METROPOLIS",
    "MONTESCLAROS=MontesClaros",
    "NATAL=NATAL",
    "OSASCO=OSASCO",
    "RIOVERDEGO=PRODATA",
    "ITAJAI=Publica",
    "RIODEJANEIRO=RIODEJANEIRO",
    "IPIAUBA=SAATRI",
    "BOMJESUSDALAPABA=SAATRI",
    "BOAVISTARR=SAATRI",
    "BARREIRASBA=SAATRI",
    "JACOBINABA=SAATRI",
    "EUNAPOLISBA=SAATRI",
    "CATUBA=SAATRI",
    "DIASDAVILABA=SAATRI",
    "SAOSEBASTIAODOPASSEBA=SAATRI",
    "SALVADOR=SALVADOR",
    "SAOPAULO=SAOPAULO",
    "PONTESELACERDAMT=SATURNO",
    "PORTOVELHORO=SEMFAZONLINE",
    "BAURU=SIGISS",
    "MARILIASP=SIGISS",
    "BOTUCATUSP=SIGISS",
    "SAPIRANGARS=SIGISS",
    "RIOGRANDERS=SIGISS",
    "CIANORTEPR=SIGISS",
    "CARIACICA=SIL",
    "SERRA=SIL",
    "BIRIGUI=SIL",
    "SERTAOZINHOSP=SIL",
    "MOGIDASCRUZESSP=SIL",
    "ITAPEVISP=SIL",
    "OURINHOSSP=SIL",
    "ARUJASP=SIL",
    "CUBATAOSP=SIL",
    "ITAQUAQUECETUBASP=SIL",
    "FREDERICOWESTPHALENRS=SIM",
    "VARGEMGRANDEDOSUL=Simpliss",
    "PIRACICABA=Simpliss",
    "PRESIDENTEPRUDENTE=Simpliss",
    "CASABRANCASP=Simpliss",
    "DOISCORREGOSSP=Simpliss",
    "LAGOADAPRATAMG=Simpliss",
    "OSVALDOCRUZSP=Simpliss",
    "PATROCINIOMG=Simpliss",
    "CARAPICUIBASP=Simpliss",
    "BANDEIRANTESPR=Simpliss",
    "ARAGUARIMG=Simpliss",
    "SAOJOSEDORIOPARDO=Simpliss",
    "SAOJOAODABOAVISTASP=Simpliss",
    "MATIASBARBOSAMG=TECSYSTEM",
    "SAOLEOPOLDO=THEMA",
    "MONTENEGRO=THEMA",
    "LAJEADORS=THEMA",
    "VENANCIOAIRESRS=THEMA",
    "ESTEIORS=THEMA",
    "SANTACRUZDOSULRS=THEMA",
    "PASSOFUNDORS=THEMA",
    "CACHOEIRINHARS=THEMA",
    "TAQUARARS=THEMA",
    "CABODESANTOAGOSTINHOPE=Tinus",
    "MOSSORORN=Tinus",
    "OLINDAPE=Tinus",
    "DUQUEDECAXIAS=TIPLAN",
    "MACAE=TIPLAN",
    "AMERICANA=TIPLAN",
    "RECIFE=TIPLAN",
    "LAGARTOSE=WebIss",
    "ARARUAMARJ=WebIss",
    "ARACAJU=WebIss",
    "VITORIADACONQUISTA=WebIss",
    "TANGARADASERRA=WebIss",
    "NITEROI=WebIss",
    "FEIRADESANTANA=WebIss",
    "CALDASNOVAS=WebIss",
    "UBERABA=WebIss",
    "BAGE=WebIss",
    "CANDEIASBA=WebIss",
    "MAFRASC=WebIss",
    "LUCASDORIOVERDEMT=WebIss",
    "SAOGOTARDOMG=WebIss",
    "ARCOSMG=WebIss",
    "FORMIGAMG=WebIss",
    "NOVASERRANAMG=WebIss",
    "CAMPOBELOMG=WebIss",
    "ITABUNABA=WebIss",
    "CORONELFABRICIANOMG=WebIss",
    "ITAUNAMG=WebIss",
    "BARBACENAMG=WebIss",
    "PASSOSMG=WebIss",
    "GUANAMBIBA=WebIss",
    "SANTARITADOSAPUCAIMG=WebIss",
    "PORTONACIONALTO=WebIss",
};

// Filled by ConverterScriptPersonalizado with the refused name exactly as the host passed it.
constexpr const char* kNomeInvalido = "Nome de script inválido: \"%s\"";

}  // namespace

// A new driver has no city and empty roots, so folders start at the current directory until the
// host sets them. Each driver loads its own copy of the city table.
TkvoVarnel::TkvoVarnel(rtl::TComponent* AOwner)
    : rtl::TComponent(AOwner),
      FDelimitadorDaLinha("\r\n"),
      FDelimitadorDoCampo(";"),
      FPadroesCidades(std::make_unique<rtl::TStringList>()) {
  // Added in table order, because ObterProvedor takes the first line that matches a key.
  for (const char* linha : kPadroesCidades) FPadroesCidades->Add(linha);
}

// FConverter is not freed here: it only points to a converter owned by a running ExecutarScripts.
// The explicit resets free FUtils before the city table, the reverse of what member destruction
// would do.
TkvoVarnel::~TkvoVarnel() {
  FUtils.reset();
  FPadroesCidades.reset();
}

// --- operations

std::string TkvoVarnel::ConverterEnvioNFSe(const std::string& aTX2Envio, const std::string& aParams) {
  // Each pair becomes a line of its own, since these lines open the parameter block built by
  // MontarParametros: "A=1;B=2" becomes "A=1" and "B=2" on two lines. A ";" inside a value splits
  // it as well.
  const std::string parametros = rtl::StringReplace(aParams, ";", "\r\n", {rtl::rfReplaceAll});
  // A plain substring search over the upper-cased text, so "enviosincrono=TRUE" at any position
  // counts, while blanks around "=" keep it from matching.
  const bool sincrono = rtl::Pos(rtl::UpperCase(kEnvioSincrono), rtl::UpperCase(parametros)) > 0;
  // Both kinds of send run the same script pair and report the same method; the switch changes
  // only the mapping file.
  return ExecutarScripts("LoadEnvio", "OutputEnvio", aTX2Envio, sincrono ? kMappingEnvioSincrono : kMappingEnvio,
                         parametros);
}

// Only a truly empty list takes the default: "" with "Status,Motivo" gives
// "ListaCampos=Status,Motivo", while a list of blanks is passed on as it is.
std::string TkvoVarnel::LinhaListaCampos(const std::string& aListaDeCampos, const std::string& aPadrao) {
  return std::string(kListaCampos) + (aListaDeCampos.empty() ? aPadrao : aListaDeCampos);
}

// By default a send answer gives only the status, the reason and the protocol number. Its Load
// name matches no entry in ObterMetodo, so the scripts receive Metodo=Personalizado.
std::string TkvoVarnel::ConverterRetEnvioNFSe(const std::string& aXmlRetorno, const std::string& aListaDeCampos) {
  return ExecutarScripts("LoadRetEnvio", "OutputRetEnvio", aXmlRetorno, kMappingConverter,
                         LinhaListaCampos(aListaDeCampos, "Status,Motivo,NumeroProtocolo"));
}

// The Load name also decides the Metodo line: ObterMetodo turns this one into "ConsultarNFSe".
std::string TkvoVarnel::ConverterRetConsultarNFSe(const std::string& aXmlRetorno,
                                                  const std::string& aListaDeCampos) {
  return ExecutarScripts("LoadRetConsNFSe", "OutputRetConsNFSe", aXmlRetorno, kMappingConverter,
                         LinhaListaCampos(aListaDeCampos, kListaCompleta));
}

// Same default list as the NFS-e query, but the Load name makes ObterMetodo report
// "ConsultarLote".
std::string TkvoVarnel::ConverterRetConsultarLoteNFSe(const std::string& aXmlRetorno,
                                                      const std::string& aListaDeCampos) {
  return ExecutarScripts("LoadRetConsLote", "OutputRetConsLote", aXmlRetorno, kMappingConverter,
                         LinhaListaCampos(aListaDeCampos, kListaCompleta));
}

// The short default list ends in the cancellation date instead of the protocol number; the method
// reported is "Cancelar".
std::string TkvoVarnel::ConverterRetCancelarNFSe(const std::string& aXmlRetorno,
                                                 const std::string& aListaDeCampos) {
  return ExecutarScripts("LoadRetCancela", "OutputRetCancela", aXmlRetorno, kMappingConverter,
                         LinhaListaCampos(aListaDeCampos, "Status,Motivo,DataCancelamento"));
}

// This Load name contains the whole name used by ConverterRetConsultarNFSe, which is why the order
// of the table in ObterMetodo matters here.
std::string TkvoVarnel::ConverterRetConsultarNFSePorRPS(const std::string& aXmlRetorno,
                                                        const std::string& aListaDeCampos) {
  return ExecutarScripts("LoadRetConsNFSePorRPS", "OutputRetConsNFSePorRPS", aXmlRetorno, kMappingConverter,
                         LinhaListaCampos(aListaDeCampos, kListaCompleta));
}

// Gives the script root itself when no city is set, the city's own folder when it exists, and the
// empty text otherwise. It never falls back to the provider folder; ConverterRetEnvioSincronoNFSe
// does that through ResolverDiretorio.
std::string TkvoVarnel::PastaScriptsDaCidade() {
  // The expanded script root joined to the city key with a delimiter between
  // them, so that this check and ResolverDiretorio look at the same folder.
  const std::string raiz = rtl::IncludeTrailingPathDelimiter(ObterUtils().ExpandPath(FDiretorioScripts));
  // Needed because LocalizarPasta answers the empty text for an empty name, which would read as
  // "no folder" although the scripts may lie in the root.
  if (FCidade.empty()) return raiz;
  return LocalizarPasta(raiz, FCidade);  // empty when absent or not a plain name
}

// Looks for the synchronous Load source in the city folder and then in the folder
// ResolverDiretorio gives, and for the Output source in the folder where that search ended. A name
// not found is replaced by the ordinary one; ExecutarScripts then resolves the script folder again
// by itself.
std::string TkvoVarnel::ConverterRetEnvioSincronoNFSe(const std::string& aXmlRetorno,
                                                      const std::string& aListaDeCampos) {
  std::string scriptLoad = "LoadRetEnvioSincrono";
  std::string scriptOutput = "OutputRetEnvioSincrono";
  // Only the script sources count here, not their compiled forms.
  auto existe = [](const std::string& aPasta, const std::string& aScript) {
    // An empty folder means none was found, so it is refused before the file lookup, which expects
    // a folder ending in a delimiter.
    return !aPasta.empty() && !LocalizarArquivoNaPasta(aPasta, aScript + ".txt").empty();
  };
  std::string pasta = PastaScriptsDaCidade();
  if (!existe(pasta, scriptLoad)) {
    // Matters for a city without a folder of its own: CANOAS with no such folder gives an empty
    // pasta first, and here the ABACO folder below the script root. When the city folder exists,
    // ResolverDiretorio answers that same folder again.
    pasta = ResolverDiretorio(FDiretorioScripts);
    if (!existe(pasta, scriptLoad)) scriptLoad = "LoadRetEnvio";
  }
  // Judged apart from the Load script, so a folder holding only LoadRetEnvioSincrono.txt runs it
  // together with OutputRetEnvio. pasta may have been changed above, so this check has to come
  // after the Load search.
  if (!existe(pasta, scriptOutput)) scriptOutput = "OutputRetEnvio";
  return ExecutarScripts(scriptLoad, scriptOutput, aXmlRetorno, kMappingConverter,
                         LinhaListaCampos(aListaDeCampos, kListaCompleta));
}

// All checks run before ExecutarScripts, so a refused call creates no converter and leaves
// FConverter as it was.
std::string TkvoVarnel::ConverterScriptPersonalizado(const std::string& aXml, const std::string& aScriptLoad,
                                                     const std::string& aScriptOutput) {
  // Trim serves the test only; a name with blanks around it is handed on untrimmed.
  if (rtl::Trim(aScriptLoad).empty()) throw EkvoNFSeExecScript("Script de Load não informado!");
  if (rtl::Trim(aScriptOutput).empty()) throw EkvoNFSeExecScript("Script de Output não informado!");
  if (rtl::Trim(aXml).empty()) throw EkvoNFSeExecScript("XML não informado!");
  // Script names are joined to the script folder: a name that is not a plain
  // file name could reach outside it.
  for (const std::string* nome : {&aScriptLoad, &aScriptOutput}) {
    // NomeDeEntradaSeguro refuses ".." only as the whole name; the second test also refuses it
    // inside a name, such as "Load..Teste".
    if (!NomeDeEntradaSeguro(*nome) || nome->find("..") != std::string::npos) {
      throw EkvoNFSeExecScript::CreateFmt(kNomeInvalido, *nome);
    }
  }
  // The field list is fixed to the single name Result, since the host cannot pass one to this
  // operation.
  return ExecutarScripts(aScriptLoad, aScriptOutput, aXml, kMappingConverter, "ListaCampos=Result");
}

// The common path of all operations: make the converter current, resolve mapping and folders,
// attach the hooks, build the parameter block, run the script pair and repair the text. Folders
// and hooks must be in place before Execute, because the scripts run inside it.
std::string TkvoVarnel::ExecutarScripts(const std::string& aScriptLoad, const std::string& aScriptOutput,
                                        const std::string& aConteudo, const std::string& aArquivoMapeamento,
                                        const std::string& aPrimeiraParte) {
  // The converter lives for this call only; on success and failure alike it
  // is freed and FConverter given back what it held before (the guard runs
  // before the unique_ptr). A conversion started from inside the progress
  // callback of another one therefore leaves the outer converter current
  // when it returns, and the outer trees keep their mandatory-field rules.
  auto converter = std::make_unique<TkvoConverter>(nullptr);
  // Keeps a reference to FConverter and a copy of its old value. It must be declared after
  // converter: locals are destroyed in reverse order, so FConverter is put back before the object
  // it points to is freed.
  struct TRestauraConverter {
    TkvoConverter*& FRef;
    TkvoConverter* FAnterior;
    ~TRestauraConverter() { FRef = FAnterior; }
  } restaura{FConverter, FConverter};
  // Only after the guard has copied the old pointer; set earlier, the guard would restore a
  // pointer to a freed converter.
  FConverter = converter.get();

  {
    // The mapping search and the two roots ask for the same city folder: it is
    // looked for once (folders are taken as they are when the call starts).
    TkvoEscopoDePastas pastas;
    // Empty for a city outside the table.
    const std::string provedor = ObterProvedor(FCidade);
    // Raises when no candidate exists, and the guard then restores FConverter. The mapping names
    // are bare, so a file of that name in the current directory wins over the one in the city
    // folder.
    const std::string mapeamento = LocalizarArquivo(FDiretorioEsquemas, FCidade, provedor, aArquivoMapeamento);
    converter->SetMappingXsdFileName(mapeamento);
    // Both roots are resolved separately: a city may have its own schema folder and still take its
    // scripts from the provider's folder.
    converter->SetPathXsd(ResolverDiretorio(FDiretorioEsquemas));
    converter->SetPathScript(ResolverDiretorio(FDiretorioScripts));
  }
  converter->SetOnProgress(FOnProgress);

  // Dataset hooks: on Datasets and then on MorvoNFSeDS.
  AnexarGanchos(converter->GetDatasets(), converter->GetMorvoNFSeDS());

  // Built after the folder scope has ended; the block carries the expanded schema root, not the
  // city or provider folder resolved above.
  const std::string parametros = MontarParametros(aPrimeiraParte, aScriptLoad);
  const std::string resultado = converter->Execute(aScriptLoad, aScriptOutput, aConteudo, parametros);
  // A single pass removes one level of doubling: "A&amp;amp;B" becomes "A&amp;B", while a text
  // escaped three times still keeps one level too many.
  return rtl::StringReplace(resultado, "&amp;amp;", "&amp;", {rtl::rfReplaceAll});
}

// The operation's own lines come first, then five lines common to all operations. With the default
// line delimiter the value of DelimitadorDaLinha is itself a CR LF, so that name is followed by an
// empty line in the block.
std::string TkvoVarnel::MontarParametros(const std::string& aPrimeiraParte, const std::string& aScriptLoad) {
  return rtl::Format(
      "%s\r\nDelimitadorDaLinha=%s\r\nDelimitadorDoCampo=%s\r\nDiretorioEsquemas=%s\r\nCidade=%s\r\nMetodo=%s",
      {aPrimeiraParte, FDelimitadorDaLinha, FDelimitadorDoCampo, ObterUtils().ExpandPath(FDiretorioEsquemas),
       FCidade, ObterMetodo(aScriptLoad)});
}

// Finds the method by looking for a known Load name anywhere in aScriptLoad, ignoring case, so a
// custom script called "MeuLoadEnvio2" is reported as "Envio" too.
std::string TkvoVarnel::ObterMetodo(const std::string& aScriptLoad) {
  // The first hit wins, so the longer name must stand before the one it contains: with
  // LoadRetConsNFSe ahead, "LoadRetConsNFSePorRPS" would be reported as "ConsultarNFSe".
  static const struct {
    const char* FScript;
    const char* FMetodo;
  } kMetodos[] = {
      {"LoadEnvio", "Envio"},
      {"LoadRetConsLote", "ConsultarLote"},
      {"LoadRetConsNFSePorRPS", "ConsultarNFSePorRPS"},
      {"LoadRetConsNFSe", "ConsultarNFSe"},
      {"LoadRetCancela", "Cancelar"},
  };
  const std::string nome = rtl::UpperCase(aScriptLoad);
  for (const auto& m : kMetodos) {
    if (rtl::Pos(rtl::UpperCase(m.FScript), nome) > 0) return m.FMetodo;
  }
  // Reached by custom names and also by LoadRetEnvio and LoadRetEnvioSincrono: "LoadEnvio" is not
  // part of them, because "Ret" stands in between.
  return "Personalizado";
}

// Created on first use and then kept for the life of the driver. This is why the methods that call
// it are not const.
TkvoHelmUtils& TkvoVarnel::ObterUtils() {
  if (!FUtils) FUtils = std::make_unique<TkvoHelmUtils>();
  return *FUtils;
}

// --- city registry

std::string TkvoVarnel::ObterProvedor(std::string_view aCidade) const {
  // With no city there is no provider, and ResolverDiretorio then stays at the root.
  if (aCidade.empty()) return {};
  // Gives the first matching line, or a negative index when there is none. The spelling is kept as
  // stored, so GAROPABA gives "Betha" while LAGES gives "BETHA".
  const int i = FPadroesCidades->IndexOfName(aCidade);
  return i < 0 ? std::string() : FPadroesCidades->ValueFromIndex(i);
}

// Tries the city folder, then the provider folder, and ends at the root itself for a city without
// a provider.
std::string TkvoVarnel::ResolverDiretorio(const std::string& aDiretorio) const {
  const std::string base = ExpandirPasta(aDiretorio);
  // An empty city, or one that is not a plain name, gives the empty text here and moves on to the
  // provider.
  const std::string daCidade = LocalizarPasta(base, FCidade);
  if (!daCidade.empty()) return daCidade;
  const std::string provedor = ObterProvedor(FCidade);
  // The name is checked here because the return below may join it to the root directly, without
  // LocalizarPasta having accepted it.
  if (provedor.empty() || !NomeDeEntradaSeguro(provedor)) return base;
  // The provider folder is not required to exist; when it does under another
  // letter case, that folder is the one taken.
  const std::string existente = LocalizarPasta(base, provedor);
  // For GAROPABA the provider is "Betha": a folder "BETHA" on disk is taken under its real name,
  // which matters where file names are case-sensitive. With no such folder the path is still built
  // as root plus "Betha".
  return existente.empty() ? base + provedor + rtl::PathDelim : existente;
}

// --- dataset hook

void TkvoVarnel::AnexarGanchos(TkvoCustomXsdDataset* aDatasets, TkvoCustomXsdDataset* aMorvoNFSeDS) {
  // A null tree is skipped and the other still gets its hooks.
  for (TkvoCustomXsdDataset* arvore : {aDatasets, aMorvoNFSeDS}) {
    if (!arvore) continue;
    // The lambda holds this, so the driver must outlive the trees. In ExecutarScripts it does, as
    // the trees belong to a converter freed before the call returns. The call is virtual, so an
    // override in a derived driver is the one that runs.
    arvore->SetOnBeforeCreateNewDataSet([this](TKvoXSDClientDataSet* aDataSet) { DoBeforeCreateNewDataSet(aDataSet); });
    arvore->SetOnBeforeReadRecord(&TkvoNFSeUtil::DoBeforeReadRecord);
  }
}

// Names are cut last, so the two steps before see the field names aDataSet arrived with.
void TkvoVarnel::DoBeforeCreateNewDataSet(TKvoXSDClientDataSet* aDataSet) {
  if (!aDataSet) return;
  TkvoNFSeUtil::RedimensionaCampo(aDataSet);
  // Checks the whole Datasets tree, not just aDataSet, even when aDataSet belongs to the other
  // tree. The tree is asked for each time because a script may have freed it. Outside a call
  // FConverter is null and the step is skipped.
  if (FConverter) TkvoNFSeUtil::ChecarObrigatoriedade(FConverter->GetDatasets());
  CortarNomesDeCampos(*aDataSet);
}

// The kvo:: prefix is required: without it the name would resolve to this member and the call
// would recurse without end.
std::string TkvoVarnel::CortarNomeDeCampo(const std::string& aNome) { return kvo::CortarNomeDeCampo(aNome); }

// Must run while the dataset is closed, before its table is created, so that the table is built
// with the cut names.
void TkvoVarnel::CortarNomesDeCampos(db::TCustomClientDataSet& aDataSet) {
  // A name of 32 characters comes out with 30, while one of 31 stays whole, as the limit for
  // cutting is higher than the length kept.
  for (int i = 0; i < aDataSet.FieldCount(); ++i) {
    db::TField* campo = aDataSet.Fields().Fields(i);
    // A copy, because the old name is still needed for the index comparison after the field has
    // been renamed.
    const std::string antigo = campo->FieldName();
    const std::string novo = CortarNomeDeCampo(antigo);
    if (novo == antigo) continue;
    campo->SetFieldName(novo);
    campo->SetName(novo);
    // Compares the whole index text, so only an index on this single field follows; one listing
    // several fields is left as it is.
    if (aDataSet.IndexFieldNames() == antigo) aDataSet.SetIndexFieldNames(novo);
  }
}

}  // namespace kvo
