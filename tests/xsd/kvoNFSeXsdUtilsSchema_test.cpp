/*
 * Checks what a schema object answers once SetXml has loaded a text: its ordered namespace table,
 * target namespace, element form and the lookups between prefix and namespace. The hand-written
 * texts come with literal expectations. The schemas on disk are checked against values worked out
 * without the loader, by regular expressions over the file text and over a notice that describes
 * the files. TableOf turns the dataset behind the table into ordered pairs, so both kinds of test
 * compare row order as well as content. The schema list is covered too, mainly for taking over the
 * objects added to it.
 */
#include "xsd/kvoNFSeXsdUtilsSchema.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "platform/db/DB.h"
#include "support/kvoNFSeException.h"
#include "xsd/kvoDataSet2.h"

using kvo::fdtQualified;
using kvo::fdtUnqualified;
using kvo::TkvoXmlSchema;
using Rows = std::vector<std::pair<std::string, std::string>>;

namespace {

const std::string kXs = "http://www.w3.org/2001/XMLSchema";

// Moves the table's own cursor from the first row to the end, so the schema's dataset is left at
// Eof afterwards. The pairs keep row order, which lets the comparisons catch a row in the wrong
// place and not just a missing one.
Rows TableOf(const TkvoXmlSchema& aSchema) {
  Rows rows;
  kvo::TkvoDataSet& t = aSchema.SchemaNamespaces();
  for (t.First(); !t.Eof(); t.Next())
    rows.emplace_back(t.FieldByName("NsPrefix")->AsString(), t.FieldByName("Namespace")->AsString());
  return rows;
}

// The xs declaration is written before aRootAttributes, so xmlns:xs comes ahead of whatever a
// caller declares in the expected tables. An empty argument gives a schema with neither a target
// nor a default namespace.
std::string Schema(const std::string& aRootAttributes) {
  return "<xs:schema xmlns:xs=\"" + kXs + "\" " + aRootAttributes + "><xs:element name=\"e\" type=\"xs:string\"/></xs:schema>";
}

}  // namespace

// The form is compared by exact spelling: "Qualified" with a capital counts as unqualified, as
// does a missing attribute. The cut names follow from the field sizes: "xmlns:" plus 14 letters
// fills 20 characters, and "urn:" plus 251 letters fills 255, so the fifteenth letter and the rest
// of the 300 are lost.
TEST(TkvoXmlSchema, NamespaceTableAndQuestionsPerRootDeclarations) {
  struct Case {
    std::string Text;
    Rows Table;
    std::string Target;
    kvo::TkvoXSDFormDefaultType Form;
  } cases[] = {
      // Prefixed target namespace, no default: the target namespace comes first as xmlns.
      {Schema("xmlns:tns=\"urn:t\" targetNamespace=\"urn:t\" elementFormDefault=\"qualified\""),
       {{"xmlns", "urn:t"}, {"xmlns:xs", kXs}, {"xmlns:tns", "urn:t"}}, "urn:t", fdtQualified},
      // Neither target nor default namespace.
      {Schema(""), {{"xmlns", ""}, {"xmlns:xs", kXs}}, "", fdtUnqualified},
      // A declared default namespace is not doubled, and keeps its place.
      {"<schema xmlns=\"" + kXs + "\" xmlns:ds=\"urn:ds\" targetNamespace=\"urn:ds\" elementFormDefault=\"unqualified\"/>",
       {{"xmlns", kXs}, {"xmlns:ds", "urn:ds"}}, "urn:ds", fdtUnqualified},
      {"<xsd:schema xmlns:xsd=\"" + kXs + "\" xmlns:a=\"urn:a\" xmlns=\"urn:a\" targetNamespace=\"urn:a\" elementFormDefault=\"Qualified\"/>",
       {{"xmlns:xsd", kXs}, {"xmlns:a", "urn:a"}, {"xmlns", "urn:a"}}, "urn:a", fdtUnqualified},
      // Declaration names and namespaces longer than their fields are cut.
      {Schema("xmlns:abcdefghijklmno=\"urn:" + std::string(300, 'n') + "\""),
       {{"xmlns", ""}, {"xmlns:xs", kXs}, {"xmlns:abcdefghijklmn", "urn:" + std::string(251, 'n')}}, "", fdtUnqualified},
      // An undeclared default namespace is none: the target namespace stands in.
      {Schema("xmlns=\"\" targetNamespace=\"urn:t\""), {{"xmlns", "urn:t"}, {"xmlns:xs", kXs}}, "urn:t", fdtUnqualified},
      // The target namespace and the form are the first written anywhere; the
      // table's stand-in comes from the schema element only.
      {"<xs:schema xmlns:xs=\"" + kXs + "\"><xs:annotation><xs:appinfo><x targetNamespace=\"urn:deep\" "
       "elementFormDefault=\"qualified\"/><y targetNamespace=\"urn:later\"/></xs:appinfo></xs:annotation></xs:schema>",
       {{"xmlns", ""}, {"xmlns:xs", kXs}}, "urn:deep", fdtQualified},
  };
  // A new schema object per case keeps an earlier text from leaving rows or answers behind. The
  // text is printed on failure because the cases carry no names.
  for (const Case& c : cases) {
    TkvoXmlSchema schema;
    schema.SetXml(c.Text);
    EXPECT_EQ(TableOf(schema), c.Table) << c.Text;
    EXPECT_EQ(schema.TargetNamespace(), c.Target) << c.Text;
    EXPECT_EQ(schema.ElementFormDefault(), c.Form) << c.Text;
    // The selection prefix xsd works whatever prefix the file uses.
    EXPECT_FALSE(schema.Document().SelectSingleNode("/xsd:schema").IsNull()) << c.Text;
  }
  // A document that is no schema declares nothing to the table.
  TkvoXmlSchema other;
  other.SetXml("<other xmlns=\"urn:o\" xmlns:a=\"urn:a\" targetNamespace=\"urn:x\"/>");
  EXPECT_EQ(TableOf(other), (Rows{{"xmlns", ""}}));
  // The target namespace is taken from whichever element writes the attribute first, so it is
  // answered even here, where the table ignores it.
  EXPECT_EQ(other.TargetNamespace(), "urn:x");
}

