#include "support/fake_service/fake_service.h"
#include "support/fake_service/fake_service_rights_routes.h"

// Spending an acceleration card: one card per request id, so a repeated request after a lost answer
// spends nothing more. The card count is accelerationCardsOf (the daily claim adds to it, the rights
// statement reports it). Tests script failures in front with FakeService::script.
namespace ovra::testing {

namespace {

nlohmann::json &accelerationGrowth(FakeServiceState &state) {
  if (!state.growth.is_object()) state.growth = nlohmann::json::object();
  return state.growth;
}

FakeReply consumeCard(const FakeRequest &request, FakeServiceState &state) {
  nlohmann::json &g = accelerationGrowth(state);
  const nlohmann::json body = request.json();
  const std::string requestId = body.is_object() && body.contains("requestId") && body["requestId"].is_string()
                                    ? body["requestId"].get<std::string>()
                                    : "";
  const int minutes = g.value("accelerateMinutes", 30);
  nlohmann::json &spent = g["spentRequestIds"];
  if (!spent.is_array()) spent = nlohmann::json::array();
  for (const auto &id : spent)
    if (id == requestId)
      return FakeReply::json(200, {{"cards", accelerationCardsOf(state)}, {"durationMinutes", minutes}});
  const int cards = accelerationCardsOf(state).get<int>();
  if (cards < 1) return FakeReply::json(400, {{"code", "ACCELERATE_CARD_INSUFFICIENT"}, {"message", "加速卡不足"}});
  accelerationCardsOf(state) = cards - 1;
  if (!requestId.empty()) spent.push_back(requestId);
  return FakeReply::json(200, {{"cards", cards - 1}, {"durationMinutes", minutes}});
}

}  // namespace

void installAccelerationEndpoints(FakeService &service) {
  service.route("POST", "/speed-stone/accelerate/consume", [](const FakeRequest &request, FakeServiceState &state) {
    return isAuthorized(request, state) ? consumeCard(request, state) : unauthorizedReply();
  });
}

}  // namespace ovra::testing
