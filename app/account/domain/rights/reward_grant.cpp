/*
 * Keeps one process-wide, replaceable source function, empty until somebody assigns it.
 */
#include "app/account/domain/rights/reward_grant.h"

namespace ovra {

RewardGrantLedgerSource &rewardGrantLedgerSource() {
  static RewardGrantLedgerSource source;
  return source;
}

}  // namespace ovra
