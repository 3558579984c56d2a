// The SQL statements on a real PostgreSQL server: a filled tree saved with
// GetSaveQuery (inserts, an update, a delete), loaded back with the main
// query of GetLoadQueries and the database reader, and compared. Values
// with quotes, backslashes, accents, emoji and line breaks survive, and none
// changes what its statement does.
//
// The test starts its own server (Debian's PostgreSQL 15) in a temporary
// folder, listening only on a Unix socket there, as nobody when it runs as
// root, and stops it afterwards. It skips when the server is not installed.
#include <gmock/gmock.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>

#include "engines/kvoNFSeXsdCustomDatasetSql.h"
#include "engines_fixture.h"
#include "platform/rtl/SysUtils.h"

namespace kvo::test {
namespace {

constexpr const char* kPgBin = "/usr/lib/postgresql/15/bin";
// Separators and NULL marker of psql's unaligned output: characters no test value holds.
constexpr char kFieldSep = '\037';
constexpr char kRecordSep = '\036';
constexpr const char* kNull = "\001";

class TPostgres {
 public:
  explicit TPostgres(std::string aDir) : FDir(std::move(aDir)), FPort(20000 + getpid() % 20000) {}
  ~TPostgres() {
    if (FStarted) Sh(AsServer() + std::string(kPgBin) + "/pg_ctl -D " + FDir + "/data -m immediate -w stop >/dev/null 2>&1");
  }

  static bool Installed() { return access((std::string(kPgBin) + "/pg_ctl").c_str(), X_OK) == 0; }
  // Whether the server's user can run the server binaries at all: as root the
  // server runs as nobody, which a system whose root folder only root may
  // enter (a bare chroot, say) does not allow.
  static bool ServerUserCanRun() {
    return geteuid() != 0 || Sh(std::string("runuser -u nobody -- test -x ") + kPgBin + "/initdb") == 0;
  }

  // initdb and start; the message of what failed, empty on success.
  std::string Start() {
    if (geteuid() == 0 && Sh("chown nobody " + FDir) != 0) return "chown";
    if (Sh(AsServer() + kPgBin + "/initdb -D " + FDir + "/data -U vx --auth=trust -E UTF8 --locale=C >" + FDir +
           "/initdb.log 2>&1") != 0)
      return "initdb: " + ReadLog("initdb.log");
    if (Sh(AsServer() + kPgBin + "/pg_ctl -D " + FDir + "/data -l " + FDir + "/server.log -w -o \"-p " +
           std::to_string(FPort) + " -k " + FDir + " -c listen_addresses=''\" start >/dev/null 2>&1") != 0)
      return "pg_ctl start: " + ReadLog("server.log");
    FStarted = true;
    return std::string();
  }

  // Runs aSql; answers the rows of its result (one statement with a result
  // only), the header row first. A failing statement leaves its text in aError.
  std::vector<std::vector<std::string>> Query(const std::string& aSql, std::string& aError) {
    const std::string file = FDir + "/q.sql";
    std::ofstream(file, std::ios::binary) << "\\pset format unaligned\n\\pset fieldsep '\\037'\n"
                                             "\\pset recordsep '\\036'\n\\pset null '\\001'\n\\pset footer off\n"
                                          << aSql;
    const std::string cmd = "psql -X -q -h " + FDir + " -p " + std::to_string(FPort) +
                            " -U vx -d postgres -v ON_ERROR_STOP=1 -f " + file + " 2>" + FDir + "/psql.err";
    std::string out;
    if (FILE* p = popen(cmd.c_str(), "r")) {
      char buf[4096];
      size_t n;
      while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
      if (pclose(p) != 0) {
        std::ifstream err(FDir + "/psql.err");
        aError.assign(std::istreambuf_iterator<char>(err), std::istreambuf_iterator<char>());
        return {};
      }
    }
    if (!out.empty() && out.back() == '\n') out.pop_back();
    std::vector<std::vector<std::string>> rows;
    for (const std::string& record : Split(out, kRecordSep)) rows.push_back(Split(record, kFieldSep));
    return rows;
  }

