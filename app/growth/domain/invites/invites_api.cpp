/*
 * Maps each invite request to one call on the shared client and returns the client's own task,
 * leaving results and failures to the awaiting caller.
 */
#include "app/growth/domain/invites/invites_api.h"

#include "app/core/net/api_client.h"

#include <QUrlQuery>

namespace ovra {

QCoro::Task<std::vector<nlohmann::json>> InvitesApi::list() {
  QUrlQuery query;
  query.addQueryItem(QStringLiteral("limit"), QString::number(kListLimit));
  return client_.getList(QStringLiteral("/invites"), query);
}

QCoro::Task<nlohmann::json> InvitesApi::summary() { return client_.get(QStringLiteral("/invites/summary")); }

}  // namespace ovra
