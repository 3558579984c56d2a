/*
 * Tables of variant operations are run and compared as text, so that a result's type, its value
 * and the exception raised in its place are checked by one string comparison. Conversions and
 * arithmetic go through Show, which runs the operation and describes the outcome; comparisons,
 * predicates and typed accessors are checked directly. The expected texts rest on the thread's
 * format settings: comma as decimal separator, day before month. The one test that changes those
 * settings holds a guard while it does so.
 */
#include "platform/rtl/Variants.h"

#include <gtest/gtest.h>

#include <functional>

namespace rtl {
namespace {

// "<type>: <text>" of a variant, or "<exception class>: <message>".
std::string Show(const std::function<Variant()>& aMake) {
  // The operation runs inside the try block, so a failure becomes a text such as "EZeroDivide:
  // ..." and a table row can expect it like a value. An exception not derived from Exception
  // passes through and fails the test.
  try {
    const Variant v = aMake();
    // The type is part of the text, so Integer 3 and Double 3 differ even though both values print
    // as "3". Null has an empty value text and shows as "Null: ".
    return VarTypeAsText(v.VarType()) + ": " + VarToStr(v);
  } catch (const Exception& e) {
    return std::string(e.ClassName()) + ": " + e.Message();
  }
}

// Raw units are ten-thousandths: Curr(15000) is 1,5 and Curr(1) is 0,0001, the smallest step.
Variant Curr(int64_t aRaw) { return Variant(Currency::FromRaw(aRaw)); }

TEST(Variants, ConversionsBetweenTypes) {
  // Only the address of this variable matters; it stands in for an object.
  int object = 0;
  struct Case {
    Variant value;
    TVarType target;
    const char* shown;
  };
  // Halves go to the even neighbour for texts, floats and currency alike: 1,5 and 2,5 both give 2,
  // while 3,5 gives 4. True becomes -1, not 1. 1e15 does not fit Currency because its raw form,
  // 1e19, is beyond the 64-bit range. In a date the whole part counts days and the fraction is the
  // time, so 45351.5 is noon on 29/02/2024. Error texts name the source type first, then the
  // target.
  const Case cases[] = {
      // Texts read with the thread's (Brazilian) settings.
      {Variant("123"), varInteger, "Integer: 123"},
      {Variant(" 42"), varInteger, "Integer: 42"},
      {Variant("1,5"), varInteger, "Integer: 2"},
      {Variant("2,5"), varInteger, "Integer: 2"},
      {Variant("abc"), varInteger,
       "EVariantTypeCastError: Não foi possível converter variante do tipo (String) em tipo "
       "(Integer)"},
      {Variant("1,5"), varDouble, "Double: 1,5"},
      {Variant("1.5"), varDouble,
       "EVariantTypeCastError: Não foi possível converter variante do tipo (String) em tipo "
       "(Double)"},
      {Variant("1234,56"), varCurrency, "Currency: 1234,56"},
      {Variant("9223372036854775807"), varInt64, "Int64: 9223372036854775807"},
      {Variant("True"), varBoolean, "Boolean: True"},
      {Variant("false"), varBoolean, "Boolean: False"},
      {Variant("0"), varBoolean, "Boolean: False"},
      {Variant("2"), varBoolean, "Boolean: True"},
      {Variant("sim"), varBoolean,
       "EVariantTypeCastError: Não foi possível converter variante do tipo (String) em tipo "
       "(Boolean)"},
      {Variant("05/03/2024"), varDate, "Date: 05/03/2024"},
      {Variant("31/02/2024"), varDate,
       "EVariantTypeCastError: Não foi possível converter variante do tipo (String) em tipo "
       "(Date)"},
      // Booleans.
      {Variant(true), varInteger, "Integer: -1"},
      {Variant(true), varString, "String: True"},
      {Variant(false), varString, "String: False"},
      // Null converts to nothing but Null; Empty is 0, "" or False.
      {Null(), varInteger,
       "EVariantTypeCastError: Não foi possível converter variante do tipo (Null) em tipo "
       "(Integer)"},
      {Null(), varString,
       "EVariantTypeCastError: Não foi possível converter variante do tipo (Null) em tipo "
       "(String)"},
      {Null(), varNull, "Null: "},
      {Variant(), varInteger, "Integer: 0"},
      {Variant(), varString, "String: "},
      {Variant(), varBoolean, "Boolean: False"},
      {Variant(), varDouble, "Double: 0"},
      // Floats round halves to even when an integer is asked for.
      {Variant(2.5), varInteger, "Integer: 2"},
      {Variant(3.5), varInteger, "Integer: 4"},
      {Variant(-2.5), varInteger, "Integer: -2"},
      {Variant(1e10), varInteger,
       "EVariantOverflowError: Estouro ao converter variante do tipo (Double) em tipo (Integer)"},
      {Variant(1e10), varInt64, "Int64: 10000000000"},
      {Variant(1.5), varString, "String: 1,5"},
      {Variant(0.5f), varString, "String: 0,5"},
      {Variant(1e15), varCurrency,
       "EVariantOverflowError: Estouro ao converter variante do tipo (Double) em tipo "
       "(Currency)"},
      // Integers that do not fit the smaller types.
      {Variant(300), varByte,
       "EVariantOverflowError: Estouro ao converter variante do tipo (Integer) em tipo (Byte)"},
      {Variant(-1), varWord,
       "EVariantOverflowError: Estouro ao converter variante do tipo (Integer) em tipo (Word)"},
      {Variant(70000), varSmallint,
       "EVariantOverflowError: Estouro ao converter variante do tipo (Integer) em tipo "
       "(Smallint)"},
      {Variant(int64_t{5000000000}), varInteger,
       "EVariantOverflowError: Estouro ao converter variante do tipo (Int64) em tipo (Integer)"},
      {Variant(uint32_t{4000000000}), varInt64, "Int64: 4000000000"},
      {Variant(65535), varWord, "Word: 65535"},
      // Currency rounds halves to even to integers.
      {Curr(12345000), varString, "String: 1234,5"},
      {Curr(12345000), varInteger, "Integer: 1234"},
      {Curr(25000), varInteger, "Integer: 2"},
      {Curr(35000), varInteger, "Integer: 4"},
      {Curr(12345000), varDouble, "Double: 1234,5"},
      // Dates.
      {Variant::FromDate(EncodeDateTime(2024, 3, 5, 14, 7, 9, 0)), varString,
       "String: 05/03/2024 14:07:09"},
      {Variant(45351.5), varDate, "Date: 29/02/2024 12:00:00"},
      {Variant::FromDate(45351.5), varDouble, "Double: 45351,5"},
      // Objects convert to nothing.
      {Variant::FromObject(&object), varInteger,
       "EVariantTypeCastError: Não foi possível converter variante do tipo (Unknown) em tipo "
       "(Integer)"},
  };
  for (const Case& c : cases) {
    // The source value goes through Show as well, so a failing row is reported as, for example,
    // "Integer: 300 as Byte".
    SCOPED_TRACE(Show([&] { return c.value; }) + " as " + VarTypeAsText(c.target));
    EXPECT_EQ(Show([&] { return VarAsType(c.value, c.target); }), c.shown);
  }
}

TEST(Variants, TypedAccessors) {
  EXPECT_EQ(Variant("12").AsInteger(), 12);
  EXPECT_EQ(Variant(int16_t{-3}).AsInt64(), -3);
  EXPECT_EQ(Variant("2,25").AsDouble(), 2.25);
  // Seven whole units are 7 * 10000 = 70000 raw units.
  EXPECT_EQ(Variant(7).AsCurrency().Raw(), 70000);
  EXPECT_EQ(Variant("05/03/2024 10:00").AsDateTime(), EncodeDateTime(2024, 3, 5, 10, 0, 0, 0));
  // Any nonzero number counts as True; rounding 0.1 to an integer first would give False.
  EXPECT_TRUE(Variant(0.1).AsBoolean());
  EXPECT_FALSE(Curr(0).AsBoolean());
  int object = 0;
  EXPECT_EQ(Variant::FromObject(&object, varDispatch).AsObject(), &object);
  EXPECT_EQ(Variant::FromObject(&object, varDispatch).VarType(), varDispatch);
  // Empty yields a null pointer, whereas a variant holding a number is refused with an exception.
  EXPECT_EQ(Variant().AsObject(), nullptr);
  EXPECT_THROW(Variant(1).AsObject(), EVariantTypeCastError);
  EXPECT_THROW(Null().AsDateTime(), EVariantTypeCastError);
  // EXPECT_THROW also accepts classes derived from the one named, so this line does not pin down
  // the exact class.
  EXPECT_THROW(Null().AsBoolean(), EVariantError);
}

TEST(Variants, ConversionsFollowTheThreadSettings) {
  // The guard is declared before the separator changes and lives to the end of the test. The other
  // tests expect a comma, so the point must not outlast this one.
  TFormatSettingsGuard guard;
  FormatSettings().DecimalSeparator = '.';
  EXPECT_EQ(Variant("1.5").AsDouble(), 1.5);
  EXPECT_EQ(Variant(1.5).AsString(), "1.5");
  EXPECT_EQ(Curr(15000).AsString(), "1.5");
  // With the point as separator the comma is no longer accepted, the reverse of the "1.5" row in
  // ConversionsBetweenTypes.
  EXPECT_THROW(Variant("1,5").AsDouble(), EVariantTypeCastError);
}

TEST(Variants, Arithmetic) {
  int object = 0;
  // The date and the object are declared ahead of the table because some of its lambdas capture
  // them by reference and run later.
  const Variant date = Variant::FromDate(EncodeDate(2024, 2, 28));
  struct Case {
    std::function<Variant()> op;
    const char* shown;
  };
  // Two texts are joined, but a text beside a number is read as Double. An Integer sum that does
  // not fit widens to Int64, and an Int64 sum that does not fit is an error. Currency results are
  // rounded to four places: 0,0003 * 0,5 = 0,00015 gives 0,0002. Null on either side gives Null,
  // while Empty acts as 0 or "". A date plus a number is a date, but the difference of two dates
  // is a Double count of days. True + 1 is 0 because True counts as -1.
  const Case cases[] = {
      {[] { return Variant("ab") + Variant("cd"); }, "String: abcd"},
      {[] { return Variant("1") + Variant(2); }, "Double: 3"},
      {[] { return Variant(2) + Variant("1,5"); }, "Double: 3,5"},
      {[] { return Variant("abc") + Variant(1); },
       "EVariantTypeCastError: Não foi possível converter variante do tipo (String) em tipo "
       "(Double)"},
      {[] { return Variant("6") * Variant("7"); }, "Double: 42"},
      {[] { return Variant(1) + Variant(2); }, "Integer: 3"},
      {[] { return Variant(INT32_MAX) + Variant(1); }, "Int64: 2147483648"},
      {[] { return Variant(int64_t{INT64_MAX}) + Variant(1); },
       "EVariantOverflowError: Estouro de variante"},
      {[] { return Variant(uint8_t{200}) * Variant(uint8_t{200}); }, "Integer: 40000"},
      {[] { return Variant(1) + Variant(0.5); }, "Double: 1,5"},
      {[] { return Curr(15000) + Variant(2); }, "Currency: 3,5"},
      {[] { return Curr(3) * Curr(5000); }, "Currency: 0,0002"},
      {[] { return Curr(10000) / Variant(3); }, "Currency: 0,3333"},
      {[] { return Curr(10000) + Variant(0.5); }, "Double: 1,5"},
      {[] { return Null() + Variant(1); }, "Null: "},
      {[] { return Variant("a") + Null(); }, "Null: "},
      {[] { return Variant() + Variant(1); }, "Integer: 1"},
      {[] { return Variant() + Variant("a"); }, "String: a"},
      {[&] { return date + Variant(2); }, "Date: 01/03/2024"},
      {[&] { return date - Variant(28); }, "Date: 31/01/2024"},
      {[&] { return date - Variant::FromDate(EncodeDate(2024, 2, 26)); }, "Double: 2"},
      {[] { return Variant(7) / Variant(2); }, "Double: 3,5"},
      {[] { return Variant(1) / Variant(0); },
       "EZeroDivide: Divisão de ponto flutuante por zero"},
      {[] { return Variant(true) + Variant(1); }, "Integer: 0"},
      {[&] { return Variant::FromObject(&object) + Variant(1); },
       "EVariantInvalidOpError: Operação de variante inválida"},
      {[] { return -Variant(5); }, "Integer: -5"},
      {[] { return -Null(); }, "Null: "},
      {[] { return -Variant("2,5"); }, "Double: -2,5"},
      {[] { return -Curr(1); }, "Currency: -0,0001"},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    // The rows have no label, so a failure is identified by its zero-based position in the table.
    SCOPED_TRACE(i);
    EXPECT_EQ(Show(cases[i].op), cases[i].shown);
  }
}

TEST(Variants, Comparison) {
  int object = 0;
  // Null equals itself and sorts before the numbers and even the empty text.
  EXPECT_TRUE(Null() == Null());
  EXPECT_TRUE(Null() < Variant(1));
  EXPECT_TRUE(Variant(-5) > Null());
  EXPECT_TRUE(Null() < Variant(""));
  EXPECT_TRUE(Variant("abc") < Variant("abd"));
  EXPECT_TRUE(Variant("B") < Variant("a"));  // by bytes, case-sensitive
  EXPECT_FALSE(Variant("a") == Variant("A"));
  EXPECT_TRUE(Variant("10") == Variant(10));
  EXPECT_TRUE(Variant("10") > Variant(9));  // as numbers, not as texts
  // Empty takes the form of the other operand, which is why it equals both 0 and "".
  EXPECT_TRUE(Variant() == Variant(0));
  EXPECT_TRUE(Variant() == Variant(""));
  EXPECT_TRUE(Variant() < Variant("a"));
  // Two booleans are ordered as False before True. Compared as the numbers 0 and -1 they would
  // come out the other way round, although True does equal -1 on the next line.
  EXPECT_TRUE(Variant(false) < Variant(true));
  EXPECT_TRUE(Variant(true) == Variant(-1));
  EXPECT_TRUE(Curr(15000) == Variant(1.5));
  EXPECT_TRUE(Curr(10000) == Variant(1));
  // These neighbours become the same value when turned into doubles, so the comparison has to stay
  // in 64-bit integers.
  EXPECT_TRUE(Variant(int64_t{INT64_MAX}) > Variant(int64_t{INT64_MAX - 1}));
  EXPECT_TRUE(Curr(1) > Variant(0));
  EXPECT_TRUE(Variant::FromObject(&object) == Variant::FromObject(&object));
  EXPECT_THROW((void)(Variant("x") == Variant(1)), EVariantTypeCastError);
  EXPECT_THROW((void)(Variant::FromObject(&object) < Variant(1)), EVariantInvalidOpError);
  EXPECT_EQ(Variant(2).Compare(Variant(1)), 1);
  EXPECT_EQ(Variant(1).Compare(Variant(2.5)), -1);
}

TEST(Variants, Predicates) {
  struct Case {
    Variant value;
    bool null, empty, str, ordinal, flt, numeric;
  };
  // Boolean counts as ordinal and numeric, and Currency as a float. A date is neither float nor
  // numeric, and a text is not numeric even when it holds digits.
  const Case cases[] = {
      {Null(), true, false, false, false, false, false},
      {Variant(), false, true, false, false, false, false},
      {Variant("1"), false, false, true, false, false, false},
      {Variant(true), false, false, false, true, false, true},
      {Variant(uint16_t{1}), false, false, false, true, false, true},
      {Variant(1.0f), false, false, false, false, true, true},
      {Curr(1), false, false, false, false, true, true},
      {Variant::FromDate(1), false, false, false, false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(VarTypeAsText(c.value.VarType()));
    EXPECT_EQ(VarIsNull(c.value), c.null);
    EXPECT_EQ(VarIsEmpty(c.value), c.empty);
    EXPECT_EQ(VarIsClear(c.value), c.null || c.empty);
    EXPECT_EQ(VarIsStr(c.value), c.str);
    EXPECT_EQ(VarIsOrdinal(c.value), c.ordinal);
    EXPECT_EQ(VarIsFloat(c.value), c.flt);
    EXPECT_EQ(VarIsNumeric(c.value), c.numeric);
  }
  EXPECT_EQ(VarToStr(Null()), "");
  // The default replaces Null only; Empty still gives "".
  EXPECT_EQ(VarToStrDef(Null(), "x"), "x");
  EXPECT_EQ(VarToStrDef(Variant(), "x"), "");
  EXPECT_EQ(VarToStrDef(Variant(3), "x"), "3");
  // A type code without a name is shown in hexadecimal after a dollar sign.
  EXPECT_EQ(VarTypeAsText(0x4000), "$4000");
  EXPECT_EQ(VarType(Variant(int64_t{1})), varInt64);
}

TEST(Variants, BooleanTexts) {
  EXPECT_EQ(BoolToStr(true), "-1");
  EXPECT_EQ(BoolToStr(false), "0");
  EXPECT_EQ(BoolToStr(true, true), "True");
  EXPECT_EQ(BoolToStr(false, true), "False");
  EXPECT_TRUE(StrToBool("tRuE"));
  EXPECT_FALSE(StrToBool("FALSE"));
  // A numeric text is read with the decimal comma, and any nonzero value is True.
  EXPECT_TRUE(StrToBool("1,5"));
  EXPECT_FALSE(StrToBool("0"));
  EXPECT_TRUE(StrToBoolDef("x", true));
  // Starting from true lets the check after the call show that a failed parse leaves the variable
  // untouched.
  bool b = true;
  EXPECT_FALSE(TryStrToBool("", b));
  EXPECT_TRUE(b);
  try {
    StrToBool("talvez");
    ADD_FAILURE() << "no error";
  } catch (const EConvertError& e) {
    EXPECT_EQ(e.Message(), "'talvez' não é um valor booleano válido");
  }
}

}  // namespace
}  // namespace rtl
