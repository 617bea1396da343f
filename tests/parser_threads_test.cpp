// The parser is called from the tap handler and from background tasks at once:
// many threads parsing together, from the very first call, get the same answers.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "hopvane/names/parser.h"

TEST(ParserThreads, ConcurrentCallsAgree) {
  std::string text;
  std::vector<std::string> expected;
  for (int i = 0; i < 200; ++i) {
    const std::string address = "198.18.0." + std::to_string(i);
    // Built by appending: GCC 12 warns falsely (-Wrestrict) on "h" + std::string.
    const std::string name = std::string("h").append(std::to_string(i)).append(".alpha.example");
    text += "https://" + name + "/x \"" + address + "\", mask=255.255.255.0\n";
    expected.push_back(name);
    expected.push_back(address);
  }
  std::vector<std::thread> threads;
  std::vector<int> failures(8, 0);
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([&, t] {
      for (int round = 0; round < 20; ++round) {
        const auto result = hopvane::ParseInput(text);
        const auto* targets = std::get_if<std::vector<std::string>>(&result);
        if (!targets || *targets != expected) ++failures[t];
        if (hopvane::ParseIPv4("gw=192.0.2.1;") != "192.0.2.1") ++failures[t];
        if (!hopvane::CheckIPv4("010.1.1.1")) ++failures[t];
      }
    });
  for (auto& thread : threads) thread.join();
  for (int t = 0; t < 8; ++t) EXPECT_EQ(failures[t], 0) << "thread " << t;
}
