// Engines on separate threads share the parsed declarations and nothing else:
// the constants a unit declares reach each program as values of its own.
#include <gtest/gtest.h>

#include <thread>

#include "fixture.h"

TEST(Threads, EnginesRunSideBySide) {
  auto work = [](int id, std::string* result) {
    for (int round = 0; round < 20; ++round) {
      pstest::Harness h;
      std::string r = h.Run(R"(
var L: TFakeList; i: Integer; s: string;
begin
  L := TFakeList.Create;
  for i := 1 to 50 do L.Add(IntToStr(i));
  for i := 0 to L.Count - 1 do s := s + L[i];
  L.Free;
  for i := 1 to 20 do s := s + FakeJoin(FakeGreeting) + FakeTyped;
  if '7' in FakeDigits then s := s + '!';
  Output := IntToStr(Length(s)) + FormatFloat('0.00', 1.5);
end.)");
      if (r != "ok" || h.out != "3121,50") {
        *result = "thread " + std::to_string(id) + ": " + r + " " + h.out;
        return;
      }
    }
    *result = "ok";
  };
  std::string results[4];
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) threads.emplace_back(work, t, &results[t]);
  for (auto& t : threads) t.join();
  for (const auto& r : results) EXPECT_EQ(r, "ok");
}