TEST(TkvoXmlSchema, PrefixAndNamespaceLookups) {
  TkvoXmlSchema schema;
  schema.SetXml(Schema("xmlns:tns=\"urn:t\" targetNamespace=\"urn:t\""));
  EXPECT_EQ(schema.NamespaceByPrefix(""), "urn:t");
  EXPECT_EQ(schema.NamespaceByPrefix("tns"), "urn:t");
  EXPECT_EQ(schema.NamespaceByPrefix("xs"), kXs);
  // Two rows hold urn:t, xmlns and xmlns:tns, and the search stops at the earlier one.
  EXPECT_EQ(schema.PrefixOfNamespace("urn:t"), "xmlns");  // the first row
  EXPECT_EQ(schema.PrefixOfNamespace(kXs), "xmlns:xs");
  // Both lookups are case-sensitive. They are also not symmetrical: a prefix is asked for without
  // "xmlns:", while PrefixOfNamespace answers with it, so "xmlns:tns" cannot be passed back in.
  // The empty namespace is a miss here because no row of this table is empty.
  struct Miss {
    std::function<void()> Call;
    const char* Message;
  } misses[] = {
      {[&] { schema.NamespaceByPrefix("TNS"); }, "Não foi encontrado namespace com o prefixo \"TNS\""},
      {[&] { schema.NamespaceByPrefix("xmlns:tns"); }, "Não foi encontrado namespace com o prefixo \"xmlns:tns\""},
      {[&] { schema.PrefixOfNamespace("URN:T"); }, "Não foi encontrado prefixo para o namespace \"URN:T\""},
      {[&] { schema.PrefixOfNamespace(""); }, "Não foi encontrado prefixo para o namespace \"\""},
  };
  // A call that does not throw is recorded with ADD_FAILURE, which lets the loop go on to the
  // remaining lookups.
  for (const Miss& m : misses) {
    try {
      m.Call();
      ADD_FAILURE() << m.Message;
    } catch (const kvo::EkvoXSDException& e) {
      EXPECT_EQ(e.Message(), m.Message);
      EXPECT_STREQ(e.ClassName(), "EkvoXSDException");
    }
  }
  // Without target and default namespace the empty namespace is found as xmlns.
  schema.SetXml(Schema(""));
  // An empty answer is a found row, not a miss: a prefix that is missing raises an exception
  // instead.
  EXPECT_EQ(schema.NamespaceByPrefix(""), "");
  EXPECT_EQ(schema.PrefixOfNamespace(""), "xmlns");
  EXPECT_THROW(schema.NamespaceByPrefix("tns"), kvo::EkvoXSDException);  // the table was rebuilt
  // A prefix cut by its field is stored but never found again.
  schema.SetXml(Schema("xmlns:abcdefghijklmno=\"urn:long\""));
  // The request has 15 letters and the stored name keeps 14 of them, so the two never compare
  // equal. Asking by namespace still works, since that value fits its field.
  EXPECT_THROW(schema.NamespaceByPrefix("abcdefghijklmno"), kvo::EkvoXSDException);
  EXPECT_EQ(schema.PrefixOfNamespace("urn:long"), "xmlns:abcdefghijklmn");
}

