/*
 * Sends the crystal and entitlement requests and parses the answers into records. Calls follow the
 * same path: build a query or body where one is needed, await the client, hand the JSON to the
 * record's fromJson. List answers go through a shared helper that reads the "items" field. Nothing
 * is kept between calls besides the client reference, which must stay valid until the last awaited
 * call has ended.
 */
#include "app/growth/domain/crystals/speed_stone_api.h"

#include "app/core/json.h"
#include "app/core/net/api_client.h"

#include <QUrlQuery>

namespace ovra {

namespace {

// Works for a record type with a static fromJson; the records keep the order of the entries.
template <class Record>
std::vector<Record> itemsOf(const nlohmann::json &answer) {
  std::vector<Record> out;
  for (const nlohmann::json &entry : Json::mapList(Json::field(answer, "items")))
    out.push_back(Record::fromJson(entry));
  return out;
}

QUrlQuery limitQuery(int limit) {
  QUrlQuery query;
  query.addQueryItem(QStringLiteral("limit"), QString::number(limit));
  return query;
}

}  // namespace

QCoro::Task<SpeedStoneRules> SpeedStoneApi::rules() {
  const nlohmann::json answer = co_await client_.get(QStringLiteral("/speed-stone/rules"));
  co_return SpeedStoneRules::fromJson(answer);
}

QCoro::Task<SpeedStoneBalance> SpeedStoneApi::balance() {
  const nlohmann::json answer = co_await client_.get(QStringLiteral("/speed-stone/balance"));
  co_return SpeedStoneBalance::fromJson(answer);
}

QCoro::Task<std::vector<SpeedStoneTransaction>> SpeedStoneApi::transactions(int limit) {
  // Held as a local, the query lives in the coroutine's frame for the whole wait.
  const QUrlQuery query = limitQuery(limit);
  const nlohmann::json answer = co_await client_.get(QStringLiteral("/speed-stone/transactions"), query);
  co_return itemsOf<SpeedStoneTransaction>(answer);
}

QCoro::Task<SpeedStoneExchangeOrder> SpeedStoneApi::exchange(QString productCode, QString requestId) {
  // An ordered object keeps its keys in the order they are added, so productCode comes first.
  nlohmann::ordered_json body = nlohmann::ordered_json::object();
  body["productCode"] = productCode.toStdString();
  if (!requestId.isEmpty()) body["requestId"] = requestId.toStdString();
  std::optional<nlohmann::ordered_json> payload(std::move(body));
  const nlohmann::json answer = co_await client_.post(QStringLiteral("/speed-stone/exchange"), payload);
  co_return SpeedStoneExchangeOrder::fromJson(answer);
}

QCoro::Task<std::vector<SpeedStoneExchangeOrder>> SpeedStoneApi::exchangeOrders() {
  const QUrlQuery query = limitQuery(kOrderLimit);
  const nlohmann::json answer = co_await client_.get(QStringLiteral("/speed-stone/exchange/orders"), query);
  co_return itemsOf<SpeedStoneExchangeOrder>(answer);
}

QCoro::Task<DailyCardClaim> SpeedStoneApi::claimDailyAccelerationCards() {
  // std::in_place builds the optional around an empty object, so it holds {} and is not itself
  // empty.
  std::optional<nlohmann::ordered_json> body(std::in_place, nlohmann::ordered_json::object());
  const nlohmann::json answer = co_await client_.post(QStringLiteral("/speed-stone/accelerate/daily-claim"), body);
  co_return DailyCardClaim::fromJson(answer);
}

// The coroutine keeps the reference, not the client, so the caller has to keep the client alive
// until the task ends.
QCoro::Task<EntitlementSummary> fetchEntitlementSummary(ApiClient &client) {
  const nlohmann::json answer = co_await client.get(QStringLiteral("/user/entitlement/summary"));
  co_return EntitlementSummary::fromJson(answer);
}

}  // namespace ovra
