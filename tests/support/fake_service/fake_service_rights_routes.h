#pragma once

#include <nlohmann/json.hpp>

namespace ovra::testing {

class FakeService;

// GET "/user/entitlement": the rights statement of the signed-in caller's account (its "entitlement"
// member), else the state's scripted statement when one is set, else a free statement.
void installRightsRoutes(FakeService &service);

// What a new account is entitled to: no membership, the free capacity and concurrency.
nlohmann::json freeRightsStatement();

}  // namespace ovra::testing
