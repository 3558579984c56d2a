// TkvoRecordList: the indexed lookup answers what Values answers, after any
// kind of change to the list.
#include <gtest/gtest.h>

#include <random>

#include "xsd/kvoNFSeXsdCustomDataset.h"

namespace kvo {
namespace {

// Compares the indexed lookup with the plain one while a random mix of changes runs over the list.
// The fixed seed repeats the same sequence in every run, so a failing step number can be
// reproduced.
TEST(RecordList, IndexedValueFollowsEveryChange) {
  // Spellings that differ in case, plain and accented, make entries collide or part as case
  // sensitivity is switched.
  const std::vector<std::string> names = {"Lote/Rps", "lote/rps", "Lote/Ação", "LOTE/AÇÃO", "X", "", "Lote/Rps/Numero"};
  std::mt19937 rng(7);
  TkvoRecordList list;
  auto pick = [&] { return names[rng() % names.size()]; };
  for (int step = 0; step < 3000; ++step) {
    switch (rng() % 8) {
      case 0: list.Add(pick() + "=v" + std::to_string(step)); break;
      case 1: list.Add(pick()); break;  // a line without separator
      case 2: if (list.Count() > 0) list.Delete(static_cast<int>(rng() % list.Count())); break;
      case 3: list.SetValue(pick(), step % 5 ? "s" + std::to_string(step) : ""); break;
      case 4: if (list.Count() > 0) list.Put(static_cast<int>(rng() % list.Count()), pick() + "=p"); break;
      case 5: if (step % 50 == 0) list.Clear(); break;
      case 6: if (step % 97 == 0) list.SetCaseSensitive(!list.CaseSensitive()); break;
      case 7: if (step % 61 == 0) list.Sort(); break;
    }
    // Checking after each step points to the change that left the index out of date.
    for (const std::string& n : names) ASSERT_EQ(list.IndexedValue(n), list.Values(n)) << step << " " << n;
  }
}

}  // namespace
}  // namespace kvo
