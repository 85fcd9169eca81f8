// The streaming policy and the buffer guard, as tables.
#include "app/downloads/domain/streaming/streaming_policy.h"
#include "app/player/domain/readiness/playback_buffer_guard.h"
#include "readiness_test_support.h"

#include <gtest/gtest.h>

namespace ovra::testing {
namespace {

using namespace std::chrono_literals;

constexpr qint64 MiB = 1048576;

// The probe window is held between 64 KiB and 32 MiB: 1 is raised to 65536 and 2^40 lowered to
// 33554432. Text in its place gives the default of 1 MiB, whereas the keys checked at the end
// throw on a value of the wrong kind.
TEST(StreamingPolicyTest, ReadsItsKeysAndClampsTheProbeWindow) {
  const StreamingPolicy defaults = StreamingPolicy::fromConfig(configWith(nlohmann::json::object()));
  EXPECT_EQ(defaults.toString(),
            "StreamingPolicy(enabled: true, prebufferSeconds: 8, lookaheadPieces: 64, seekReprioritize: true, "
            "moovProbeBytes: 1048576)");
  EXPECT_EQ(StreamingPolicy::fromConfig(configWith({{"streaming.player.moovProbeBytes", 1}})).moovProbeBytes(), 65536);
  EXPECT_EQ(StreamingPolicy::fromConfig(configWith({{"streaming.player.moovProbeBytes", 1LL << 40}})).moovProbeBytes(),
            33554432);
  EXPECT_EQ(StreamingPolicy::fromConfig(configWith({{"streaming.player.moovProbeBytes", "junk"}})).moovProbeBytes(),
            1048576);
  // Present but unusable values of the keys without a fallback are configuration errors.
  EXPECT_ANY_THROW(StreamingPolicy::fromConfig(configWith({{"streaming.prebufferSeconds", "soon"}})));
  EXPECT_ANY_THROW(StreamingPolicy::fromConfig(configWith({{"streaming.enabled", nlohmann::json::array()}})));
}

TEST(StreamingPolicyTest, SeekReprioritisationWithTheDefaultWindow) {
  // Piece length 0 counts as 256 KiB: a 16 MiB window, 8 MiB to leave it, 4 MiB to ask again.
  const StreamingPolicy policy;
  // 64 lookahead pieces of 256 KiB make 16 MiB.
  EXPECT_EQ(policy.lookaheadBytes(0), 16 * MiB);
  // A fixed instant keeps the request ages exact, so 3 s and 2999 ms fall on either side of the
  // limit.
  const Instant now = Instant::fromMSecsSinceEpoch(1'000'000'000);
  struct Case {
    qint64 jump;
    std::optional<Instant> lastRequest;
    bool expected;
  };
  const std::vector<Case> cases{
      {8 * MiB, now, true},                // leaves the window: always asks
      {4 * MiB, std::nullopt, true},       // first request
      {4 * MiB, now - 3s, true},           // last request old enough
      {8 * MiB - 1, now - 2999ms, false},  // too soon
      {4 * MiB - 1, std::nullopt, false},  // too small a jump
  };
  for (const Case &c : cases) {
    // The two positions are 100 MiB and 100 MiB minus the jump, so the table measures the distance
    // with the last argument as the lower one; the calls below have it as the higher.
    EXPECT_EQ(policy.shouldReprioritizeOnSeek(100 * MiB, c.lastRequest, now, 0, 100 * MiB - c.jump), c.expected)
        << c.jump;
  }
  // An 8 MiB jump would otherwise ask at once, so the false answer comes from this switch alone.
  StreamingPolicy noSeek;
  noSeek.seekReprioritize = false;
  EXPECT_FALSE(noSeek.shouldReprioritizeOnSeek(0, std::nullopt, now, 0, 8 * MiB));
  // A 4 MiB jump without an earlier request would otherwise ask as well; the general switch
  // overrides that.
  StreamingPolicy off;
  off.enabled = false;
  EXPECT_FALSE(off.shouldReprioritizeOnSeek(0, std::nullopt, now, 0, 4 * MiB));
}

// At 2 MiB per second, 15 s are 30 MiB and 30 s are 60 MiB. 20 MiB is 10 s and holds; exactly 30
// MiB does not, as holding needs less than the limit. While held, 50 MiB is 25 s and not enough,
// and exactly 60 MiB resumes. The gap between the limits keeps playback from flipping back and
// forth.
TEST(PlaybackBufferGuardTest, HoldsAndResumesOnA2MibPerSecondFile) {
  const PlaybackBufferGuard guard = PlaybackBufferGuard::fromConfig(configWith(nlohmann::json::object()));
  EXPECT_EQ(guard.toString(), "PlaybackBufferGuard(hold: 15s, resume: 30s)");
  const double rate = 2.0 * MiB;
  struct Case {
    qint64 ahead;
    bool held;
    PlaybackBufferDirective expected;
  };
  const std::vector<Case> cases{{20 * MiB, false, PlaybackBufferDirective::hold},
                                {30 * MiB, false, PlaybackBufferDirective::none},
                                {50 * MiB, true, PlaybackBufferDirective::none},
                                {60 * MiB, true, PlaybackBufferDirective::resume},
                                {0, false, PlaybackBufferDirective::hold}};
  for (const Case &c : cases) {
    EXPECT_EQ(guard.decide(c.ahead, c.held, rate), c.expected) << c.ahead << " held " << c.held;
  }
  // Without a known rate, bytes cannot be turned into seconds, so nothing is directed even with an
  // empty buffer.
  EXPECT_EQ(guard.decide(0, false, 0), PlaybackBufferDirective::none);

  // A resume limit of 10 s would lie below the 15 s hold limit; it is replaced by twice the hold,
  // 30 s.
  EXPECT_EQ(PlaybackBufferGuard::fromConfig(configWith({{"streaming.buffer.resumeSeconds", 10}})).resumeSeconds, 30);
  // A hold limit of 0 switches the guard off, so even an empty buffer does not pause playback.
  const PlaybackBufferGuard off = PlaybackBufferGuard::fromConfig(configWith({{"streaming.buffer.holdSeconds", 0}}));
  EXPECT_EQ(off.decide(0, false, rate), PlaybackBufferDirective::none);
  const PlaybackBufferGuard clamped =
      PlaybackBufferGuard::fromConfig(configWith({{"streaming.buffer.holdSeconds", 9000}}));
  // 9000 s is cut to the upper limit of 600 s.
  EXPECT_EQ(clamped.holdSeconds, 600);
  EXPECT_EQ(clamped.resumeSeconds, 1200);  // twice hold, after the clamp
}

}  // namespace
}  // namespace ovra::testing
