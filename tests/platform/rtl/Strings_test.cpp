// TStrings / TStringList: texts, delimited texts, name=value lines, sorting.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/rtl/Classes.h"
#include "platform/rtl/Files.h"

namespace rtl {
namespace {

using Lines = std::vector<std::string>;

// Checks TStringList as a container that is also a text format: lines go in through Add, SetText
// or a delimited text and come out joined by the matching getter. Tables of cases pair the lines
// with the expected text, and round trips check that what one side writes the other reads back.
// LinesOf turns a list into a vector that gtest can compare whole, and Fill loads the lines of a
// case. Later tests cover sorting, change events, object ownership and files.
Lines LinesOf(const TStrings& s) {
  Lines r;
  for (int i = 0; i < s.Count(); ++i) r.push_back(s.Strings(i));
  return r;
}

// Clearing first lets one list serve several cases. The lines go through Add, so they keep the
// given order only in an unsorted list.
void Fill(TStrings& s, const Lines& lines) {
  s.Clear();
  for (const std::string& l : lines) s.Add(l);
}

TEST(TStringList, TextSplitsOnAnyLineBreakAndJoinsWithCrLf) {
  struct Case {
    const char* text;
    Lines lines;
    const char* joined;
  };
  // A break ends a line and does not start another, so "a\r\n" is one line and "a\n\n" is two. CR
  // LF in that order is one break, but "\n\r" is two, giving two empty lines.
  const Case cases[] = {
      {"a\r\nb\nc\rd", {"a", "b", "c", "d"}, "a\r\nb\r\nc\r\nd\r\n"},
      {"a\r\n", {"a"}, "a\r\n"},
      {"a\n\n", {"a", ""}, "a\r\n\r\n"},
      {"\n\r", {"", ""}, "\r\n\r\n"},
      {"\r\n", {""}, "\r\n"},
      {"", {}, ""},
      {"  x  \r\n\ty", {"  x  ", "\ty"}, "  x  \r\n\ty\r\n"},
  };
  TStringList list;
  for (const Case& c : cases) {
    list.SetText(c.text);
    EXPECT_EQ(LinesOf(list), c.lines) << c.text;
    EXPECT_EQ(list.Text(), c.joined) << c.text;
  }
  // A custom line break replaces the usual ones: the "\n" inside the last line is now plain data,
  // and Text() ends with "|".
  list.SetLineBreak("|");
  list.SetText("a|b||c\nd");
  EXPECT_EQ(LinesOf(list), (Lines{"a", "b", "", "c\nd"}));
  EXPECT_EQ(list.Text(), "a|b||c\nd|");
}

TEST(TStringList, CommaTextQuotesAndSplits) {
  struct Case {
    Lines lines;
    const char* text;
  };
  // A single empty line is written as a pair of quotes, because an empty text already stands for
  // an empty list. Among other lines an empty one needs no quotes, as the trailing comma shows it.
  const Case written[] = {
      {{"a", "b c", "d\"e", ""}, "a,\"b c\",\"d\"\"e\","},
      {{""}, "\"\""},
      {{}, ""},
      {{"a,b", "x"}, "\"a,b\",x"},
      {{"a\xC3\xA7\xC3\xA3o", "tab\there"}, "a\xC3\xA7\xC3\xA3o,\"tab\there\""},
  };
  TStringList list;
  for (const Case& c : written) {
    Fill(list, c.lines);
    EXPECT_EQ(list.CommaText(), c.text);
  }
  // Blanks separate items as commas do, but blanks around a comma add nothing. A comma at the end
  // does add an empty item. Text straight after a closing quote begins a new item, so "a"b gives a
  // and b.
  const Case read[] = {
      {{"a", "b", "c", "d e"}, "a,b c,\"d e\""},
      {{"a", "b"}, "  a , b  "},
      {{"a", "", "b"}, "a,,b"},
      {{"a", ""}, "a,"},
      {{"", ""}, ","},
      {{"a\"b", "c"}, "\"a\"\"b\",c"},
      {{"a", "b", "c"}, "\"a\"b,c"},
      {{"abc"}, "\"abc"},  // an unclosed quote keeps the rest of the text
      {{""}, "\"\""},
      {{}, ""},
      {{}, "   "},
  };
  for (const Case& c : read) {
    list.SetCommaText(c.text);
    EXPECT_EQ(LinesOf(list), c.lines) << c.text;
  }
  // an embedded NUL separates like a blank (so a blank after the last
  // delimiter adds no item) and is quoted when written
  list.SetCommaText(std::string("a\0b,\0", 5));
  EXPECT_EQ(LinesOf(list), (Lines{"a", "b"}));
  // With the blank after it, the final comma adds no item, unlike "a," in the table above.
  list.SetCommaText("a, ");
  EXPECT_EQ(LinesOf(list), (Lines{"a"}));
  // The length is passed because the literal would otherwise end at the NUL; the quoted result has
  // 5 bytes, quotes included.
  Fill(list, {std::string("x\0y", 3)});
  EXPECT_EQ(list.CommaText(), std::string("\"x\0y\"", 5));
}

TEST(TStringList, DelimitedTextWithStrictDelimiter) {
  TStringList list;
  list.SetDelimiter(';');
  list.SetQuoteChar('\'');
  // In strict mode the delimiter alone separates items, so blanks at the edges and inside are kept
  // as data.
  list.SetStrictDelimiter(true);
  list.SetDelimitedText(" a ; b;");
  EXPECT_EQ(LinesOf(list), (Lines{" a ", " b", ""}));
  list.SetDelimitedText("'x;y';z w");
  EXPECT_EQ(LinesOf(list), (Lines{"x;y", "z w"}));
  Fill(list, {"a b", "c;d", "e'f", ""});
  // Strict output quotes lines holding the delimiter or the quote character and doubles the
  // latter. "a b" needs quotes only once strict mode is off, because a blank would then split it.
  EXPECT_EQ(list.DelimitedText(), "a b;'c;d';'e''f';");
  list.SetStrictDelimiter(false);
  EXPECT_EQ(list.DelimitedText(), "'a b';'c;d';'e''f';");
  // CommaText leaves the list's own delimiter settings alone
  EXPECT_EQ(list.CommaText(), "\"a b\",c;d,e'f,");
  EXPECT_EQ(list.Delimiter(), ';');
  EXPECT_EQ(list.QuoteChar(), '\'');
}

TEST(TStringList, DelimitedTextRoundTrips) {
  const Lines samples[] = {
      {"simples", "com espa\xC3\xA7o", "v\xC3\xADrgula,aqui", "aspas \"duplas\"", ""},
      {"", "", "x"},
      {" lead", "trail ", "\ttab", "a;b"},
  };
  for (bool strict : {false, true}) {
    for (char delim : {',', ';', '|'}) {
      TStringList a, b;
      a.SetStrictDelimiter(strict);
      a.SetDelimiter(delim);
      // a is still empty here, so Assign serves to copy the settings; Fill later changes the lines
      // of a and leaves those settings alone.
      b.Assign(a);
      for (const Lines& lines : samples) {
        Fill(a, lines);
        b.SetDelimitedText(a.DelimitedText());
        EXPECT_EQ(LinesOf(b), lines) << "strict " << strict << " delim " << delim << ": " << a.DelimitedText();
      }
    }
  }
}

TEST(TStringList, NamesAndValues) {
  TStringList list;
  Fill(list, {"Cidade=Curitiba", "Metodo=", "Sem separador", "X==y", "\xC3\x89poca=1"});
  EXPECT_EQ(list.Values("cidade"), "Curitiba");
  EXPECT_EQ(list.Values("Metodo"), "");
  EXPECT_EQ(list.IndexOfName("METODO"), 1);
  // A line without a separator has no name, so even its full text does not find it.
  EXPECT_EQ(list.IndexOfName("Sem separador"), -1);
  EXPECT_EQ(list.IndexOfName("\xC3\xA9POCA"), 4);  // accented letters ignore case too
  EXPECT_EQ(list.Names(0), "Cidade");
  EXPECT_EQ(list.Names(2), "");
  // The split is at the first "=", so the second one belongs to the value.
  EXPECT_EQ(list.Values("X"), "=y");
  EXPECT_EQ(list.ValueFromIndex(3), "=y");
  EXPECT_EQ(list.ValueFromIndex(2), "");
  EXPECT_EQ(list.Values("Ausente"), "");

  // SetValue rewrites the whole line, so the name takes the new spelling "cidade". A name that is
  // not found is appended, and an empty value deletes the line. SetValueFromIndex keeps the name
  // and changes just the value.
  list.SetValue("cidade", "Londrina");
  list.SetValue("Nova", "1");
  list.SetValue("Metodo", "");
  list.SetValueFromIndex(0, "Maring\xC3\xA1");
  EXPECT_EQ(LinesOf(list), (Lines{"cidade=Maring\xC3\xA1", "Sem separador", "X==y", "\xC3\x89poca=1", "Nova=1"}));

  list.SetCaseSensitive(true);
  EXPECT_EQ(list.IndexOfName("CIDADE"), -1);
  EXPECT_EQ(list.IndexOfName("cidade"), 0);

  TStringList colon;
  colon.SetNameValueSeparator(':');
  colon.SetText("a:1\r\nb=2:3\r\n");
  EXPECT_EQ(colon.Values("a"), "1");
  // With ":" as separator, "=" is an ordinary character and "b=2" is the whole name.
  EXPECT_EQ(colon.Values("b=2"), "3");
  EXPECT_EQ(colon.Values("b"), "");
}

TEST(TStringList, SortedListsAndDuplicates) {
  struct Case {
    TDuplicates dup;
    bool caseSensitive;
    Lines expected;
    bool raises;
  };
  // The lines are added in the order b, a, B, c. Ignoring case, "B" repeats "b": dupIgnore drops
  // it, dupAccept puts it in front of the equal line, and dupError throws, so "c" is not reached.
  // With case respected they differ, and "b" sorts before "B".
  const Case cases[] = {
      {dupIgnore, false, {"a", "b", "c"}, false},
      {dupAccept, false, {"a", "B", "b", "c"}, false},
      {dupError, false, {"a", "b"}, true},
      {dupError, true, {"a", "b", "B", "c"}, false},
  };
  for (const Case& c : cases) {
    TStringList list;
    list.SetDuplicates(c.dup);
    list.SetCaseSensitive(c.caseSensitive);
    // Sorting is switched on after the other two settings, so they govern the Add calls from the
    // first line.
    list.SetSorted(true);
    bool raised = false;
    try {
      for (const char* s : {"b", "a", "B", "c"}) list.Add(s);
    } catch (const EStringListError& e) {
      raised = true;
      EXPECT_EQ(e.Message(), "Lista de strings n\xC3\xA3o permite duplicatas");
    }
    EXPECT_EQ(raised, c.raises);
    EXPECT_EQ(LinesOf(list), c.expected) << "dup " << c.dup;
  }

  TStringList list;
  list.SetSorted(true);
  for (const char* s : {"fada", "\xC3\xA9" "bano", "Ema", "eco", "10", "9", "_x"}) list.Add(s);
  // Order is that of a dictionary: symbols, digits, then letters, with the accented "e" beside the
  // plain one. "10" precedes "9" because lines compare as text, not as numbers.
  EXPECT_EQ(LinesOf(list), (Lines{"_x", "10", "9", "\xC3\xA9" "bano", "eco", "Ema", "fada"}));
  EXPECT_EQ(list.Add("EMA"), 5);  // dupIgnore returns the existing line
  int at = -1;
  EXPECT_TRUE(list.Find("ECO", at));
  EXPECT_EQ(at, 4);
  EXPECT_FALSE(list.Find("dado", at));
  // On a miss, Find sets the index where the line would go: "dado" belongs after "9" at 2, hence
  // 3.
  EXPECT_EQ(at, 3);
  EXPECT_EQ(list.IndexOf("FADA"), 6);
  EXPECT_EQ(list.IndexOf("zzz"), -1);
  // The order decides where a line goes in a sorted list, so writing at a chosen index is refused.
  EXPECT_THROW(list.Insert(0, "x"), EStringListError);
  EXPECT_THROW(list.Put(0, "x"), EStringListError);
  TStringList pairs;
  pairs.SetSorted(true);
  pairs.Add("b=1");
  pairs.Add("a=3");
  pairs.SetValue("A", "9");  // a sorted list cannot be written in place: the line is added anew
  pairs.SetValue("c", "0");
  EXPECT_EQ(LinesOf(pairs), (Lines{"A=9", "b=1", "c=0"}));
}

TEST(TStringList, CustomSortExchangeMoveAndErrors) {
  TStringList list;
  Fill(list, {"ccc", "a", "bb", "dddd"});
  // The callback gets two indexes, not two strings, and returns a negative number when line i goes
  // first. Here the longer line does, so the order is by falling length.
  list.CustomSort([](TStringList& l, int i, int j) { return l.Strings(j).size() < l.Strings(i).size() ? -1 : (l.Strings(j).size() > l.Strings(i).size() ? 1 : 0); });
  EXPECT_EQ(LinesOf(list), (Lines{"dddd", "ccc", "bb", "a"}));
  int a = 0, b = 0;
  // The addresses of the two ints are mere tags for following lines around. They must not be
  // dereferenced or owned by the list, which would try to delete them.
  list.PutObject(0, reinterpret_cast<TObject*>(&a));
  list.PutObject(3, reinterpret_cast<TObject*>(&b));
  list.Exchange(0, 3);
  EXPECT_EQ(list.Strings(0), "a");
  // The object travels with its line: "a" was at 3 with &b and is now at 0.
  EXPECT_EQ(list.Objects(0), reinterpret_cast<TObject*>(&b));
  // The target index counts after removal: without "a" the list is ccc, bb, dddd, and "a" goes in
  // at 2.
  list.Move(0, 2);
  EXPECT_EQ(LinesOf(list), (Lines{"ccc", "bb", "a", "dddd"}));
  EXPECT_EQ(list.Objects(2), reinterpret_cast<TObject*>(&b));
  EXPECT_EQ(list.IndexOfObject(reinterpret_cast<TObject*>(&a)), 3);
  list.Sort();
  EXPECT_EQ(LinesOf(list), (Lines{"a", "bb", "ccc", "dddd"}));
  try {
    // Four lines have indexes 0 to 3, and the message must name the index that was asked for.
    list.Strings(4);
    FAIL() << "no exception";
  } catch (const EStringListError& e) {
    EXPECT_EQ(e.Message(), "\xC3\x8Dndice da lista fora dos limites (4)");
  }
  EXPECT_THROW(list.Delete(-1), EStringListError);
  EXPECT_THROW(list.Insert(5, "x"), EStringListError);
  EXPECT_THROW(list.Objects(9), EStringListError);
}

TEST(TStringList, ChangeNotificationsAndOwnedObjects) {
  TStringList list;
  int changes = 0, changing = 0;
  list.OnChange = [&](TObject* sender) {
    EXPECT_EQ(sender, &list);
    ++changes;
  };
  list.OnChanging = [&](TObject*) { ++changing; };
  list.Add("a");
  list.Add("b");
  EXPECT_EQ(changes, 2);
  // Updates nest. The inner EndUpdate fires nothing, and the outer one reports the Add and the
  // Delete as a single change.
  list.BeginUpdate();
  list.Add("c");
  list.BeginUpdate();
  list.Delete(0);
  list.EndUpdate();
  EXPECT_EQ(changes, 2);
  list.EndUpdate();
  EXPECT_EQ(changes, 3);
  // One OnChanging for each of the first two Add calls and one for the whole update block.
  EXPECT_EQ(changing, 3);
  list.SetText("x\ny\nz");  // one change for the whole text
  EXPECT_EQ(changes, 4);

  // Counts destructor calls in a variable outside the object, so the count can be read after the
  // object is gone.
  struct TCounted : TObject {
    explicit TCounted(int& n) : FN(n) {}
    ~TCounted() override { ++FN; }
    int& FN;
  };
  int freed = 0;
  {
    // The constructor argument makes the list delete its objects, both when a line is deleted and
    // when the list itself is destroyed.
    TStringList owning(true);
    owning.AddObject("a", new TCounted(freed));
    owning.AddObject("b", new TCounted(freed));
    owning.AddObject("c", new TCounted(freed));
    owning.Delete(0);
    EXPECT_EQ(freed, 1);
    owning.Move(0, 1);  // moving keeps the object
    EXPECT_EQ(freed, 1);
  }
  // The end of the block destroyed the list and with it the two objects left, so 1 + 2 = 3.
  EXPECT_EQ(freed, 3);
}

TEST(TStringList, AssignAndAddStrings) {
  TStringList a, b;
  a.SetDelimiter(';');
  a.SetNameValueSeparator(':');
  Fill(a, {"x:1", "y:2"});
  b.Add("old");
  b.Assign(a);
  EXPECT_TRUE(b.Equals(a));
  EXPECT_EQ(b.Delimiter(), ';');
  // This works only if Assign copied the ":" separator too, not just the lines.
  EXPECT_EQ(b.Values("y"), "2");
  // Appending while reading up to a growing Count would not end, so the source has to be fixed
  // before the first line is added.
  b.AddStrings(b);  // adding a list to itself doubles it once
  EXPECT_EQ(LinesOf(b), (Lines{"x:1", "y:2", "x:1", "y:2"}));
  EXPECT_FALSE(b.Equals(a));
}

TEST(TStringList, SaveAndLoadFiles) {
  const std::filesystem::path dir = std::filesystem::temp_directory_path() / ("rtl_strings_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const std::string path = (dir / "lista.txt").string();
  TStringList list;
  Fill(list, {"S\xC3\xA3o Paulo", "", "fim"});
  list.SaveToFile(path);
  // The file is plain UTF-8 without a byte order mark, and the last line ends with CRLF as well.
  EXPECT_EQ(ReadFileBytes(path), "S\xC3\xA3o Paulo\r\n\r\nfim\r\n");
  WriteTextFile(path, "\xEF\xBB\xBFum\ndois\r\n");
  list.LoadFromFile(path);
  EXPECT_EQ(LinesOf(list), (Lines{"um", "dois"}));
  WriteTextFile(path, "Jo\xE3o\r\n");  // Windows-1252
  list.LoadFromFile(path);
  EXPECT_EQ(LinesOf(list), (Lines{"Jo\xC3\xA3o"}));
  // Unlike TIniFile, a list raises an error when its file is missing.
  EXPECT_THROW(list.LoadFromFile((dir / "ausente.txt").string()), EFOpenError);
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace rtl
