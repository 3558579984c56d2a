// TFormatSettings: the separators and patterns that number and date routines
// use. Each thread holds its own copy, initialised with Brazilian Portuguese
// defaults, so that two controls on two threads never disturb each other.
#pragma once

#include <array>
#include <string>
#include "platform/rtl/ThreadOwn.h"

namespace rtl {

struct TFormatSettings {
  char DecimalSeparator = ',';
  char ThousandSeparator = '.';
  char DateSeparator = '/';
  char TimeSeparator = ':';
  std::string ShortDateFormat = "dd/mm/yyyy";
  std::string LongDateFormat = "dddd, d' de 'mmmm' de 'yyyy";
  std::string ShortTimeFormat = "hh:nn";
  std::string LongTimeFormat = "hh:nn:ss";
  std::string TimeAMString = "AM";
  std::string TimePMString = "PM";
  std::string CurrencyString = "R$";
  unsigned char CurrencyFormat = 2;     // "R$ 1"
  unsigned char NegCurrFormat = 9;      // "-R$ 1"
  unsigned char CurrencyDecimals = 2;
  std::array<std::string, 12> ShortMonthNames{"jan", "fev", "mar", "abr", "mai", "jun",
                                              "jul", "ago", "set", "out", "nov", "dez"};
  std::array<std::string, 12> LongMonthNames{"janeiro", "fevereiro", "março",    "abril",
                                             "maio",    "junho",     "julho",    "agosto",
                                             "setembro", "outubro",  "novembro", "dezembro"};
  std::array<std::string, 7> ShortDayNames{"dom", "seg", "ter", "qua", "qui", "sex", "sáb"};
  std::array<std::string, 7> LongDayNames{"domingo",      "segunda-feira", "terça-feira",
                                          "quarta-feira", "quinta-feira",  "sexta-feira",
                                          "sábado"};
  char ListSeparator = ';';
  int TwoDigitYearCenturyWindow = 50;

  // The Brazilian Portuguese defaults every thread starts with.
  static TFormatSettings BrazilianDefaults() { return TFormatSettings{}; }
};

// The calling thread's settings; changes affect only this thread.
inline TFormatSettings& FormatSettings() {
  return ThreadOwn<TFormatSettings>();
}

// Restores the calling thread's settings when it leaves scope.
class TFormatSettingsGuard {
 public:
  TFormatSettingsGuard() : FSaved(FormatSettings()) {}
  ~TFormatSettingsGuard() { FormatSettings() = FSaved; }
  TFormatSettingsGuard(const TFormatSettingsGuard&) = delete;
  TFormatSettingsGuard& operator=(const TFormatSettingsGuard&) = delete;

 private:
  TFormatSettings FSaved;
};

}  // namespace rtl