TEST(TkvoXmlSchema, MalformedTextRaisesTheLoadError) {
  TkvoXmlSchema schema;
  // The first load must succeed and set both answers, or the checks after the failed load would
  // pass on a fresh object as well.
  schema.SetXml(Schema("targetNamespace=\"urn:t\" elementFormDefault=\"qualified\""));
  // The handler for EkvoException stands first because it would not be reached for an error that
  // is also an rtl::Exception if the wider handler came before it.
  try {
    // The start tag is complete but the element is never closed, so the text is not well-formed
    // XML.
    schema.SetXml("<xs:schema xmlns:xs=\"" + kXs + "\">");
    FAIL();
  } catch (const kvo::EkvoException&) {
    FAIL() << "must not be one of the system's own errors";
  } catch (const rtl::Exception& e) {
    // rfind with position 0 can match only at the start, so this tests the fixed beginning of the
    // message and leaves the rest open.
    EXPECT_EQ(e.Message().rfind("could not load xml ", 0), 0u) << e.Message();
  }
  // Nothing of the earlier schema survives the failed load: urn:t and qualified have fallen back
  // to the empty and unqualified answers.
  EXPECT_EQ(schema.TargetNamespace(), "");
  EXPECT_EQ(schema.ElementFormDefault(), fdtUnqualified);
}

TEST(TkvoXmlSchemaList, OwnsAndIndexesItsSchemas) {
  kvo::TkvoXmlSchemaList list;
  // Both objects are handed to the list by Add and are not deleted here. Once Clear has run, a and
  // b must not be used.
  auto* a = new TkvoXmlSchema();
  a->XmlSchemaName = "a.xsd";
  auto* b = new TkvoXmlSchema();
  b->XmlSchemaName = "b.xsd";
  EXPECT_EQ(list.Add(a), 0);
  EXPECT_EQ(list.Add(b), 1);
  EXPECT_EQ(list.Count(), 2);
  EXPECT_EQ(list.Items(1)->XmlSchemaName, "b.xsd");
  EXPECT_EQ(list[0], a);
  list.Clear();  // frees them (the sanitizer build checks there is no leak)
  EXPECT_EQ(list.Count(), 0);
  // A holder that was given no node reports a null one, so callers can test for it.
  kvo::TkvoXmlNode holder;
  EXPECT_TRUE(holder.Node.IsNull());
}

// ------------------------------------------------------------------ real data

