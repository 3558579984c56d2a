// TkvoStringParse: splits one record of result text into its fields by a
// field delimiter. Fields are addressed by position, counted from 1.
#pragma once

#include <string>

namespace kvo {

class TkvoStringParse {
 public:
  TkvoStringParse() = default;
  virtual ~TkvoStringParse() = default;

  // The field delimiter (";" after construction). It may be one or more
  // characters; an empty delimiter is refused with an error, since it would
  // split nothing.
  virtual const std::string& GetDelimiter() const { return fDelimiter; }
  virtual void SetDelimiter(const std::string& aDelimiter);

  // The record text. Setting it appends the delimiter unless the value
  // already ends with it (an empty value becomes the delimiter alone).
  virtual const std::string& GetText() const { return fText; }
  virtual void SetText(const std::string& aText);

  // Number of (non-overlapping) occurrences of the delimiter in Text.
  virtual int GetCount() const;

  // The field at aPosicao (from 1): the text between the (aPosicao-1)-th and
  // the aPosicao-th delimiter. Positions beyond the last field, zero and
  // negative positions give the empty text.
  std::string GetItem(int aPosicao) const;

  // Property-style accessors.
  const std::string& Delimiter() const { return GetDelimiter(); }
  const std::string& Text() const { return GetText(); }
  int Count() const { return GetCount(); }

 private:
  std::string fDelimiter = ";";
  std::string fText;
};

// Raises the error for a field delimiter that cannot split a record (the
// empty text); returns normally for every other delimiter.
void CheckFieldDelimiter(const std::string& aDelimiter);

}  // namespace kvo
