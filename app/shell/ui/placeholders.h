#pragma once

// The placeholders every data page shows: loading, empty, failed (full page or inline), the wrapper that
// keeps a placeholder pullable inside a refreshable list, and the end-of-list line.

#include <QScrollArea>
#include <QWidget>

#include <functional>
#include <optional>

#include "app/shell/ui/app_icon_ref.h"

class QLabel;
class QPushButton;
class QVariantAnimation;

namespace ovra {

// What the error views show of a failure: the user message, the optional advice line, and whether the
// failure asks the user to sign in. Pages fill it from the error model (user message, advice text,
// sign-in kinds); the views never read an error themselves.
struct ViewError {
  QString message;
  std::optional<QString> advice;
  bool signIn = false;
};

// A filled, tonal, outlined or text button in the theme's component styles.
enum class ButtonVariant { filled, tonal, outlined, text };
QPushButton *makeThemedButton(const QString &label, ButtonVariant variant, QWidget *parent = nullptr);

// The theme's circular progress indicator (indeterminate).
class CircularSpinner : public QWidget {
  Q_OBJECT
 public:
  CircularSpinner(qreal diameter, qreal stroke, QWidget *parent = nullptr);
  qreal diameter() const { return diameter_; }
  qreal stroke() const { return stroke_; }

 protected:
  void paintEvent(QPaintEvent *) override;

 private:
  qreal diameter_;
  qreal stroke_;
  QVariantAnimation *anim_;
};

class LoadingView : public QWidget {
  Q_OBJECT
 public:
  explicit LoadingView(const QString &message, bool compact = false, QWidget *parent = nullptr);
  CircularSpinner *spinner() const { return spinner_; }
  QLabel *messageLabel() const { return message_; }

 private:
  CircularSpinner *spinner_;
  QLabel *message_;
};

class EmptyState : public QWidget {
  Q_OBJECT
 public:
  struct Options {
    AppIconRef icon = AppIconRef::line("inbox");
    QString title;
    QString message;
    QString actionLabel;
    std::function<void()> action;
    bool primary = false;
  };
  explicit EmptyState(Options options, QWidget *parent = nullptr);

  QWidget *iconCircle() const { return circle_; }
  QLabel *titleLabel() const { return title_; }          // nullptr without a title
  QLabel *messageLabel() const { return message_; }      // nullptr without a message
  QPushButton *actionButton() const { return action_; }  // nullptr without label and action

 private:
  QWidget *circle_;
  QLabel *title_ = nullptr;
  QLabel *message_ = nullptr;
  QPushButton *action_ = nullptr;
};

// A failure with a retry button; for the sign-in kinds also "登录 / 注册", which opens the sign-in page.
class RetryErrorView : public QWidget {
  Q_OBJECT
 public:
  RetryErrorView(ViewError error, std::function<void()> onRetry, const QString &retryLabel = QStringLiteral("重试"),
                 bool compact = false, QWidget *parent = nullptr);

  QLabel *messageLabel() const { return message_; }
  QLabel *adviceLabel() const { return advice_; }  // nullptr without advice
  QPushButton *retryButton() const { return retry_; }
  QPushButton *signInButton() const { return signIn_; }  // nullptr unless the failure asks to sign in
  qreal iconSize() const { return compact_ ? 18 : 40; }

 private:
  bool compact_;
  QLabel *message_;
  QLabel *advice_ = nullptr;
  QPushButton *retry_;
  QPushButton *signIn_ = nullptr;
};

// The card above a list whose last refresh failed while its earlier items are still shown.
class InlineErrorCard : public QWidget {
  Q_OBJECT
 public:
  // The detail line is the given detail, else the error's advice.
  InlineErrorCard(ViewError error, std::function<void()> onRetry, const QString &retryLabel = QStringLiteral("重试"),
                  std::optional<QString> detail = std::nullopt, QWidget *parent = nullptr);

  QLabel *messageLabel() const { return message_; }
  QLabel *detailLabel() const { return detail_; }  // nullptr without a detail line
  QPushButton *retryButton() const { return retry_; }
  QPushButton *signInButton() const { return signIn_; }

 protected:
  void paintEvent(QPaintEvent *) override;

 private:
  QLabel *message_;
  QLabel *detail_ = nullptr;
  QPushButton *retry_;
  QPushButton *signIn_ = nullptr;
};

// Keeps a placeholder at least as tall as the visible area of its list and pullable even when nothing
// scrolls: a downward drag of kPullDistance, or a wheel turn upwards at the top, asks for a refresh.
class ListPlaceholder : public QScrollArea {
  Q_OBJECT
 public:
  static constexpr int kPullDistance = 48;

  explicit ListPlaceholder(QWidget *child, std::function<void()> onRefresh = {}, QWidget *parent = nullptr);
  QWidget *child() const { return child_; }

 signals:
  void refreshRequested();

 protected:
  void resizeEvent(QResizeEvent *event) override;
  bool eventFilter(QObject *watched, QEvent *event) override;

 private:
  void requestRefresh();

  QWidget *child_;
  std::function<void()> onRefresh_;
  std::optional<QPointF> pressAt_;
  bool pulled_ = false;
};

// "——  已经到底了  ——"
class ListEndMarker : public QWidget {
  Q_OBJECT
 public:
  static const QString kText;
  explicit ListEndMarker(QWidget *parent = nullptr);
  QLabel *label() const { return label_; }

 private:
  QLabel *label_;
};

}  // namespace ovra
