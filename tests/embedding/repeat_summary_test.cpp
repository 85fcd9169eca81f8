#include "app/player/mpv/kernel_log_throttle.h"

#include <gtest/gtest.h>

namespace ovra {
namespace {

const KernelLogLine kStalled{QStringLiteral("error"), QStringLiteral("ffmpeg/demuxer"), QStringLiteral("read failed")};
const KernelLogLine kOther{QStringLiteral("error"), QStringLiteral("cplayer"), QStringLiteral("seek failed")};

struct Written {
  int lines = 0;
  std::vector<int> summaries;  // the repeat counts, in order
};

void tallyKernelLog(Written &into, const std::vector<KernelLogThrottle::Entry> &entries) {
  for (const auto &entry : entries) {
    if (entry.repeats == 0) ++into.lines;
    else into.summaries.push_back(entry.repeats);
  }
}

// The flood seen with a partly downloaded file: one message 1,145 times within one second, then more.
TEST(KernelLogThrottleTest, ATightLoopWritesTheMessageOnceThenOneSummaryPerSecond) {
  KernelLogThrottle throttle;
  Written written;
  for (int i = 0; i < 1145; ++i) tallyKernelLog(written, throttle.offer(kStalled, i * 800 / 1145));
  EXPECT_EQ(written.lines, 1);
  EXPECT_TRUE(written.summaries.empty());
  EXPECT_TRUE(throttle.hasPending());

  tallyKernelLog(written, throttle.flush(1000));  // the timer at the end of the second
  EXPECT_EQ(written.summaries, std::vector<int>{1144});
  EXPECT_FALSE(throttle.hasPending());

  // Still looping in the next seconds: no new line for the message, one summary a second.
  for (int i = 0; i < 2000; ++i) tallyKernelLog(written, throttle.offer(kStalled, 1000 + i));
  tallyKernelLog(written, throttle.flush(3000));
  EXPECT_EQ(written.lines, 1);
  EXPECT_EQ(written.summaries, (std::vector<int>{1144, 1000, 1000}));
}

TEST(KernelLogThrottleTest, DistinctMessagesAreEachWrittenAndCountedApart) {
  KernelLogThrottle throttle;
  Written written;
  // Two messages alternating in a loop are both kept down.
  for (int i = 0; i < 10; ++i) {
    tallyKernelLog(written, throttle.offer(kStalled, i));
    tallyKernelLog(written, throttle.offer(kOther, i));
  }
  EXPECT_EQ(written.lines, 2);
  // The same text under another level or prefix is another message.
  KernelLogLine fatal = kStalled;
  fatal.level = QStringLiteral("fatal");
  tallyKernelLog(written, throttle.offer(fatal, 20));
  EXPECT_EQ(written.lines, 3);
  // Nothing is lost when the kernel goes away mid-second.
  tallyKernelLog(written, throttle.flush(30, true));
  EXPECT_EQ(written.summaries, (std::vector<int>{9, 9}));
  EXPECT_FALSE(throttle.hasPending());
}

TEST(KernelLogThrottleTest, AMessageQuietForASecondIsWrittenAgainAndSingleMessagesGetNoSummary) {
  KernelLogThrottle throttle;
  Written written;
  tallyKernelLog(written, throttle.offer(kStalled, 0));
  tallyKernelLog(written, throttle.flush(1000));
  tallyKernelLog(written, throttle.offer(kStalled, 5000));
  EXPECT_EQ(written.lines, 2);
  EXPECT_TRUE(written.summaries.empty());
}

TEST(KernelLogThrottleTest, ManyDistinctMessagesStayBoundedAndKeepTheirCounts) {
  KernelLogThrottle throttle;
  Written written;
  const int distinct = int(KernelLogThrottle::kTracked) + 4;
  for (int round = 0; round < 2; ++round) {
    for (int i = 0; i < distinct; ++i) {
      tallyKernelLog(written, throttle.offer({QStringLiteral("error"), QStringLiteral("x"), QString::number(i)}, round));
    }
  }
  tallyKernelLog(written, throttle.flush(2, true));
  // Every message shows up, and every occurrence is accounted for as a line or in a summary.
  int total = written.lines;
  for (int repeats : written.summaries) total += repeats;
  EXPECT_EQ(total, 2 * distinct);
}

}  // namespace
}  // namespace ovra
