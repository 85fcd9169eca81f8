#pragma once
// The ad rewards that raise the download concurrency, as the entitlement computation receives them. The
// ads feature keeps the reward ledger; the entitlements only read its active grants.

#include <QDateTime>

#include <functional>
#include <memory>
#include <vector>

namespace ovra {

class ProviderRef;

enum class RewardKind { concurrency, accelerate };

struct RewardGrant {
  RewardKind kind = RewardKind::concurrency;
  QDateTime expiresAt;  // active until then
  qint64 value = 0;
  bool operator==(const RewardGrant &) const = default;
};

// Where the active grants come from: the ads feature's reward ledger. Reading is synchronous and never
// fails.
class RewardGrantLedger {
 public:
  virtual ~RewardGrantLedger() = default;
  virtual std::vector<RewardGrant> activeRewardGrants() const = 0;
};

// The ads feature installs its ledger at module start (rights cannot depend on it); until then, and in a
// container without it, nobody holds grants.
using RewardGrantLedgerSource = std::function<std::shared_ptr<const RewardGrantLedger>(ProviderRef &)>;
RewardGrantLedgerSource &rewardGrantLedgerSource();

}  // namespace ovra
