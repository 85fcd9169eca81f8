/*
 * Connects the rewarded-ad provider interface to a platform method channel. Starting calls answer
 * false at once; the working part is the wait for a display to end. awaitDisplayEnd stores a
 * session id and a callback, and an incoming event, a cancel, a newer wait or destruction resolves
 * them through completePending. The id and callback are set and cleared together, so at most one
 * wait is open.
 */
#include "app/growth/domain/ads/advertisement_gromore.h"

#include "embedding/binary_messenger.h"
#include "embedding/method_channel.h"
#include "embedding/method_result.h"
#include "embedding/standard_codec.h"

#include <qcoro/qcorofuture.h>
#include <QFuture>
#include <QPromise>

namespace ovra {

namespace {

// A missing key, a value that is not a string and a blank string all give an empty text, so
// callers need one test.
QString gromoreText(const EncodableMap &map, const char *key) {
  const auto it = map.find(key);
  if (it == map.end()) return {};
  if (const auto *text = it->second.getIf<std::string>()) return QString::fromStdString(*text).trimmed();
  return {};
}

}  // namespace

AdvertisementGromore::AdvertisementGromore(BinaryMessenger *messenger) {
  // Without a messenger channel_ stays null, which the destructor and release both check.
  if (!messenger) return;
  messengerAlive_ = messenger->liveness();
  channel_ = std::make_unique<MethodChannel>(messenger, kChannelName, &StandardMethodCodec::instance());
  // The handler holds a weak token, so a call arriving after destruction is answered without
  // touching this.
  std::weak_ptr<bool> alive = alive_;
  channel_->setMethodCallHandler([this, alive](const MethodCall &call, std::unique_ptr<MethodResult> result) {
    if (alive.lock())
      onMethodCall(call, std::move(result));
    else
      result->success();
  });
}

AdvertisementGromore::~AdvertisementGromore() {
  // The handler is detached only while the messenger still exists, because the channel works
  // through it.
  if (channel_ && !messengerAlive_.expired()) channel_->setMethodCallHandler({});
  completePending(false);
}

QCoro::Task<bool> AdvertisementGromore::initialize() { co_return false; }

bool AdvertisementGromore::supports(const QString &providerName) const {
  const QString name = providerName.trimmed().toLower();
  return name == QLatin1String("gromore") || name == QLatin1String("pangle");
}

QCoro::Task<bool> AdvertisementGromore::prepare(AdSession) {
  // No native component to prepare with: answered at once, so preparations stay in call order.
  co_return false;
}

QCoro::Task<bool> AdvertisementGromore::show(AdSession) { co_return false; }

QCoro::Task<bool> AdvertisementGromore::awaitDisplayEnd(QString sessionId) {
  // An earlier wait ends with false before its slot is reused; otherwise its caller would stay
  // suspended.
  completePending(false);
  // Shared because std::function needs a copyable callback and QPromise can only be moved.
  auto promise = std::make_shared<QPromise<bool>>();
  QFuture<bool> future = promise->future();
  promise->start();
  pendingSessionId_ = sessionId;
  pendingResult_ = [promise](bool rewarded) {
    promise->addResult(rewarded);
    promise->finish();
  };
  // No member is read after this point, so the coroutine can finish even when the destructor ended
  // the wait.
  const bool rewarded = co_await future;
  co_return rewarded;
}

QCoro::Task<void> AdvertisementGromore::cancel(AdSession session) {
  // A late cancel for an earlier session must not end the display that is pending now.
  if (!pendingSessionId_ || *pendingSessionId_ != session.id) co_return;
  completePending(false);
  co_await release();
}

void AdvertisementGromore::completePending(bool rewarded) {
  // The slot is emptied before the callback runs, so a wait started from inside it is not wiped,
  // and a second call does nothing.
  auto complete = std::exchange(pendingResult_, {});
  pendingSessionId_.reset();
  if (complete) complete(rewarded);
}

QCoro::Task<void> AdvertisementGromore::release() {
  if (!channel_ || messengerAlive_.expired()) co_return;
  struct Reply {
    bool failed = false;
    QString code;
    QString message;
  };
  auto reply = std::make_shared<Reply>();
  auto promise = std::make_shared<QPromise<void>>();
  QFuture<void> future = promise->future();
  promise->start();
  auto result = std::make_unique<MethodResultFunctions>(
      [promise](const EncodableValue &) { promise->finish(); },
      [promise, reply](const std::string &code, const std::string &message, const EncodableValue &) {
        *reply = Reply{true, QString::fromStdString(code), QString::fromStdString(message)};
        // The reply is filled before finishing, since finishing lets the waiting coroutine read
        // it.
        promise->finish();
      },
      [promise] { promise->finish(); });
  channel_->invokeMethod("release", EncodableValue(), std::move(result));
  co_await future;
  // A missing implementation and a platform error are expected where no native ad exists; what the
  // channel itself could not carry is passed on.
  if (reply->failed &&
      (reply->code == QLatin1String("invalid_reply") || reply->code == QLatin1String("invalid_method_call")))
    throw std::runtime_error(("gromore release failed: " + reply->message).toStdString());
}

void AdvertisementGromore::onMethodCall(const MethodCall &call, std::unique_ptr<MethodResult> result) {
  if (call.methodName() == "onRewardEvent") {
    if (const auto *arguments = call.arguments().getIf<EncodableMap>()) {
      const QString sessionId = gromoreText(*arguments, "sessionId");
      if (!sessionId.isEmpty() && pendingSessionId_ && sessionId == *pendingSessionId_) {
        const QString type = gromoreText(*arguments, "type");
        if (type == QLatin1String("rewarded")) {
          log_.info(QStringLiteral("gromore rewarded"), {{"session", sessionId.toStdString()}});
          completePending(true);
        } else if (type == QLatin1String("closed")) {
          const auto flag = arguments->find("rewarded");
          const bool *rewarded = flag == arguments->end() ? nullptr : flag->second.getIf<bool>();
          // A missing or non-boolean flag counts as not rewarded. A "closed" that follows
          // "rewarded" never gets here, as the pending id is already cleared.
          completePending(rewarded && *rewarded);
        } else if (type == QLatin1String("failed") || type == QLatin1String("skipped")) {
          completePending(false);
        }
      }
    }
  }
  // Answered on every path, including unknown methods and events for other sessions.
  result->success();
}

}  // namespace ovra
