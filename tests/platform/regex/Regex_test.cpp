/*
 * Runs a UTF-8 regex wrapper through small pattern and subject pairs and checks the matches it
 * finds and the errors it raises. Positions are checked in bytes and in characters, since the two
 * drift apart after a multi-byte character. Matches are flattened to short strings, so one
 * comparison covers text, offsets and lengths together. The cases share no state, as each builds
 * its own regex objects.
 */
#include "platform/regex/Regex.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace rx {
namespace {

// "text@byte/char+bytes/chars" of a group, "-" when it is not matched.
std::string Where(const TRegexGroup& g) {
  // Keeps a group that took no part apart from one that matched empty text, which prints as
  // "@0/0+0/0".
  if (!g.Matched) return "-";
  return g.Text + "@" + std::to_string(g.ByteOffset) + "/" + std::to_string(g.CharOffset) +
         "+" + std::to_string(g.ByteLength) + "/" + std::to_string(g.CharLength);
}

std::vector<std::string> Groups(const TRegexMatch& m) {
  std::vector<std::string> out;
  for (const TRegexGroup& g : m.Groups) out.push_back(Where(g));
  return out;
}

TEST(Regex, GroupsWithOffsetsInBytesAndCharacters) {
  struct Case {
    const char* pattern;
    const char* subject;
    std::vector<std::string> groups;
  };
  // The literal "a\xFF" "b" is split because b is a hex digit and would otherwise be read as part
  // of the escape.
  const Case cases[] = {
      {R"((\d{2})/(\d{2})/(\d{4}))", "Data: 05/03/2024 fim",
       {"05/03/2024@6/6+10/10", "05@6/6+2/2", "03@9/9+2/2", "2024@12/12+4/4"}},
      // "ação": a (1 byte), ç (2), ã (2), o (1).
      {"ã(o)", "ação", {"ão@3/2+3/2", "o@5/3+1/1"}},
      {R"((\d+))", "ção 42", {"42@6/4+2/2", "42@6/4+2/2"}},
      {"^(.)(.)$", "ãé", {"ãé@0/0+4/2", "ã@0/0+2/1", "é@2/1+2/1"}},
      {"(a)|(b)", "b", {"b@0/0+1/1", "-", "b@0/0+1/1"}},
      {"x(y)?", "x", {"x@0/0+1/1", "-"}},
      {"", "abc", {"@0/0+0/0"}},
      // Invalid bytes never match but count as one character each.
      {"b", "a\xFF" "b", {"b@2/2+1/1"}},
      {"€(.)", "\xFF€z", {"€z@1/1+4/2", "z@4/2+1/1"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.pattern) + " on " + c.subject);
    // The temporary regex is gone after this statement, so the match must remain usable without
    // it.
    const TRegexMatch m = TRegex(c.pattern).Match(c.subject);
    EXPECT_TRUE(m.Found);
    EXPECT_EQ(Groups(m), c.groups);
  }
}

TEST(Regex, NoMatch) {
  const char* const cases[][2] = {
      {R"(^\d+$)", "12a"},
      {"a.b", "a\xFF" "b"},  // "." does not match an invalid byte
      {"é", "e"},
      {"x", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c[0]);
    const TRegex re(c[0]);
    const TRegexMatch m = re.Match(c[1]);
    EXPECT_FALSE(m.Found);
    EXPECT_TRUE(m.Groups.empty());
    // Whole() is called here with no groups stored and must still answer with an unmatched group.
    EXPECT_FALSE(m.Whole().Matched);
    EXPECT_FALSE(re.IsMatch(c[1]));
  }
}

TEST(Regex, GroupsByCountAndName) {
  const TRegex re(R"((?<dia>\d\d)/(?<mes>\d\d)(/(\d{4}))?)");
  // The whole match is not counted. Named and plain groups share one numbering by opening
  // parenthesis: dia 1, mes 2, the optional tail 3, the year digits 4.
  EXPECT_EQ(re.GroupCount(), 4u);
  EXPECT_EQ(re.GroupIndex("dia"), 1);
  EXPECT_EQ(re.GroupIndex("mes"), 2);
  EXPECT_EQ(re.GroupIndex("ano"), -1);
  const TRegexMatch m = re.Match("em 05/03");
  EXPECT_EQ(m.Group(2).Text, "03");
  EXPECT_FALSE(m.Group(4).Matched);
  // A number past the last group reads as unmatched, just like group 4, whose optional tail is
  // absent from the subject.
  EXPECT_FALSE(m.Group(99).Matched);
  EXPECT_EQ(re.Pattern(), R"((?<dia>\d\d)/(?<mes>\d\d)(/(\d{4}))?)");
}

TEST(Regex, StartOffsets) {
  const TRegex digit(R"(x(\d))");
  // Starting at byte 1 skips the x of "x1", so "x2" is found first; its offset 3 still counts from
  // the subject's start, not from the search start.
  EXPECT_EQ(Where(digit.Match("x1 x2 x3", 1).Whole()), "x2@3/3+2/2");
  EXPECT_EQ(Where(digit.Match("x1 x2 x3", 6).Whole()), "x3@6/6+2/2");
  EXPECT_FALSE(digit.Match("x1 x2 x3", 7).Found);
  // A start beyond the end of the subject is a plain miss, not an error.
  EXPECT_FALSE(digit.Match("x1", 99).Found);
  // Character starts: "é1é2" has "2" at character 3, byte 5.
  const TRegex d(R"(\d)");
  EXPECT_EQ(Where(d.MatchFromChar("é1é2", 2).Whole()), "2@5/3+1/1");
  EXPECT_FALSE(d.MatchFromChar("é1", 3).Found);
  // A byte start inside a character begins at the next character.
  EXPECT_EQ(Where(TRegex("é").Match("éé", 1).Whole()), "é@2/1+2/1");
  // "^" still means the start of the subject.
  EXPECT_FALSE(TRegex(R"(^\d)").Match("a1", 1).Found);
}

TEST(Regex, Options) {
  TRegexOptions caseless;
  caseless.CaseInsensitive = true;
  EXPECT_TRUE(TRegex("ÇÃO", caseless).IsMatch("ação"));
  EXPECT_FALSE(TRegex("ÇÃO").IsMatch("ação"));
  TRegexOptions multiline;
  multiline.Multiline = true;
  EXPECT_EQ(TRegex("^b$", multiline).Match("a\nb\nc").Whole().ByteOffset, 2u);
  EXPECT_FALSE(TRegex("^b$").IsMatch("a\nb\nc"));
  TRegexOptions dotall;
  dotall.DotAll = true;
  EXPECT_TRUE(TRegex("a.b", dotall).IsMatch("a\nb"));
  EXPECT_FALSE(TRegex("a.b").IsMatch("a\nb"));
  TRegexOptions extended;
  extended.Extended = true;
  EXPECT_TRUE(TRegex("a b # comentário", extended).IsMatch("ab"));
}

TEST(Regex, BadPatternsRaiseWithTheLibraryMessageAndOffset) {
  struct Case {
    const char* pattern;
    // In "ação(" the error lies at the pattern's end: ç and ã take two bytes each, giving byte 7
    // but character 5.
    std::size_t byteOffset, charOffset;
    const char* fragment;
  };
  const Case cases[] = {
      {"(abc", 4, 4, "missing closing parenthesis"},
      {"ação(", 7, 5, "missing closing parenthesis"},
      {"[z-a]", 3, 3, "range out of order"},
      {"a{2,1}", 5, 5, "out of order"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pattern);
    try {
      TRegex re(c.pattern);
      ADD_FAILURE() << "compiled";
    } catch (const ERegexCompileError& e) {
      EXPECT_EQ(e.ByteOffset(), c.byteOffset);
      EXPECT_EQ(e.CharOffset(), c.charOffset);
      const std::string head = std::string("Expressão regular inválida \"") + c.pattern +
                               "\" na posição " + std::to_string(c.charOffset) + ": ";
      // Only the head is compared exactly, and it carries the character offset; the library's own
      // wording follows and is checked by fragment.
      EXPECT_EQ(e.Message().substr(0, head.size()), head);
      EXPECT_NE(e.Message().find(c.fragment), std::string::npos) << e.Message();
      EXPECT_STREQ(e.ClassName(), "ERegexCompileError");
    }
  }
  EXPECT_THROW(TRegex("(?<n>a)(?<n>b)"), rtl::Exception);
}

TEST(Regex, CatastrophicBacktrackingHitsTheLimit) {
  // The final "!" makes "$" fail, and a run of 40 letters can be divided among the nested repeats
  // in 2^39 ways, so backtracking explodes.
  const std::string subject = std::string(40, 'a') + "!";
  TRegexOptions small;
  small.MatchLimit = 10000;
  try {
    TRegex("(a+)+$", small).Match(subject);
    ADD_FAILURE() << "matched";
  } catch (const ERegexLimitError& e) {
    EXPECT_NE(e.Message().find("excedeu o limite de processamento"), std::string::npos);
  }
  // The default limit stops it as well.
  EXPECT_THROW(TRegex("(a+)+$").Match(subject), ERegexLimitError);
  // Ordinary work on a long subject stays well inside the default limit.
  const std::string longText = std::string(200000, 'a');
  EXPECT_EQ(TRegex("^a+$").Match(longText).Whole().ByteLength, longText.size());
  EXPECT_EQ(TRegex("(a|b)*c").Match(std::string(20000, 'a') + "c").Whole().ByteLength, 20001u);
  // Deep backtracking is bounded by its own limit.
  TRegexOptions shallow;
  // The same pattern passed above on 20000 letters with default limits, so on 2000 letters it is
  // the depth limit of 100 that stops it.
  shallow.DepthLimit = 100;
  EXPECT_THROW(TRegex("(a|b)*c", shallow).Match(std::string(2000, 'a') + "c"), ERegexLimitError);
}

TEST(Regex, MatchAllKeepsCharacterOffsetsAndStepsOverEmptyMatches) {
  std::vector<std::string> found;
  for (const TRegexMatch& m : TRegex(R"(\d+)").MatchAll("1 ção 22 é 333"))
    found.push_back(Where(m.Whole()));
  EXPECT_EQ(found, (std::vector<std::string>{"1@0/0+1/1", "22@8/6+2/2", "333@14/11+3/3"}));
  found.clear();
  for (const TRegexMatch& m : TRegex("x*").MatchAll("ãb")) found.push_back(Where(m.Whole()));
  // After an empty match the search advances one whole character: from byte 0 to byte 2, past both
  // bytes of ã, then to the end at 3.
  EXPECT_EQ(found, (std::vector<std::string>{"@0/0+0/0", "@2/1+0/0", "@3/2+0/0"}));
  EXPECT_TRUE(TRegex("z").MatchAll("abc").empty());
}

TEST(Regex, MovedRegexStillMatches) {
  TRegex a("b+");
  TRegex b(std::move(a));
  EXPECT_EQ(b.Match("abbc").Whole().Text, "bb");
  TRegex c("x");
  // The target already holds a compiled pattern, which the assignment must replace: "x" occurs
  // nowhere in "abbc", so finding "bb" proves that "b+" arrived.
  c = std::move(b);
  EXPECT_EQ(c.Match("abbc").Whole().Text, "bb");
}

}  // namespace
}  // namespace rx
