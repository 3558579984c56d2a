// DBFilter: the condition language of a dataset's Filter text, parsed once
// into a tree and evaluated against stored records.
//
//   condition := or
//   or        := and { OR and }
//   and       := unary { AND unary }
//   unary     := NOT unary | ( condition ) | comparison
//   comparison:= operand ( = | <> | < | > | <= | >= ) operand
//              | operand IS [NOT] NULL
//   operand   := field name | [field name] | 'text' | "text" | number | TRUE | FALSE | NULL
//
// Keywords ignore letter case. A text literal doubles its quote to hold one.
// A comparison in which either side is null is false; IS NULL tests for it.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <variant>
#include <vector>

namespace db {

class TField;

// One value as the filter sees it: null, a number, or a text.
using TFilterValue = std::variant<std::monostate, double, std::string>;

// How an evaluated filter reads the values of one record.
class TFilterRecordReader {
 public:
  virtual ~TFilterRecordReader() = default;
  // The value of aField in the record being tested (a number for numeric,
  // date, time and Boolean fields, a text for the others).
  virtual TFilterValue FieldValue(const TField* aField) const = 0;
};

// A parsed filter condition.
class TFilterExpression {
 public:
  struct Node;
  // Parses aText; field names are looked up with aFindField (nullptr for an
  // unknown name). A syntax error or an unknown field raises EDatabaseError
  // whose message quotes aText.
  // When given, aConvertLiteral turns a text literal compared with a field
  // into that field's kind of value (it raises for a text that does not convert).
  static std::unique_ptr<TFilterExpression> Parse(
      const std::string& aText, const std::function<TField*(const std::string&)>& aFindField,
      const std::function<TFilterValue(const TField*, const std::string&)>& aConvertLiteral = nullptr);
  ~TFilterExpression();

  // True when the record read by aReader satisfies the condition. With
  // aCaseInsensitive texts compare ignoring letter case; with aPartial a text
  // literal ending in "*" compared by "=" matches every text it begins.
  bool Matches(const TFilterRecordReader& aReader, bool aCaseInsensitive, bool aPartial) const;

  // The text the condition was parsed from.
  const std::string& Text() const { return FText; }

 private:
  TFilterExpression() = default;
  std::string FText;
  std::unique_ptr<Node> FRoot;
};

}  // namespace db
