#pragma once

#include "app/core/clock.h"

#include <QFrame>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class QLabel;
class QPushButton;

namespace ovra {

// The tone of a notice; only its look depends on it.
enum class AppNoticeKind { info, success, error };

inline constexpr std::chrono::milliseconds kDefaultToastDuration{2800};

struct ToastRequest {
  QString message;
  AppNoticeKind tone = AppNoticeKind::info;
  int sequence = 0;
  std::optional<QString> actionLabel;
  std::function<void()> action;
  std::chrono::milliseconds duration = kDefaultToastDuration;

  // Two requests that would look the same: the second one is not shown again.
  bool looksLike(const ToastRequest &other) const {
    return message == other.message && tone == other.tone && actionLabel == other.actionLabel;
  }
};

// The notice card in the middle of the window.
class ToastCard : public QFrame {
  Q_OBJECT
 public:
  ToastCard(const ToastRequest &request, std::function<void()> onAction, QWidget *parent);
};

// The app-wide layer above all pages that shows one notice at a time. It sits above the router, so a
// notice stays while the user navigates.
class ToastHost : public QWidget {
  Q_OBJECT
 public:
  explicit ToastHost(TimerSource &timers, QWidget *parent = nullptr);
  ~ToastHost() override;

  // The routed content below the notices.
  void setContent(QWidget *content);
  void show(ToastRequest request);
  using QWidget::show;  // the request overload must not hide the widget's own show()

  const std::optional<ToastRequest> &current() const { return current_; }
  int sequence() const { return sequence_; }
  ToastCard *card() const { return card_; }

  // The host that showAppToast uses: the one created last and still alive.
  static ToastHost *active();

 protected:
  void resizeEvent(QResizeEvent *event) override;

 private:
  void hide();
  void tapAction();
  void placeCard();
  void dropCard();

  // How far the card's shadow (blur 28, 12 down) reaches beyond the card.
  static constexpr int kShadowReach = 44;
  TimerSource &timers_;
  QPointer<QWidget> content_;
  QPointer<ToastCard> card_;
  std::optional<ToastRequest> current_;
  int sequence_ = 0;
  std::unique_ptr<Timer> hideTimer_;
};

// Shows a short notice. Without a toast host (before the routed app exists) it falls back to a plain
// 4-second bar at the bottom of messenger, where the tone is not shown.
void showAppToast(const QString &message, QWidget *messenger = nullptr,
                  std::chrono::milliseconds duration = kDefaultToastDuration,
                  std::optional<QString> actionLabel = std::nullopt, AppNoticeKind tone = AppNoticeKind::info,
                  std::function<void()> action = {});

}  // namespace ovra
