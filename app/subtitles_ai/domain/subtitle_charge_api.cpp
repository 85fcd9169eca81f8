/*
 * Sends charge and refund requests for subtitle runs and turns the JSON answers into plain
 * structs. Both calls post the request id, which ties a refund to its charge, and read the answer
 * through small helpers that tolerate missing fields. Failures of the client pass through to the
 * caller, where chargeErrorMessage can turn them into user text.
 */
#include "app/subtitles_ai/domain/subtitle_charge_api.h"

#include "app/core/json.h"
#include "app/core/net/api_client.h"

#include <QRandomGenerator>
#include <QUuid>

namespace ovra {

namespace {

// Only a JSON true counts: a missing key, null, 1 or "true" gives false. An answer that is not an
// object finds no key at all.
template <class J>
bool isTrue(const J &object, const char *key) {
  const auto it = object.find(key);
  return it != object.end() && it->is_boolean() && it->template get<bool>();
}

// Returns a reference into the object, or to a shared null when the key is missing, so the object
// must outlive the use of the result.
template <class J>
const J &member(const J &object, const char *key) {
  static const J kNull;
  const auto it = object.find(key);
  return it == object.end() ? kNull : *it;
}

QString textOf(const nlohmann::json &object, const char *key) {
  const auto &value = member(object, key);
  return value.is_string() ? QString::fromStdString(value.get<std::string>()) : QString();
}

}  // namespace

QCoro::Task<SubtitleChargeReceipt> SubtitleChargeApi::charge(QString requestId, QString sourceLanguage) {
  // The ordered type keeps the fields in the order they are added here.
  nlohmann::ordered_json body = nlohmann::ordered_json::object();
  body["requestId"] = requestId.toStdString();
  if (!sourceLanguage.isEmpty()) {
    body["sourceLanguage"] = sourceLanguage.toStdString();
  }
  body["targetLanguage"] = "zh";
  const nlohmann::json answer = co_await client_.post(QStringLiteral("/subtitle/translate/charge"), body);
  SubtitleChargeReceipt receipt;
  receipt.requestId = textOf(answer, "requestId");
  receipt.status = textOf(answer, "status");
  receipt.cost = Json::asInt(member(answer, "cost"));
  receipt.duplicate = isTrue(answer, "duplicate");
  receipt.balance = Json::asInt(member(answer, "balance"));
  receipt.freeUsedToday = Json::asInt(member(answer, "freeUsedToday"));
  receipt.freePerDay = Json::asInt(member(answer, "freePerDay"));
  co_return receipt;
}

QCoro::Task<SubtitleRefundResult> SubtitleChargeApi::refund(QString requestId) {
  // The nested braces make an object with one key, not an array, because the inner list is a pair
  // that starts with a string.
  nlohmann::ordered_json body = {{"requestId", requestId.toStdString()}};
  const nlohmann::json answer = co_await client_.post(QStringLiteral("/subtitle/translate/refund"), body);
  SubtitleRefundResult result;
  result.refunded = isTrue(answer, "refunded");
  result.alreadyRefunded = isTrue(answer, "alreadyRefunded");
  result.amount = Json::asInt(member(answer, "amount"));
  result.balance = Json::asInt(member(answer, "balance"));
  co_return result;
}

// The failure's own text wins even when its code is known. Codes are looked at only for a blank
// message, and a failure that is not an ApiError gets the general network text.
QString chargeErrorMessage(const AppError &error) {
  const QString own = error.message().trimmed();
  if (!own.isEmpty()) {
    return own;
  }
  const auto *api = error.as<ApiError>();
  const QString code = api && api->serverCode() ? *api->serverCode() : QString();
  if (code == QLatin1String("SUBTITLE_TRANSLATE_INSUFFICIENT") || code == QLatin1String("SPEED_STONE_INSUFFICIENT")) {
    return QStringLiteral("极速晶石不足，先去做任务或看广告攒一些");
  }
  if (code == QLatin1String("SUBTITLE_TRANSLATE_DISABLED")) {
    return QStringLiteral("字幕翻译暂未开放");
  }
  return QStringLiteral("暂时无法确认本次翻译，请检查网络后重试");
}

QString newRequestId() {
  // Sixteen bytes from the system's secure source, marked as a random (version 4, variant 1) UUID.
  quint32 words[4];
  QRandomGenerator::system()->fillRange(words);
  QByteArray bytes(reinterpret_cast<const char *>(words), sizeof(words));
  // Keeps the low four bits and sets the version: 0xab becomes 0x4b. In byte 8 the low six bits
  // stay under the variant mark, so 0xff becomes 0xbf.
  bytes[6] = char((bytes[6] & 0x0f) | 0x40);
  bytes[8] = char((bytes[8] & 0x3f) | 0x80);
  return QUuid::fromRfc4122(bytes).toString(QUuid::WithoutBraces).toLower();
}

}  // namespace ovra
