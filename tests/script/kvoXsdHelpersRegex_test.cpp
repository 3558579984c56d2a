// The regular-expression helpers: which pattern a text follows, and the
// text a pattern matches.
#include <gtest/gtest.h>

#include <string>

#include "platform/regex/Regex.h"
#include "platform/rtl/Classes.h"
#include "script/kvoXsdHelpers.h"

namespace kvo {
namespace {

TEST(ReconhecerPadrao, EarliestMatchWinsBlankLinesUncounted) {
  rtl::TStringList lista;
  lista.SetText("^\\d+$\n   \n^[A-Z]+$");
  EXPECT_EQ(ReconhecerPadrao("ABC", &lista), 1);
  EXPECT_EQ(ReconhecerPadrao("123", &lista), 0);
  EXPECT_EQ(ReconhecerPadrao("abc", &lista), -1);

  rtl::TStringList ordem;
  ordem.SetText("b+\na\nx?a");
  EXPECT_EQ(ReconhecerPadrao("zab", &ordem), 1);  // "a" starts before "b"; "x?a" ties and loses
  EXPECT_EQ(ReconhecerPadrao("bbb", &ordem), 0);
  EXPECT_EQ(ReconhecerPadrao("", &ordem), -1);

  try {
    ReconhecerPadrao("x", nullptr);
    ADD_FAILURE();
  } catch (const rtl::EConvertError& e) {
    EXPECT_EQ(e.Message(), "Lista de strings aListaRegEx não está instanciada");
  }
}

TEST(ObterStringRegEx, WholeMatch) {
  std::string sub = "antigo";
  EXPECT_TRUE(ObterStringRegEx("NFS-e 2024000123 emitida", "\\d+", sub));
  EXPECT_EQ(sub, "2024000123");
  EXPECT_TRUE(ObterStringRegEx("Número: ação-7", "ação-\\d", sub));
  EXPECT_EQ(sub, "ação-7");
  EXPECT_FALSE(ObterStringRegEx("sem números", "\\d+", sub));
  EXPECT_EQ(sub, "");
  EXPECT_TRUE(ObterStringRegEx("ação", "a.ã", sub));  // "." is one character, not one byte
  EXPECT_EQ(sub, "açã");
  EXPECT_THROW(ObterStringRegEx("x", "(", sub), rx::ERegexCompileError);
}

}  // namespace
}  // namespace kvo