namespace {

// Qualified is false for "unqualified" and for "absent" alike, matching the loader, which answers
// fdtUnqualified in both cases.
struct NoticeRow {
  std::string TargetNamespace;  // empty for none
  bool Qualified = false;
};

// The file table of the schemas' notice: folder/file -> target namespace and
// form; aMalformed gets the files the notice lists as not well-formed.
std::map<std::string, NoticeRow> ReadNotice(const std::filesystem::path& aNotice, std::vector<std::string>& aMalformed) {
  std::map<std::string, NoticeRow> rows;
  std::ifstream in(aNotice);
  std::string line, folder;
  const std::regex quoted("`([^`]+\\.xsd)`");
  const std::regex heading("^### ([A-Z]+)\\s*$");
  // Group 1 is the file, group 3 the namespace without its backticks and group 4 the form. A cell
  // with none leaves group 3 unmatched, which converts to an empty string: "| `a.xsd` | none |
  // absent |" gives an empty namespace and false.
  const std::regex row("^\\| `([^`]+\\.xsd)` \\| (`([^`]*)`|none) \\| (qualified|unqualified|absent) \\|.*");
  std::smatch m;
  while (std::getline(in, line)) {
    // These names are later compared whole with a path relative to the schema folder, so the
    // notice has to write them as folder/file.
    if (line.rfind("- Files that are not well-formed XML:", 0) == 0)
      for (std::sregex_iterator it(line.begin(), line.end(), quoted), end; it != end; ++it) aMalformed.push_back((*it)[1]);
    // A heading sets the folder for the rows below it, and table rows before the first heading are
    // passed over. The folder is part of the key because two folders may hold files of the same
    // name.
    if (std::regex_match(line, m, heading)) folder = m[1];
    else if (!folder.empty() && std::regex_match(line, m, row))
      rows[folder + "/" + std::string(m[1])] = NoticeRow{m[3], m[4] == "qualified"};
  }
  return rows;
}

std::string ReadAll(const std::filesystem::path& aPath) {
  // Binary mode hands the loader the bytes as stored, without line-end translation. A file that
  // cannot be opened yields an empty string.
  std::ifstream in(aPath, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// The namespace declarations written in the root's start tag, in order.
Rows RootDeclarations(const std::string& aText) {
  size_t pos = 0;
  // Steps over the XML declaration and other "<?" or "<!" markup to reach the root's start tag.
  // Moving one character on makes the next search find the following bracket.
  while ((pos = aText.find('<', pos)) != std::string::npos) {
    if (aText.compare(pos, 2, "<?") == 0 || aText.compare(pos, 2, "<!") == 0) {
      ++pos;
      continue;
    }
    break;
  }
  const std::string tag = aText.substr(pos, aText.find('>', pos) - pos);
  Rows decls;
  // Group 1 keeps the colon, and is empty for the default namespace. Group 3 or group 4 holds the
  // value, depending on the quotes: xmlns:a='urn:a' gives the pair "xmlns:a" and "urn:a" through
  // group 4.
  const std::regex decl("xmlns(:[A-Za-z_][-A-Za-z0-9_.]*)?\\s*=\\s*(\"([^\"]*)\"|'([^']*)')");
  for (std::sregex_iterator it(tag.begin(), tag.end(), decl), end; it != end; ++it)
    decls.emplace_back("xmlns" + (*it)[1].str(), (*it)[3].matched ? (*it)[3].str() : (*it)[4].str());
  return decls;
}

// The target namespace and element form a schema's root tag writes, for files the notice
// does not describe.
NoticeRow RootRow(const std::string& aText) {
  std::smatch m;
  // The text must contain a schema start tag, since the match position is used unchecked.
  // Requiring white space or a closing bracket after the name rules out longer names that begin
  // with schema.
  std::regex_search(aText, m, std::regex("<([A-Za-z_][-A-Za-z0-9_.]*:)?schema[\\s>]"));
  const size_t start = static_cast<size_t>(m.position(0));
  const std::string tag = aText.substr(start, aText.find('>', start) - start);
  NoticeRow row;
  // Reusing m is possible because start was already copied out of the first match. Without the
  // attribute the namespace stays empty.
  if (std::regex_search(tag, m, std::regex("targetNamespace\\s*=\\s*[\"']([^\"']*)[\"']")))
    row.TargetNamespace = m[1];
  row.Qualified = std::regex_search(tag, std::regex("elementFormDefault\\s*=\\s*[\"']qualified[\"']"));
  return row;
}

}  // namespace

TEST(TkvoXmlSchemaRealData, EveryProviderSchemaLoadsWithItsDeclaredNamespaces) {
  const std::filesystem::path root = std::filesystem::path(VARNELX_SHARED_DIR) / "schemas";
  if (!std::filesystem::is_directory(root)) GTEST_SKIP() << "no schemas at " << root;
  std::vector<std::string> malformed;
  const std::map<std::string, NoticeRow> notice = ReadNotice(root / "NOTICE.md", malformed);
  int checked = 0, described = 0;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
    if (!entry.is_regular_file() || entry.path().extension() != ".xsd") continue;
    // generic_string writes forward slashes on every platform, as the keys built from the notice
    // do.
    const std::string rel = std::filesystem::relative(entry.path(), root).generic_string();
    const std::string text = ReadAll(entry.path());
    TkvoXmlSchema schema;
    // Malformed files are counted here but leave the loop before described is raised, so that
    // second count covers loaded files only.
    ++checked;
    if (std::find(malformed.begin(), malformed.end(), rel) != malformed.end()) {
      try {
        schema.SetXml(text);
        ADD_FAILURE() << rel << " loads although the notice calls it malformed";
      } catch (const rtl::Exception& e) {
        EXPECT_EQ(e.Message().rfind("could not load xml ", 0), 0u) << rel;
      }
      continue;
    }
    // A failed load ends the whole test, since the comparisons below would say nothing about a
    // schema that did not load.
    ASSERT_NO_THROW(schema.SetXml(text)) << rel;
    Rows expected = RootDeclarations(text);
    // Folders added after the notice was written are checked against their own root tag.
    auto notes = notice.find(rel);
    const NoticeRow row = notes != notice.end() ? notes->second : RootRow(text);
    if (notes != notice.end()) ++described;
    std::string defaultNs = row.TargetNamespace;
    bool hasDefault = false;
    for (const auto& d : expected)
      if (d.first == "xmlns" && !hasDefault) {
        hasDefault = true;
        defaultNs = d.second;
      }
    if (!hasDefault) expected.insert(expected.begin(), {"xmlns", row.TargetNamespace});
    EXPECT_EQ(TableOf(schema), expected) << rel;
    EXPECT_EQ(schema.TargetNamespace(), row.TargetNamespace) << rel;
    EXPECT_EQ(schema.ElementFormDefault(), row.Qualified ? fdtQualified : fdtUnqualified) << rel;
    EXPECT_EQ(schema.NamespaceByPrefix(""), defaultNs) << rel;
  }
  // A file on disk raises described at most once, so equality means that every row of the notice
  // was met by a file that loaded.
  EXPECT_EQ(described, static_cast<int>(notice.size())) << "files described by the notice are missing";
  EXPECT_GE(checked, described);
}