 private:
  static std::vector<std::string> Split(const std::string& aText, char aSep) {
    std::vector<std::string> r;
    size_t start = 0;
    for (size_t p; (p = aText.find(aSep, start)) != std::string::npos; start = p + 1) r.push_back(aText.substr(start, p - start));
    r.push_back(aText.substr(start));
    return r;
  }
  std::string ReadLog(const std::string& aName) const {
    std::ifstream in(FDir + "/" + aName);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  static int Sh(const std::string& aCommand) { return std::system(aCommand.c_str()); }
  // Runs from the server's own folder: as nobody, a working directory below
  // root's home cannot be read, and initdb refuses to start without one.
  std::string AsServer() const { return "cd " + FDir + " && " + (geteuid() == 0 ? "runuser -u nobody -- " : ""); }

  std::string FDir;
  int FPort;
  bool FStarted = false;
};

constexpr const char* kNotaSchema = R"(<?xml version="1.0"?>
<xs:schema xmlns:xs="http://www.w3.org/2001/XMLSchema"><xs:element name="Nota"><xs:complexType><xs:sequence>
  <xs:element name="Servico" maxOccurs="unbounded"><xs:complexType><xs:sequence>
    <xs:element name="Descricao" type="xs:string"/><xs:element name="Data" type="xs:dateTime"/>
    <xs:element name="Qtd" type="xs:integer"/><xs:element name="Numero" type="xs:int"/>
    <xs:element name="Valor" type="xs:decimal"/><xs:element name="Emissao" type="xs:date"/>
    </xs:sequence></xs:complexType></xs:element>
</xs:sequence></xs:complexType></xs:element></xs:schema>)";
constexpr const char* kNotaMapping =
    "[XML]\r\nXsdFile=main.xsd\r\nXSDElementName=Nota\r\n[comandos]\r\nNota.Insert=N\r\n"
    "[Nota]\r\nDescricao=Nota/Servico/Descricao\r\nData=Nota/Servico/Data\r\nQtd=Nota/Servico/Qtd\r\n"
    "Numero=Nota/Servico/Numero\r\nValor=Nota/Servico/Valor\r\nEmissao=Nota/Servico/Emissao\r\n";

// The value fields of every Servico record, "<null>" for nulls.
std::vector<std::string> Servicos(TkvoXSDDataset& aTree) {
  std::vector<std::string> r;
  TKvoXSDClientDataSet* s = aTree.GetDataSetByName("Servico");
  for (s->First(); !s->Eof(); s->Next()) {
    std::string line;
    for (const char* name : {"Descricao", "Data", "Qtd", "Numero", "Valor", "Emissao"}) {
      db::TField* f = s->FieldByName(name);
      line += std::string(name) + "=" + (f->IsNull() ? "<null>" : f->AsString()) + ";";
    }
    r.push_back(line);
  }
  return r;
}

TEST_F(EnginesTest, PostgresRoundTripKeepsEveryValueAndNoValueChangesAStatement) {
  if (!TPostgres::Installed()) GTEST_SKIP() << "PostgreSQL server binaries are not installed";
  if (!TPostgres::ServerUserCanRun()) GTEST_SKIP() << "the user nobody cannot run the PostgreSQL binaries here";
  TPostgres pg(FDir);
  const std::string started = pg.Start();
  ASSERT_EQ(started, "") << "could not start the server";

  const std::vector<std::string> values = {
      "O'Brien",  "C:\\pasta\\arquivo.txt", "\\'; DROP TABLE \"Servico\"; --", "'||E'\\\\", "ação, çedilha e pão",
      "emoji 😀 🚀", "linha 1\r\nlinha 2", "$$cifrão$$ ''", "",  "termina em \\",
  };
  auto t = Tree(kNotaSchema, kNotaMapping);
  TKvoXSDClientDataSet* nota = t->DsPrincipal();
  TKvoXSDClientDataSet* servico = t->GetDataSetByName("Servico");
  nota->Append();
  nota->Post();
  for (size_t i = 0; i < values.size(); ++i) {
    servico->Append();
    servico->FieldByName("Descricao")->SetAsString(values[i]);
    if (i % 3 != 0) servico->FieldByName("Qtd")->SetAsInteger(static_cast<int>(i));
    if (i % 2 == 0) servico->FieldByName("Data")->SetAsString("22/12/2026 10:30:0" + std::to_string(i % 10));
    // Typed columns: empty texts (every third record) must reach them as NULL.
    const bool vazio = i % 3 == 1;
    servico->FieldByName("Numero")->SetAsString(vazio ? "" : std::to_string(100 + i));
    servico->FieldByName("Valor")->SetAsString(vazio ? "" : std::to_string(i) + ".50");
    servico->FieldByName("Emissao")->SetAsString(vazio ? "" : "2026-12-" + std::to_string(10 + i));
    servico->FieldByName("Handle")->SetAsInteger(0);  // not stored yet
    servico->Post();
  }

  std::string error;
  pg.Query("CREATE TABLE \"Nota\" (HANDLE serial PRIMARY KEY);\n"
           "CREATE TABLE \"Servico\" (HANDLE serial PRIMARY KEY, Handle_Nota integer, Descricao text, Data text, "
           "Qtd integer, Numero integer, Valor numeric(15,2), Emissao date);\n"
           "CREATE FUNCTION Servico(integer) RETURNS SETOF \"Servico\" AS 'SELECT * FROM \"Servico\" WHERE HANDLE > $1' "
           "LANGUAGE sql;\n",
           error);
  ASSERT_EQ(error, "");
  TkvoSQLFactory factory;
  std::string inserts;
  for (servico->First(); !servico->Eof(); servico->Next()) inserts += factory.GetSaveQuery(servico);
  ASSERT_THAT(inserts, ::testing::StartsWith("INSERT INTO \"Servico\""));
  pg.Query(inserts, error);
  ASSERT_EQ(error, "") << inserts;

  // The database numbered the rows 1, 2, ...: give the tree those handles,
  // change the second record and store it with an update; delete the last.
  int handle = 0;
  for (servico->First(); !servico->Eof(); servico->Next()) {
    servico->Edit();
    servico->FieldByName("Handle")->SetAsInteger(++handle);
    if (handle == 2) servico->FieldByName("Descricao")->SetAsString("D'Artagnan \\o/");
    servico->Post();
  }
  servico->SetRecNo(2);
  const std::string update = factory.GetSaveQuery(servico);
  ASSERT_THAT(update, ::testing::StartsWith("UPDATE \"Servico\""));
  servico->Last();
  const std::string remove = factory.GetDeleteQuery(servico, "Nota");
  ASSERT_EQ(remove, "DELETE FROM \"Servico\" WHERE HANDLE = 10;\r\n");
  pg.Query(update + remove, error);
  ASSERT_EQ(error, "");
  servico->Delete();

  TkvoConvertSQLOptions options;
  options.SetOrder("HANDLE");
  factory.SetOptions(&options);
  factory.GetLoadQueries(t.get());
  EXPECT_EQ(factory.MainQuery(),
            "SELECT \"Servico\".Descricao,\"Servico\".Data,\"Servico\".Qtd,\"Servico\".Numero,\"Servico\".Valor,"
            "\"Servico\".Emissao FROM \"Servico\"  ORDER BY HANDLE");
  const auto rows = pg.Query(factory.MainQuery() + ";\n", error);
  ASSERT_EQ(error, "");
  ASSERT_EQ(rows.size(), values.size()) << "header and nine rows";

  db::TClientDataSet source;
  source.SetName("Servico");
  for (const std::string& column : rows[0]) source.FieldDefs().Add(column, db::ftString, 200);
  source.CreateDataSet();
  for (size_t r = 1; r < rows.size(); ++r) {
    source.Append();
    for (size_t c = 0; c < rows[r].size(); ++c)
      if (rows[r][c] != kNull) source.Fields().Fields(static_cast<int>(c))->SetAsString(rows[r][c]);
    source.Post();
  }
  TkvoXSDDataset loaded(nullptr, FDir + "/Mapping.txt", "XML", true);
  loaded.SetFileType(ftDatabase);
  loaded.GetConverter()->LoadFromDataset(&source);
  EXPECT_EQ(Servicos(loaded), Servicos(*t));
  EXPECT_THAT(Servicos(loaded)[1], ::testing::HasSubstr("Descricao=D'Artagnan \\o/;"));
  EXPECT_THAT(Servicos(loaded)[1], ::testing::HasSubstr("Numero=<null>;Valor=<null>;Emissao=<null>;"));
  EXPECT_THAT(Servicos(loaded)[2], ::testing::HasSubstr("Numero=102;Valor=2.50;Emissao=2026-12-12;"));

  // The function form without a select list of its own selects the same
  // columns from the function's rows.
  options.SetIsFunction(true);
  options.SetFilter("7");
  factory.GetLoadQueries(t.get());
  const auto fromFunction = pg.Query(factory.MainQuery() + ";\n", error);
  ASSERT_EQ(error, "") << factory.MainQuery();
  ASSERT_EQ(fromFunction.size(), 3u) << "header and the rows 8 and 9";
  EXPECT_EQ(fromFunction[0], rows[0]);
  EXPECT_EQ(fromFunction[1], rows[8]);
}

}  // namespace
}  // namespace kvo::test
