/*
 * Checks the process-wide message backlog: Debug::Log, LogWarning and LogError append entries,
 * GetBackLog returns them as one text, and GetBackLogSize counts its bytes. The backlog keeps the
 * first 100 entries and ignores later ones until ClearBackLog. The text a thread has read stays
 * valid while other threads write, read or clear. Since the tests share this one backlog, the
 * fixture empties it before and after each of them.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "kelma.h"

namespace KELMASDK {
namespace {

class BacklogTest : public ::testing::Test {
 protected:
  void SetUp() override { Debug::ClearBackLog(); }
  void TearDown() override { Debug::ClearBackLog(); }

  static std::string Text() {
    // Text and size come from two separate calls, so this helper needs a backlog that no other
    // thread changes in between.
    const char* text = Debug::GetBackLog();
    return std::string(text, Debug::GetBackLogSize());
  }
};

TEST_F(BacklogTest, EmptyBacklogGivesAValidEmptyText) {
  const char* text = Debug::GetBackLog();
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(text[0], '\0');
  EXPECT_EQ(Debug::GetBackLogSize(), 0U);
}

TEST_F(BacklogTest, EntriesAreJoinedEachWithALineFeed) {
  Debug::Log("a");
  Debug::LogWarning("bc");
  Debug::LogError("");
  Debug::Log("two\nlines");
  // The size counts the line feeds too: 2 + 3 + 1 + 10 = 16 bytes. The empty error message still
  // adds its own line feed, and a line feed inside a message is kept.
  const std::string expected = "a\nbc\n\ntwo\nlines\n";
  EXPECT_EQ(Debug::GetBackLogSize(), expected.size());
  const char* text = Debug::GetBackLog();
  EXPECT_EQ(std::string(text, expected.size()), expected);
  // A zero byte follows the text, so hosts can read it as a C string; it is not counted.
  EXPECT_EQ(text[expected.size()], '\0');
  EXPECT_EQ(std::strlen(text), expected.size());
}

TEST_F(BacklogTest, KeepsTheOldestHundredUntilCleared) {
  for (int i = 0; i < 150; ++i) {
    std::string message = "m";  // not "m" + ...: GCC 12 reports a false -Wrestrict at -O2
    message += std::to_string(i);
    Debug::Log(message);
  }
  const std::string text = Text();
  // Messages m0 to m99 fill the 100 places, so m100 is the first one dropped.
  EXPECT_NE(text.find("m99\n"), std::string::npos);
  EXPECT_EQ(text.find("m100\n"), std::string::npos);
  const uint32_t full = Debug::GetBackLogSize();
  Debug::Log("more");
  EXPECT_EQ(Debug::GetBackLogSize(), full);

  Debug::ClearBackLog();
  Debug::Log("first");
  EXPECT_EQ(Text(), "first\n");
}

TEST_F(BacklogTest, EachReadMakesAFreshCopyAndClearEmptiesTheBacklog) {
  Debug::Log("x");
  // The first text is copied into a string at once, so the comparison does not depend on its
  // pointer surviving the second read.
  const std::string first = Debug::GetBackLog();
  const char* second = Debug::GetBackLog();
  EXPECT_EQ(first, std::string(second));
  Debug::ClearBackLog();
  // Clearing an already empty backlog must do no harm.
  Debug::ClearBackLog();
  EXPECT_EQ(Debug::GetBackLogSize(), 0U);
  EXPECT_EQ(std::string(Debug::GetBackLog()), "");
}

TEST_F(BacklogTest, AThreadsCopyOutlivesTheReadsAndClearsOfOtherThreads) {
  Debug::Log("mine");
  const char* mine = Debug::GetBackLog();
  std::thread other([] {
    Debug::Log("theirs");
    EXPECT_EQ(std::string(Debug::GetBackLog()), "mine\ntheirs\n");
    Debug::ClearBackLog();
    EXPECT_EQ(std::string(Debug::GetBackLog()), "");
  });
  // The join orders the other thread's clear before the check below, so the old pointer is tested
  // after the backlog has been emptied.
  other.join();
  EXPECT_EQ(std::string(mine), "mine\n");
}

TEST_F(BacklogTest, FlatTwinsWorkWithoutAnInstance) {
  Debug::Log("flat");
  EXPECT_EQ(kelmaGetBackLogSize(), 5U);
  EXPECT_EQ(std::string(kelmaGetBackLog()), "flat\n");
  kelmaClearBackLog();
  EXPECT_EQ(kelmaGetBackLogSize(), 0U);
}

TEST_F(BacklogTest, ConcurrentWritersAndReadersStayBounded) {
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([] {
      for (int i = 0; i < 500; ++i) {
        Debug::Log("entry");
      }
    });
  }
  threads.emplace_back([] {
    for (int i = 0; i < 200; ++i) {
      const char* text = Debug::GetBackLog();
      ASSERT_NE(text, nullptr);
      (void)Debug::GetBackLogSize();
    }
  });
  for (std::thread& thread : threads) {
    thread.join();
  }
  // The four writers log 2000 entries, of which 100 stay, each with five letters and a line feed:
  // 600 bytes. The count is exact because the threads have been joined.
  EXPECT_EQ(Debug::GetBackLogSize(), 100U * 6U);
}

}  // namespace
}  // namespace KELMASDK
