/*
 * Works out what a user may use right now by combining the membership, the local packs and reward
 * grants, the server's statement and the remote configuration. For capacity and concurrency the
 * more generous of the local and the server figure wins, with concurrency held under a final
 * limit. The result is then logged through logComputed, which holds back repeats.
 */
#include "app/account/domain/rights/entitlement_service.h"

#include "app/account/domain/rights/membership_service.h"
#include "app/core/clock.h"

#include <QStringList>

#include <algorithm>
#include <limits>

namespace ovra {

namespace {

constexpr qint64 kLogInterval = 60'000'000;  // µs

qint64 configInt(const RemoteConfig &config, const char *key) { return config.getInt(QString::fromLatin1(key)); }

}  // namespace

Entitlements EntitlementService::compute(const EntitlementInputs &inputs, const RemoteConfig &config) {
  // A membership that has lapsed by `now` is treated like none at all: free-tier settings apply,
  // and the expiry and source stay unset in the result.
  const bool vip = inputs.membership && inputs.membership->isActiveVipAt(inputs.now);

  qint64 base = configInt(config, vip ? "capacity.vip.bytes" : "capacity.free.bytes");
  base = std::max(base, inputs.server.baseCapacityBytes);

  const qint64 graceDays = configInt(config, "capacity.pack.graceDays");
  qint64 localPack = 0;
  for (const CapacityPack &pack : inputs.packs)
    if (pack.countsAt(inputs.now, graceDays)) localPack += pack.capacityBytes;
  const qint64 serverPack = std::max<qint64>(inputs.server.packCapacityBytes, 0);
  // The larger figure is taken, not the sum, so packs known to both sides are not counted twice:
  // 10 local and 15 from the server give 15.
  const qint64 pack = std::max(localPack, serverPack);

  const qint64 configured = configInt(config, vip ? "task.concurrency.vip" : "task.concurrency.free");
  // A negative cap counts as no extra: clamping to an inverted range has no meaning.
  const qint64 extraCap = std::max<qint64>(
      configInt(config, vip ? "task.concurrency.reward.vipExtra" : "task.concurrency.reward.extra"), 0);
  qint64 granted = 0;
  for (const RewardGrant &grant : inputs.grants)
    if (grant.kind == RewardKind::concurrency && grant.expiresAt > inputs.now) granted += grant.value;
  const qint64 rewardExtra = std::clamp<qint64>(granted, 0, extraCap);
  const qint64 serverConcurrent = std::max<qint64>(inputs.server.concurrent, 0);
  // With 3 configured, grants of 2 and 2 and an extra cap of 3, the reward adds 3 and makes 6. A
  // server figure of 5 changes nothing, and maxConcurrentTasks may still lower the result.
  const qint64 concurrency =
      std::clamp<qint64>(std::max(configured + rewardExtra, serverConcurrent), 0, maxConcurrentTasks(config));
  const qint64 cards = std::max<qint64>(inputs.server.accelerationCards, 0);

  Entitlements result;
  result.tier = vip ? MembershipTier::vip : MembershipTier::free;
  result.baseCapacityBytes = base;
  result.packCapacityBytes = pack;
  result.concurrency = int(concurrency);
  // Limited before the cast, since a larger 64-bit count would not fit an int.
  result.accelerationCards = int(std::min<qint64>(cards, std::numeric_limits<int>::max()));
  if (vip) {
    result.membershipExpireAt = inputs.membership->expireAt;
    result.membershipSource = inputs.membership->source;
  }
  result.synced = inputs.synced;

  const QString summary = result.toString();
  // The key also holds figures the maximum hides. If the local packs grow from 10 to 12 while the
  // server states 15, the result is the same but the key changes, so the new inputs are logged.
  const QString key = QStringList{summary,
                                  QString::number(serverConcurrent),
                                  QString::number(localPack),
                                  QString::number(serverPack),
                                  QString::number(base),
                                  inputs.synced ? QStringLiteral("true") : QStringLiteral("false")}
                          .join(QLatin1Char('|'));
  logComputed({{"summary", summary},
               {"serverConcurrent", serverConcurrent},
               {"localPackCapacityBytes", localPack},
               {"serverPackCapacityBytes", serverPack},
               {"baseCapacityBytes", base},
               {"synced", inputs.synced}},
              key);
  return result;
}

void EntitlementService::logComputed(const LogData &data, const QString &key) {
  const qint64 now = clock_.now().micros;
  // A changed key is logged at once, an unchanged one after a minute. Suppressed calls leave the
  // time stamp alone, so equal calls at 0, 30 and 70 seconds log at 0 and 70.
  if (lastKey_ && *lastKey_ == key && now - lastLogMicros_ < kLogInterval) return;
  lastKey_ = key;
  lastLogMicros_ = now;
  log_.debug(QStringLiteral("entitlements computed"), data);
}

}  // namespace ovra
