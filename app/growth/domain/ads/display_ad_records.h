#pragma once
// What a display-ad slot reads: the banner units of the remote configuration, the service's grant for
// one showing, the app-wide gate, and the readers of the native view's event arguments.

#include "embedding/encodable_value.h"

#include <QDateTime>
#include <QString>

#include <chrono>
#include <optional>
#include <vector>

#include <nlohmann/json.hpp>

namespace ovra {

class RemoteConfig;

enum class DisplayAdType { banner, unknown };

struct DisplayAdUnit {
  QString id;
  DisplayAdType type = DisplayAdType::unknown;
  QString slotId;  // the ad network's placement id, handed to the native view
  bool enabled = true;
  qint64 sort = 0;

  bool isUsable() const;
};

// "ads.display.units": entries with an empty id or a type other than banner dropped, sorted by sort.
std::vector<DisplayAdUnit> readDisplayAdUnits(const RemoteConfig &config);
// The first unit with the id; none when there is none or it is disabled.
std::optional<DisplayAdUnit> displayAdUnitOf(const std::vector<DisplayAdUnit> &units, const QString &unitId);

struct DisplayAdGrant {
  bool allowed = false;
  qint64 retryAfterSeconds = 15;
  std::optional<QString> grantId;
  std::optional<QDateTime> expiresAt;  // local time

  static DisplayAdGrant fromJson(const nlohmann::json &json);
  bool isUsable(const QDateTime &now) const;
  // The refusal delay: retryAfterSeconds held within 1 … 3600 s.
  std::chrono::seconds retryDelay() const;
};

// Lets one slot at a time be between the start of its authorization and its native view's answer.
class DisplayAdGate {
 public:
  bool tryAcquire() {
    if (busy_) return false;
    busy_ = true;
    return true;
  }
  void release() { busy_ = false; }
  bool busy() const { return busy_; }

 private:
  bool busy_ = false;
};

// The tallest banner for a width: the width (1 … 1200, 1 when not finite) divided by 6, within 40 … 140.
double bannerMaxHeight(double width);
// The height a "loaded" or "resized" reports on a screen of the given logical width: "heightDp" when the
// arguments are a map holding a number, within 40 and the screen's maximum; 0 for none or not above 0.
double reportedBannerHeight(const EncodableValue &arguments, double screenWidth);

// The "impression" arguments as the service takes them.
struct DisplayImpressionReport {
  std::optional<qint64> ecpmCents;
  std::optional<QString> adPlatform;
  std::optional<QString> requestId;

  static DisplayImpressionReport fromArguments(const EncodableValue &arguments);
};

// The slot timings of the configuration, each clamped to its range.
struct DisplayAdTimings {
  std::chrono::seconds firstShow{3};
  std::chrono::seconds carousel{30};
  std::chrono::seconds reload{30};
  std::chrono::seconds failureRetry{30};

  static DisplayAdTimings of(const RemoteConfig &config);
};

}  // namespace ovra
