#pragma once
// The endpoint of the user's rights statement.

#include "app/account/domain/rights/server_entitlement.h"
#include "app/core/net/api_client.h"

#include <QCoroTask>

namespace ovra {

class EntitlementApi {
 public:
  // The client must outlive the endpoint group.
  explicit EntitlementApi(ApiClient &client) : client_(client) {}

  // GET "/user/entitlement"; an empty answer reads as a statement of defaults. Raises the request's error.
  QCoro::Task<ServerEntitlement> fetch();

 private:
  ApiClient &client_;
};

}  // namespace ovra
