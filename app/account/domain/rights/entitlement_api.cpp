/*
 * Requests the user's rights statement over the API client and parses the JSON answer into a
 * ServerEntitlement.
 */
#include "app/account/domain/rights/entitlement_api.h"

namespace ovra {

QCoro::Task<ServerEntitlement> EntitlementApi::fetch() {
  const nlohmann::json answer = co_await client_.get(QStringLiteral("/user/entitlement"));
  co_return ServerEntitlement::fromJson(answer);
}

}  // namespace ovra
