// The debugger-output channel's replaceable sink.
#include "platform/rtl/Debug.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <thread>
#include <vector>

namespace rtl {
namespace {

TEST(Debug, SinkReceivesEveryTextFromEveryThread) {
  std::vector<std::string> seen;  // the sink is called by one thread at a time
  // Installing a sink returns the one before it, which is empty here.
  TDebugOutputSink previous = SetDebugOutputSink([&](std::string_view t) { seen.emplace_back(t); });
  EXPECT_FALSE(previous);
  OutputDebugString("in\xC3\xAD" "cio");
  auto burst = [](char tag) {
    for (int i = 0; i < 500; ++i) OutputDebugString(std::string(1, tag) + std::to_string(i));
  };
  std::thread a(burst, 'a'), b(burst, 'b');
  a.join();
  b.join();
  ASSERT_EQ(seen.size(), 1001u);
  EXPECT_EQ(seen[0], "in\xC3\xAD" "cio");
  // One text plus 500 from each thread, all different, so a lost or repeated text would lower the
  // count.
  EXPECT_EQ(std::set<std::string>(seen.begin(), seen.end()).size(), 1001u);

  // Taking the sink out hands it back still callable; it writes to the local vector, so it must
  // not stay installed after the test.
  TDebugOutputSink mine = SetDebugOutputSink(nullptr);
  ASSERT_TRUE(mine);
  OutputDebugString("sem destino");
  EXPECT_EQ(seen.size(), 1001u);
  mine("direto");
  EXPECT_EQ(seen.back(), "direto");
}

}  // namespace
}  // namespace rtl
