/*
 * Picks the provider for a rewarded ad by name and supplies two built-in ones: a mock that reports
 * success at once, and a fallback that refuses. The registry asks the mock before the channel
 * provider, so a name both accept goes to the mock. A lookup never gives null.
 */
#include "app/growth/domain/ads/reward_ad_provider.h"

#include "app/core/json.h"

#include <algorithm>

namespace ovra {

// A blank name counts as the mock; " Demo " is trimmed and lower-cased, so it matches too.
bool MockRewardAdProvider::supports(const QString &providerName) const {
  const QString name = providerName.trimmed().toLower();
  return name.isEmpty() || name == QLatin1String("mock") || name == QLatin1String("demo");
}

QCoro::Task<bool> MockRewardAdProvider::prepare(AdSession) { co_return true; }

QCoro::Task<bool> MockRewardAdProvider::show(AdSession) { co_return true; }

QCoro::Task<void> MockRewardAdProvider::cancel(AdSession) { co_return; }

int MockRewardAdProvider::countdownSeconds(const AdSession &session) const {
  const nlohmann::json &value = Json::field(session.payload, "mockDurationSeconds");
  std::optional<qint64> seconds;
  if (value.is_number_integer())
    seconds = value.get<qint64>();
  else if (value.is_number())
    seconds = qint64(value.get<double>());  // the whole part
  else if (value.is_string())
    seconds = Json::parseInt(QString::fromStdString(value.get<std::string>()).trimmed());
  // 12.9 gives 12 and 45 is cut to 30, while 0 or a missing value gives 5.
  if (!seconds || *seconds < 1) return 5;
  return int(std::min<qint64>(*seconds, 30));
}

QCoro::Task<bool> UnsupportedRewardAdProvider::prepare(AdSession) { co_return false; }

QCoro::Task<bool> UnsupportedRewardAdProvider::show(AdSession) { co_return false; }

QCoro::Task<void> UnsupportedRewardAdProvider::cancel(AdSession) { co_return; }

RewardAdProviderRegistry::RewardAdProviderRegistry(std::shared_ptr<RewardAdProvider> channelProvider)
    : providers_{std::make_shared<MockRewardAdProvider>(), std::move(channelProvider)} {}

std::shared_ptr<RewardAdProvider> RewardAdProviderRegistry::lookup(const QString &providerName) const {
  // The channel provider may be null, hence the check before the call.
  for (const auto &provider : providers_)
    if (provider && provider->supports(providerName)) return provider;
  return std::make_shared<UnsupportedRewardAdProvider>();
}

}  // namespace ovra
