// kvoNFSeXsdCustomDataset, SQL half: statement factory and database reader.
#include "engines/kvoNFSeXsdCustomDatasetSql.h"

#include <vector>

#include "platform/db/DB.h"
#include "platform/rtl/SysUtils.h"
#include "support/kvoNFSeException.h"
#include "xsd/kvoNFSeXsdCustomDataset.h"

namespace kvo {

namespace {

// A table name in double quotes (inner double quotes doubled).
std::string Table(const std::string& aName) { return "\"" + rtl::StringReplace(aName, "\"", "\"\"", {rtl::rfReplaceAll}) + "\""; }

std::string Join(const std::vector<std::string>& aItems, const std::string& aSeparator) {
  std::string r;
  for (size_t i = 0; i < aItems.size(); ++i) {
    if (i > 0) r += aSeparator;
    r += aItems[i];
  }
  return r;
}

// Decides which fields become columns. A link field is never one; a handle field is one only when
// it is linked to an associative dataset, so a handle field without a link is left out too.
bool IsSkipped(db::TField* aField) {
  if (dynamic_cast<TKvoFieldLink*>(aField)) return true;
  if (auto* h = dynamic_cast<TKvoHandleField*>(aField)) return !(h->DataSetLink() && h->DataSetLink()->Associativo());
  return false;
}

// Item 0 of the list is passed over and item 1 is the main dataset, so a list with fewer than two
// items is refused, as is a null tree.
TKvoXSDClientDataSet* MainDataset(TkvoCustomXsdDataset* aTree) {
  if (!aTree || aTree->DataSetList().Count() < 2)
    throw EkvoXSDException("Não foi encontrado o dataset para geração de SQL");
  return aTree->DataSetList().Items(1);
}

// An empty result tells GetLoadQueries to select everything. It is given for an associative
// dataset and for one whose link field to the principal dataset is bidirectional. Otherwise each
// column is prefixed with its quoted table: fields Numero and Serie of Rps give
// "Rps".Numero,"Rps".Serie.
std::string SelectList(TKvoXSDClientDataSet* aDataset, TkvoCustomXsdDataset* aTree) {
  if (aDataset->Associativo()) return std::string();
  if (aTree->DsPrincipal()) {
    auto* link = dynamic_cast<TKvoFieldLink*>(aDataset->FindField(aTree->DsPrincipal()->Name()));
    if (link && link->Bidirecional()) return std::string();
  }
  std::vector<std::string> items;
  for (db::TField* f : aDataset->Fields())
    if (!IsSkipped(f)) items.push_back(Table(aDataset->Name()) + "." + f->FieldName());
  return Join(items, ",");
}

// The lines of Fields joined by commas (each line trimmed, commas at its ends
// dropped, empty lines left out), so that a list written one column a line
// still gives a valid select list.
std::string FieldsText(const rtl::TStringList& aFields) {
  // The lines " Numero, ", "" and ",Serie" give Numero,Serie. Commas inside a line stay, so one
  // line may hold several columns.
  std::vector<std::string> items;
  for (int i = 0; i < aFields.Count(); ++i) {
    std::string s = rtl::Trim(aFields.Strings(i));
    while (!s.empty() && s.back() == ',') s = rtl::Trim(s.substr(0, s.size() - 1));
    while (!s.empty() && s.front() == ',') s = rtl::Trim(s.substr(1));
    if (!s.empty()) items.push_back(s);
  }
  return Join(items, ",");
}

// Columns[i] belongs to Values[i]; whoever removes an entry from one list must remove the same
// position from the other.
struct TInsertLists {
  std::vector<std::string> Columns;
  std::vector<std::string> Values;
};

TInsertLists InsertLists(TKvoXSDClientDataSet* aDataset) {
  TInsertLists r;
  for (db::TField* f : aDataset->Fields()) {
    if (IsSkipped(f)) continue;
    // Each "handle" in the name is brought to upper case, so handle_Rps becomes HANDLE_Rps and the
    // placeholder made from it below has the same form as the one in GetDeleteQuery.
    const std::string column = rtl::StringReplace(f->FieldName(), "Handle", "HANDLE", {rtl::rfReplaceAll, rtl::rfIgnoreCase});
    std::string value;
    // The exact name is tested first because the next test would match it too. DEFAULT leaves the
    // key to the database, while the other handle columns of an associative dataset become named
    // parameters that must be bound before the statement runs.
    if (rtl::SameText(column, "HANDLE")) value = "DEFAULT";
    else if (rtl::ContainsText(column, "HANDLE") && aDataset->Associativo()) value = ":" + column;
    else value = TkvoSQLFactory::ValueLiteral(f);
    r.Columns.push_back(column);
    r.Values.push_back(value);
  }
  return r;
}

}  // namespace

// --- options

TkvoConvertSQLOptions::TkvoConvertSQLOptions()
    : FFields(std::make_unique<rtl::TStringList>()), FRelationships(std::make_unique<rtl::TStringList>()) {
  // With strict delimiting only the delimiter splits a delimited text, so an entry with blanks,
  // such as Valor AS Total, stays whole.
  FFields->SetStrictDelimiter(true);
  FRelationships->SetStrictDelimiter(true);
}

TkvoConvertSQLOptions::~TkvoConvertSQLOptions() = default;

// --- factory

TkvoSQLFactory::TkvoSQLFactory() : FSubQueries(std::make_unique<rtl::TStringList>()) {
  FSubQueries->SetStrictDelimiter(true);
}

TkvoSQLFactory::~TkvoSQLFactory() = default;

TkvoConvertSQLOptions& TkvoSQLFactory::Options() const {
  if (!FOptions) throw EkvoXSDException("Opções de conversão de SQL estão vazias");
  return *FOptions;
}

// Whether an XSD type name (prefixed or not) is one of the built-in types
// whose values are numbers, truth values, dates, times or durations: an
// empty text is no value of theirs, and a typed column refuses ''.
bool IsNonTextXsdType(const std::string& aType) {
  static const char* const kTypes[] = {
      "integer", "positiveInteger", "negativeInteger", "nonNegativeInteger", "nonPositiveInteger",
      "long", "unsignedLong", "int", "unsignedInt", "short", "unsignedShort", "byte", "unsignedByte",
      "decimal", "float", "double", "boolean", "duration", "dateTime", "date", "time",
      "gYear", "gYearMonth", "gMonth", "gMonthDay", "gDay"};
  // These two are found anywhere in the name, while the table below needs the whole local name to
  // match, including case: xs:date is cut to date and found.
  if (aType.find(":dateTime") != std::string::npos || aType.find(":integer") != std::string::npos) return true;
  const size_t colon = aType.find(':');
  const std::string local = colon == std::string::npos ? aType : aType.substr(colon + 1);
  for (const char* t : kTypes)
    if (local == t) return true;
  return false;
}

// Text of blanks alone also counts as empty for the non-text types. Fields that are not
// IkvoXSDField have no XSD type to ask for, so their empty text becomes '' and not NULL.
std::string TkvoSQLFactory::ValueLiteral(db::TField* aField) {
  const std::string text = aField->Text();
  if (auto* x = dynamic_cast<IkvoXSDField*>(aField)) {
    if (IsNonTextXsdType(x->GetXsdType()) && rtl::Trim(text).empty()) return "NULL";
  }
  const std::string quoted = "'" + rtl::StringReplace(text, "'", "''", {rtl::rfReplaceAll}) + "'";
  // Quotes must be doubled before this step, because it adds quotes of its own that have to stay
  // single. For O'Neil\x the first step gives 'O''Neil\x' and this one 'O''Neil'||E'\\x'.
  return rtl::StringReplace(quoted, "\\", "'||E'\\\\", {rtl::rfReplaceAll});
}

void TkvoSQLFactory::GetLoadQueries(TkvoCustomXsdDataset* aXsdDS) {
  // Both results are emptied before the options and the tree are checked, so a call that throws
  // leaves no statements from an earlier one.
  FMainQuery.clear();
  FSubQueries->Clear();
  TkvoConvertSQLOptions& options = Options();
  TKvoXSDClientDataSet* main = MainDataset(aXsdDS);
  std::string select = FieldsText(options.Fields());
  if (select.empty()) select = SelectList(main, aXsdDS);
  std::string where;
  // For a function the filter goes between the parentheses as arguments and gets no WHERE.
  if (options.IsFunction()) where = options.Filter();
  else if (!options.Filter().empty()) where = "WHERE " + options.Filter();
  // Start counts only together with a positive limit: Limit 20 and Start 40 give OFFSET 40 LIMIT
  // 20, but Limit 0 drops both.
  const std::string paging =
      options.Limit() > 0 ? rtl::Format("OFFSET %d LIMIT %d", {options.Start(), options.Limit()}) : std::string();
  const std::string order = options.Order().empty() ? std::string() : "ORDER BY " + options.Order();
  std::string query;
  if (options.IsFunction()) {
    // Without a select list the function's rows are selected whole.
    // A select list built from the dataset names its columns by table: the
    // function's rows are then selected under the dataset's name.
    if (select.empty()) query = rtl::Format("SELECT * FROM %s(%s) %s %s", {main->Name(), where, order, paging});
    else if (FieldsText(options.Fields()).empty())
      query = rtl::Format("SELECT %s FROM %s(%s) AS %s %s %s", {select, main->Name(), where, Table(main->Name()), order, paging});
    else query = rtl::Format("SELECT %s(%s) as %s %s %s", {main->Name(), where, select, order, paging});
  } else {
    // Without a select list every column is selected.
    if (select.empty()) select = "*";
    query = rtl::Format("SELECT %s FROM %s %s %s %s", {select, Table(main->Name()), where, order, paging});
    const rtl::TStringList& relationships = options.Relationships();
    for (int i = 0; i < relationships.Count(); ++i) {
      const std::string& line = relationships.Strings(i);
      // Only the first "=" separates, so Servico=Handle,Valor gives the name Servico and the list
      // Handle,Valor. A line without "=" selects all columns.
      const size_t eq = line.find('=');
      const std::string name = eq == std::string::npos ? line : line.substr(0, eq);
      const std::string fields = eq == std::string::npos ? std::string("*") : line.substr(eq + 1);
      TKvoXSDClientDataSet* d = aXsdDS->GetDataSetByName(name);
      // A name the tree does not know gives no subquery and no error.
      if (!d) continue;
      if (!d->AssociationName().empty() && !d->Associativo()) {
        // A dataset on one side of a many-to-many relation: its records
        // whose handles the associative table pairs with the master's, the
        // master being the other side of the relation.
        TKvoXSDClientDataSet* a = aXsdDS->GetDataSetByName(d->AssociationName());
        if (!a) continue;
        const std::string own = "Handle_" + d->Name();
        std::string other;
        // The other side is taken from the first handle field of the associative dataset that is
        // neither its own key nor the handle of d. For d named Rps and the fields Handle,
        // Handle_Rps and Handle_Lote, that is Handle_Lote.
        for (db::TField* f : a->Fields()) {
          if (!dynamic_cast<TKvoHandleField*>(f) || rtl::SameText(f->FieldName(), "Handle") ||
              rtl::SameText(f->FieldName(), own))
            continue;
          // Drops the 7 characters of "Handle_", so Handle_Lote gives Lote; the statement below
          // puts handle_ in front again.
          other = f->FieldName().substr(7);
          break;
        }
        if (other.empty()) continue;
        // The statement holds "=" itself, so a reader of these lines must split them at the first
        // "=" only.
        FSubQueries->Add(d->Name() + "=" +
                         rtl::Format("SELECT * FROM %s WHERE handle IN (SELECT handle_%s FROM %s WHERE handle_%s = "
                                     ":MASTER_HANDLE)",
                                     {Table(d->Name()), d->Name(), Table(a->AssociationName()), other}));
      } else if (!d->MasterName().empty()) {
        // Ordinary details and the associative table itself: the rows of
        // the master's current record, by the link column.
        FSubQueries->Add(d->Name() + "=" +
                         rtl::Format("SELECT %s FROM %s WHERE %s = :MASTER_HANDLE",
                                     {fields, Table(d->Name()), d->IndexFieldNames()}));
      }
    }
  }
  // Unused parts leave blanks in the format; those at the ends are removed here, those in the
  // middle do no harm in SQL.
  FMainQuery = rtl::Trim(query);
}

// Picks one of three statements: an insert guarded against duplicates for an associative dataset,
// an update when the record has a handle, and otherwise a plain insert. Both inserts return the
// new HANDLE.
std::string TkvoSQLFactory::GetSaveQuery(TKvoXSDClientDataSet* aDataset) const {
  TInsertLists lists = InsertLists(aDataset);
  const std::string table = Table(aDataset->Name());
  if (aDataset->Associativo()) {
    // The key leaves both lists because its value is DEFAULT, which PostgreSQL accepts in VALUES
    // but neither in a select list nor in a comparison.
    for (size_t i = 0; i < lists.Columns.size(); ++i) {
      if (rtl::SameText(lists.Columns[i], "HANDLE")) {
        lists.Columns.erase(lists.Columns.begin() + static_cast<std::ptrdiff_t>(i));
        lists.Values.erase(lists.Values.begin() + static_cast<std::ptrdiff_t>(i));
        break;
      }
    }
    // The columns to insert also serve as the test for an existing row. With HANDLE_A and HANDLE_B
    // the condition is HANDLE_A=:HANDLE_A AND HANDLE_B=:HANDLE_B, so each parameter occurs twice
    // in the statement. When such a row exists, nothing is inserted and RETURNING gives no row.
    std::vector<std::string> conditions;
    for (size_t i = 0; i < lists.Columns.size(); ++i) conditions.push_back(lists.Columns[i] + "=" + lists.Values[i]);
    return rtl::Format("INSERT INTO %s (%s) SELECT %s WHERE NOT EXISTS (SELECT handle FROM %s WHERE %s) RETURNING HANDLE;",
                       {table, Join(lists.Columns, ","), Join(lists.Values, ","), table, Join(conditions, " AND ")}) +
           "\r\n";
  }
  db::TField* handle = aDataset->FieldByName("HANDLE");
  // A null or zero handle marks a record that has not been stored yet.
  if (!handle->IsNull() && handle->AsLargeInt() != 0) {
    std::vector<std::string> sets;
    for (db::TField* f : aDataset->Fields()) {
      if (IsSkipped(f) || rtl::SameText(f->FieldName(), "HANDLE")) continue;
      sets.push_back(f->FieldName() + "=" + ValueLiteral(f));
    }
    // A record without value columns still gives a valid (idle) update.
    if (sets.empty()) sets.push_back("HANDLE=HANDLE");
    return rtl::Format("UPDATE %s SET %s WHERE HANDLE = %d;", {table, Join(sets, ","), handle->AsLargeInt()}) + "\r\n";
  }
  // PostgreSQL refuses empty parentheses for columns and values, so a record without columns needs
  // this form.
  if (lists.Columns.empty()) return rtl::Format("INSERT INTO %s DEFAULT VALUES RETURNING HANDLE;", {table}) + "\r\n";
  return rtl::Format("INSERT INTO %s (%s) VALUES (%s) RETURNING HANDLE;",
                     {table, Join(lists.Columns, ","), Join(lists.Values, ",")}) +
         "\r\n";
}

// For an associative dataset the condition names only the main table's handle, as a parameter:
// aMainTable Rps gives HANDLE_Rps = :HANDLE_Rps, which covers every pair of that main record.
// Other datasets are deleted by their own handle, written as a number.
std::string TkvoSQLFactory::GetDeleteQuery(TKvoXSDClientDataSet* aDataset, const std::string& aMainTable) const {
  std::string condition;
  if (aDataset->Associativo()) {
    condition = rtl::Format("HANDLE_%s = :HANDLE_%s", {aMainTable, aMainTable});
  } else {
    db::TField* handle = aDataset->FieldByName("handle");
    if (!handle->IsNull() && handle->AsLargeInt() > 0) condition = rtl::Format("HANDLE = %d", {handle->AsLargeInt()});
  }
  // Without a usable handle no statement is made, so a DELETE never goes out with an empty
  // condition.
  if (condition.empty()) return std::string();
  return rtl::Format("DELETE FROM %s WHERE %s;", {Table(aDataset->Name()), condition}) + "\r\n";
}

// --- database reader

TkvoConvertDatasetToXSDDataSet::TkvoConvertDatasetToXSDDataSet(TkvoCustomXsdDataset* aCustomXsdDataset)
    : TkvoConvertFactory(aCustomXsdDataset), FSQLFactory(std::make_unique<TkvoSQLFactory>()) {}

TkvoConvertDatasetToXSDDataSet::~TkvoConvertDatasetToXSDDataSet() = default;

void TkvoConvertDatasetToXSDDataSet::PopulaDataSet() {
  throw EkvoXSDException("O leitor de banco de dados não lê conteúdo de arquivo: use LoadFromDataset.");
}

void TkvoConvertDatasetToXSDDataSet::LoadFromDataset(db::TDataSet* aDataset) {
  // Unlike the TX2 reader, this engine loads the mapping lists here and not in its constructor.
  LoadMappingLists();
  TkvoCustomXsdDataset* tree = GetCustomXsdDataSet();
  // A missing tree, source or dataset of the same name ends the call without an error.
  if (!tree || !aDataset) return;
  TKvoXSDClientDataSet* target = tree->GetDataSetByName(aDataset->Name());
  if (!target) return;
  // Reads the state anew at each call, since Append and Post change it within the loop.
  auto editing = [target] {
    const db::TDataSetState s = target->State();
    return s == db::dsEdit || s == db::dsInsert || s == db::dsSetKey;
  };
  for (aDataset->First(); !aDataset->Eof(); aDataset->Next()) {
    for (db::TField* f : aDataset->Fields()) {
      if (f->IsNull()) continue;
      db::TField* t = target->FindField(f->FieldName());
      if (!t) continue;
      // The record is opened only at the first non-null value that has a matching field, so a
      // source record with no such value adds no empty record.
      if (!editing()) target->Append();
      t->SetValue(f->Value());
    }
    if (editing()) target->Post();
  }
}

}  // namespace kvo
