/*
 * Talks to the feedback endpoints through the shared client and turns the JSON answers into items
 * or a count. submit builds its body with the static submitBody, so the body can be made without a
 * network call. Nothing is caught here, so a client failure reaches whoever awaits the call.
 */
#include "app/messages/domain/feedback_api.h"

#include "app/core/json.h"
#include "app/core/net/api_client.h"
#include "app/core/net/platform_word.h"

#include <QUrlQuery>

namespace ovra {

nlohmann::ordered_json FeedbackApi::submitBody(FeedbackType type, const QString &content,
                                               const std::optional<QString> &contact, const QString &appVersion,
                                               const QString &deviceModel, const QString &osVersion) {
  // The ordered type keeps keys as inserted; plain nlohmann::json would sort them by name.
  nlohmann::ordered_json body = nlohmann::ordered_json::object();
  body["type"] = feedbackTypeWire(type).toStdString();
  body["content"] = content.trimmed().toStdString();
  const QString trimmedContact = contact.value_or(QString()).trimmed();
  // Tested after trimming, so a contact of spaces only is left out just like an absent one.
  if (!trimmedContact.isEmpty()) body["contact"] = trimmedContact.toStdString();
  if (!appVersion.isEmpty()) body["appVersion"] = appVersion.toStdString();
  body["platform"] = kPlatformWord;
  if (!deviceModel.isEmpty()) body["deviceModel"] = deviceModel.toStdString();
  if (!osVersion.isEmpty()) body["osVersion"] = osVersion.toStdString();
  return body;
}

QCoro::Task<FeedbackItem> FeedbackApi::submit(FeedbackType type, QString content, std::optional<QString> contact,
                                              QString appVersion, QString deviceModel, QString osVersion) {
  const nlohmann::ordered_json body = submitBody(type, content, contact, appVersion, deviceModel, osVersion);
  // Built in place, so the body becomes the optional's value without relying on json's broad
  // implicit conversions.
  std::optional<nlohmann::ordered_json> payload(std::in_place, body);
  const nlohmann::json answer = co_await client_.post(QStringLiteral("/feedback"), std::move(payload));
  co_return FeedbackItem::fromJson(answer);
}

QCoro::Task<std::vector<FeedbackItem>> FeedbackApi::mine() {
  QUrlQuery query;
  // Asks for one batch of 20; no further batch is fetched.
  query.addQueryItem(QStringLiteral("limit"), QStringLiteral("20"));
  const nlohmann::json answer = co_await client_.get(QStringLiteral("/feedback/mine"), query);
  std::vector<FeedbackItem> items;
  for (const nlohmann::json &entry : Json::mapList(Json::field(answer, "items")))
    items.push_back(FeedbackItem::fromJson(entry));
  co_return items;
}

QCoro::Task<void> FeedbackApi::markRead() { co_await client_.post(QStringLiteral("/feedback/read")); }

QCoro::Task<int> FeedbackApi::unreadCount() {
  const nlohmann::json answer = co_await client_.get(QStringLiteral("/feedback/unread-count"));
  const nlohmann::json &count = Json::field(answer, "count");
  // An answer without a numeric count reads as no unread items instead of failing.
  co_return count.is_number() ? int(Json::asInt(count)) : 0;
}

}  // namespace ovra
