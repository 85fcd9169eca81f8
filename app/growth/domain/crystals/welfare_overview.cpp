/*
 * Gathers the benefits page's data from four service requests that run side by side and merges it
 * into one record. Each request is wrapped so that its failure is recorded instead of thrown, and
 * a counter shared by the wrappers numbers the failures as they arrive. Once all four have ended,
 * the earliest failure is rethrown. With no failure, the raw rights statement goes to the
 * installed keeper first, and the page's record is built after that.
 */
#include "app/growth/domain/crystals/welfare_overview.h"

#include "app/core/container/service_container.h"
#include "app/core/json.h"
#include "app/core/net/api_client.h"
#include "app/growth/domain/crystals/speed_stone_api.h"

#include <QPointer>

namespace ovra {

OverviewEntitlement OverviewEntitlement::fromJson(const nlohmann::json &json) {
  OverviewEntitlement e;
  e.expire = Json::dateOrNull(Json::field(json, "expire"));
  e.packCapacityBytes = Json::asString(Json::field(json, "packCapacityBytes"), QStringLiteral("0"));
  e.levelBonusBytes = Json::asString(Json::field(json, "levelBonusBytes"), QStringLiteral("0"));
  e.rewardConcurrent = int(Json::asInt(Json::field(json, "rewardConcurrent")));
  e.levelTaskBonus = int(Json::asInt(Json::field(json, "levelTaskBonus")));
  e.accelerationCards = int(Json::asInt(Json::field(json, "accelerationCards")));
  // An answer that is not an object becomes an empty object here, so later readers of raw can look
  // up fields without checking its kind.
  e.raw = json.is_object() ? json : nlohmann::json::object();
  return e;
}

// Hands out the one shared slot by reference, so assigning through it installs the keeper for
// later loads; an empty slot tests false and is skipped.
EntitlementKeeper &welfareEntitlementKeeper() {
  static EntitlementKeeper keeper;
  return keeper;
}

namespace {

// One of the four requests: its outcome is kept, never thrown, so the others are always awaited too.
template <class T>
struct Outcome {
  std::optional<T> value;
  std::exception_ptr error;
  int arrival = 0;  // the order in which the failures came in
};

// The counter is raised at the moment of failure, so arrival is 1 for the first request to fail
// and stays 0 for a success.
template <class T>
QCoro::Task<Outcome<T>> settle(QCoro::Task<T> task, std::shared_ptr<int> failures) {
  Outcome<T> outcome;
  try {
    outcome.value.emplace(co_await std::move(task));
  } catch (...) {
    outcome.error = std::current_exception();
    outcome.arrival = ++*failures;
  }
  co_return outcome;
}

QCoro::Task<nlohmann::json> fetchStatement(std::shared_ptr<ApiClient> client) {
  co_return co_await client->get(QStringLiteral("/user/entitlement"));
}

QCoro::Task<EntitlementSummary> fetchSummary(std::shared_ptr<ApiClient> client) {
  co_return co_await fetchEntitlementSummary(*client);
}

QCoro::Task<SpeedStoneBalance> fetchBalance(std::shared_ptr<ApiClient> client) {
  // Kept in the coroutine's frame, so the api object outlives the awaited call.
  SpeedStoneApi api(*client);
  co_return co_await api.balance();
}

QCoro::Task<SpeedStoneRules> fetchRules(std::shared_ptr<ApiClient> client) {
  SpeedStoneApi api(*client);
  co_return co_await api.rules();
}

}  // namespace

QCoro::Task<WelfareOverview> loadWelfareOverview(ServiceContainer &container, std::shared_ptr<ApiClient> client) {
  // Turns null if the container is destroyed while the requests are awaited.
  QPointer<ServiceContainer> alive(&container);
  // All four start before any is awaited, so they run at once.
  auto failures = std::make_shared<int>(0);
  auto statementJob = settle(fetchStatement(client), failures);
  auto summaryJob = settle(fetchSummary(client), failures);
  auto balanceJob = settle(fetchBalance(client), failures);
  auto rulesJob = settle(fetchRules(client), failures);
  Outcome<nlohmann::json> statement = co_await std::move(statementJob);
  Outcome<EntitlementSummary> summary = co_await std::move(summaryJob);
  Outcome<SpeedStoneBalance> balance = co_await std::move(balanceJob);
  Outcome<SpeedStoneRules> rules = co_await std::move(rulesJob);
  // The overview fails with the failure that came in first.
  for (int first = 1; first <= *failures; ++first) {
    // If rules failed first and summary second, their arrivals are 1 and 2, so the first pass
    // rethrows the rules error although summary is listed earlier. Past this loop all four values
    // are set.
    for (const auto &[error, arrival] :
         {std::pair{statement.error, statement.arrival}, std::pair{summary.error, summary.arrival},
          std::pair{balance.error, balance.arrival}, std::pair{rules.error, rules.arrival}})
      if (error && arrival == first) std::rethrow_exception(error);
  }

  if (alive && welfareEntitlementKeeper()) {
    // The keeper gets its own copy, so the statement can still be read below; an exception from it
    // fails the overview too.
    auto keep = welfareEntitlementKeeper()(*alive, *statement.value);
    co_await std::move(keep);
  }
  WelfareOverview overview;
  overview.entitlement = OverviewEntitlement::fromJson(*statement.value);
  overview.summary = std::move(*summary.value);
  overview.balance = balance.value->balance;
  overview.todayEarned = balance.value->todayEarned;
  overview.products = rules.value->products;
  overview.rewards = rules.value->rewards;
  overview.signInLadder = rules.value->signInLadder;
  overview.signInChest = rules.value->signInChest;
  co_return overview;
}

}  // namespace ovra
