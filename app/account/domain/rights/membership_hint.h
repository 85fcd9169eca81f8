#pragma once
// What the rights card shows at start-up before any entitlements are computed: the tier of the cached
// membership.

#include "app/account/domain/rights/membership.h"

#include <QDateTime>

#include <optional>

namespace ovra {

struct MembershipHint {
  bool vip = false;
  std::optional<QDateTime> expireAt;
  MembershipSource source = MembershipSource::system;

  // None for no membership.
  static std::optional<MembershipHint> fromMembership(const std::optional<Membership> &membership);
  bool operator==(const MembershipHint &) const = default;
};

// One per container; the bootstrap sets it, the user-state reset empties it. Nobody is notified.
class MembershipHintHolder {
 public:
  const std::optional<MembershipHint> &hint() const { return hint_; }
  void setHint(std::optional<MembershipHint> hint) { hint_ = std::move(hint); }
  void clear() { hint_.reset(); }

 private:
  std::optional<MembershipHint> hint_;
};

}  // namespace ovra
