#include "embedding/repeat_summary.h"

#include <gtest/gtest.h>

#include <string>

namespace ovra {
namespace {

using Summary = RepeatSummary<std::string>;
constexpr std::int64_t kMinute = Summary::kMinuteMs;

struct Written {
  std::vector<std::string> lines;
  std::vector<int> summaries;  // the repeat counts, in order
};

template <class Entries>
void tally(Written &into, const Entries &entries) {
  for (const auto &entry : entries) {
    if (entry.repeats == 0)
      into.lines.push_back(entry.line);
    else
      into.summaries.push_back(entry.repeats);
  }
}

// The flood seen with a partly downloaded file: one kernel message 1,145 times within a second, then on.
TEST(RepeatSummaryTest, ATightLoopWritesTheMessageOnceThenOneSummaryAMinute) {
  Summary summary;
  Written written;
  for (int i = 0; i < 1145; ++i) tally(written, summary.offer("read failed", i * 800 / 1145));
  EXPECT_EQ(written.lines.size(), 1u);
  EXPECT_TRUE(written.summaries.empty());
  EXPECT_TRUE(summary.hasPending());
  tally(written, summary.flush(kMinute - 1));
  EXPECT_TRUE(written.summaries.empty());

  tally(written, summary.flush(kMinute));  // the timer at the end of the minute
  EXPECT_EQ(written.summaries, std::vector<int>{1144});
  EXPECT_FALSE(summary.hasPending());

  // Still looping for two more minutes: no new line for the message, one summary a minute.
  for (int i = 0; i < 2000; ++i) tally(written, summary.offer("read failed", kMinute + i * 60));
  tally(written, summary.flush(3 * kMinute));
  EXPECT_EQ(written.lines.size(), 1u);
  EXPECT_EQ(written.summaries, (std::vector<int>{1144, 1000, 1000}));
}

TEST(RepeatSummaryTest, KindsAreCountedApartAndNothingIsLostAtTheEnd) {
  Summary summary;
  Written written;
  for (int i = 0; i < 10; ++i) {
    tally(written, summary.offer("a", i));
    tally(written, summary.offer("b", i));
  }
  EXPECT_EQ(written.lines, (std::vector<std::string>{"a", "b"}));
  tally(written, summary.flush(30, true));  // the writer goes away mid-minute
  EXPECT_EQ(written.summaries, (std::vector<int>{9, 9}));
  EXPECT_FALSE(summary.hasPending());
}

TEST(RepeatSummaryTest, AKindQuietForAMinuteIsWrittenAgainAndASingleMessageGetsNoSummary) {
  Summary summary;
  Written written;
  tally(written, summary.offer("a", 0));
  tally(written, summary.flush(kMinute));
  tally(written, summary.offer("a", 5 * kMinute));
  EXPECT_EQ(written.lines.size(), 2u);
  EXPECT_TRUE(written.summaries.empty());
}

TEST(RepeatSummaryTest, ManyDistinctKindsStayBoundedAndKeepTheirCounts) {
  Summary summary(kMinute, 8);
  Written written;
  const int distinct = 12;
  for (int round = 0; round < 2; ++round)
    for (int i = 0; i < distinct; ++i) tally(written, summary.offer(std::to_string(i), round));
  tally(written, summary.flush(2, true));
  int total = int(written.lines.size());
  for (int repeats : written.summaries) total += repeats;
  EXPECT_EQ(total, 2 * distinct);  // every occurrence is a line or inside a summary
}

// Lines of one kind that differ in their text (each tracker's own address) are summed up as one kind,
// under the first line's text.
TEST(RepeatSummaryTest, ACustomKindGroupsLinesThatDifferInTheirText) {
  struct Line {
    std::string kind;
    std::string text;
  };
  struct SameKind {
    bool operator()(const Line &a, const Line &b) const { return a.kind == b.kind; }
  };
  RepeatSummary<Line, SameKind> summary;
  std::vector<std::string> lines;
  std::vector<int> summaries;
  const auto take = [&](const auto &entries) {
    for (const auto &entry : entries)
      (entry.repeats ? summaries.push_back(entry.repeats) : lines.push_back(entry.line.text));
  };
  take(summary.offer({"tracker: Host not found", "udp://one: Host not found"}, 0));
  take(summary.offer({"tracker: Host not found", "udp://two: Host not found"}, 10));
  take(summary.offer({"dht: Host not found", "dht: Host not found"}, 20));
  take(summary.flush(kMinute));
  EXPECT_EQ(lines, (std::vector<std::string>{"udp://one: Host not found", "dht: Host not found"}));
  EXPECT_EQ(summaries, std::vector<int>{1});
}

}  // namespace
}  // namespace ovra
