// Capacity usage over a user's resources and the check a new resource must pass.
#include "app/account/domain/rights/capacity_service.h"
#include "app/core/capturing_log_sink.h"
#include "app/resources/domain/store/resource.h"

#include <gtest/gtest.h>

namespace ovra {
namespace {

Resource sized(const char *infoHash, qint64 bytes, ResourceStatus status = ResourceStatus::ready,
               std::optional<QDateTime> deletedAt = std::nullopt) {
  Resource r;
  r.infoHash = QString::fromLatin1(infoHash);
  r.totalSize = bytes;
  r.status = status;
  r.deletedAt = deletedAt;
  return r;
}

TEST(CapacityService, UsageCountsEachLiveInfoHashOnce) {
  const CapacityService capacity;
  EXPECT_EQ(capacity.computeUsage(storedSizesOf({})), (CapacityUsage{0, 0}));
  const CapacityUsage usage = capacity.computeUsage(storedSizesOf({
      sized("a", 100), sized("a", 999),                                        // same hash: the first one's size counts
      sized("b", 50, ResourceStatus::deleted),                                 // removed by status
      sized("c", 70, ResourceStatus::ready, QDateTime::currentDateTimeUtc()),  // removed by time
      sized("b", 30, ResourceStatus::parsing),                                 // a removed copy does not claim the hash
  }));
  EXPECT_EQ(usage, (CapacityUsage{130, 2}));
  EXPECT_EQ(usage.toString(), QStringLiteral("CapacityUsage(130 bytes / 2 resources)"));
}

TEST(CapacityService, ExactFitPassesAndOneByteMoreIsLogged) {
  auto sink = std::make_shared<CapturingLogSink>();
  AppLogger::configure(LogLevel::debug, {sink});
  const CapacityService capacity;
  const CapacityUsage usage{700, 3};
  EXPECT_TRUE(capacity.check(1000, 300, usage).allowed);
  EXPECT_TRUE(sink->records().empty());
  EXPECT_FALSE(capacity.check(1000, 301, usage).allowed);
  const auto rejected = sink->find(QStringLiteral("capacity check rejected"), QStringLiteral("capacity.service"));
  ASSERT_EQ(rejected.size(), 1u);
  EXPECT_EQ(rejected[0].data, (JsonMap{{"usage", 700}, {"incoming", 301}, {"capacity", 1000}}));
  // Sizes near the 64-bit limit must not wrap round into a pass.
  EXPECT_FALSE(capacity.check(1000, std::numeric_limits<qint64>::max(), usage).allowed);
  EXPECT_TRUE(
      capacity.check(std::numeric_limits<qint64>::max(), std::numeric_limits<qint64>::max() - 700, usage).allowed);
  AppLogger::configure(LogLevel::info, {});
}

}  // namespace
}  // namespace ovra
