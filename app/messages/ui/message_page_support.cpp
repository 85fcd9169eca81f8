/*
 * Builds the widgets and texts the message lists draw with. messageFeedView turns a feed value
 * into one body and wraps it in a ListPlaceholder in every state, so the refresh action is there
 * for errors and empty lists too. ElidedLabel keeps the full text and cuts it again when its width
 * or font changes, which lets it be built before either is final.
 */
#include "app/messages/ui/message_page_support.h"

#include "app/core/format.h"
#include "app/shell/ui/app_bar.h"
#include "app/shell/ui/kit_support.h"
#include "app/shell/ui/view_error.h"

#include <QEvent>
#include <QFontMetrics>
#include <QPainter>
#include <QUrl>
#include <QVBoxLayout>

namespace ovra {

QString messageDetailLocation(const QString &id) {
  // The encoded bytes are plain ASCII, so fromLatin1 loses nothing: the id "a/b c" gives
  // "/messages/a%2Fb%20c".
  return QStringLiteral("/messages/") + QString::fromLatin1(QUrl::toPercentEncoding(id));
}

namespace {

// A plain-text label that cuts its text to a number of lines with an ellipsis at its current width.
class ElidedLabel : public QLabel {
 public:
  ElidedLabel(const QString &text, int lines, QWidget *parent) : QLabel(parent), full_(text), lines_(lines) {
    setTextFormat(Qt::PlainText);
    setWordWrap(true);
    // The width hint is ignored so that a long text cannot widen the column around it.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    relayout();
  }

 protected:
  void resizeEvent(QResizeEvent *event) override {
    QLabel::resizeEvent(event);
    relayout();
  }
  void changeEvent(QEvent *event) override {
    QLabel::changeEvent(event);
    if (event->type() == QEvent::FontChange) relayout();
  }

 private:
  // Cuts full_ line by line: earlier lines take the longest start that fits, breaking inside words
  // if need be, and the last allowed line is elided. The fixed height set at the end can cause
  // another resize, but the same width gives the same text, so this settles.
  void relayout() {
    const int width = qMax(40, this->width());
    const QFontMetrics metrics(font());
    QString shown;
    QString rest = full_;
    // Line breaks in the text become blanks, so the breaks counted for the height are those added
    // below.
    rest.replace(QLatin1Char('\n'), QLatin1Char(' '));
    for (int line = 0; line < lines_ && !rest.isEmpty(); ++line) {
      if (line == lines_ - 1) {
        shown += metrics.elidedText(rest, Qt::ElideRight, width);
        break;
      }
      // The longest start that fits, found by halving (bodies can be long).
      int low = 1;
      int high = int(rest.size());
      while (low < high) {
        // Rounds up so that low = mid makes progress: with low 4 and high 5, rounding down would
        // give 4 again and loop forever.
        const int mid = (low + high + 1) / 2;
        if (metrics.horizontalAdvance(rest.left(mid)) <= width)
          low = mid;
        else
          high = mid - 1;
      }
      int fit = low;
      // Steps back rather than part a surrogate pair between two lines; the minimum of 1 keeps
      // rest shrinking.
      if (fit < rest.size() && rest[fit - 1].isHighSurrogate()) fit = qMax(1, fit - 1);
      shown += rest.left(fit) + QLatin1Char('\n');
      rest = rest.mid(fit);
    }
    if (shown.endsWith(QLatin1Char('\n'))) shown.chop(1);
    if (text() != shown) setText(shown);
    // Two breaks make three lines; an empty text still takes the height of one.
    setFixedHeight(metrics.lineSpacing() * qMax(1, int(shown.count(QLatin1Char('\n'))) + 1));
  }

  QString full_;
  int lines_;
};

class UnreadDot : public QWidget {
 public:
  explicit UnreadDot(const QColor &color) : color_(color) {
    setFixedSize(8, 8);
    setObjectName(QStringLiteral("message_unread_dot"));
  }

 protected:
  void paintEvent(QPaintEvent *) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(color_);
    painter.drawEllipse(rect());
  }

 private:
  QColor color_;
};

}  // namespace

QWidget *makeUnreadDot(const QColor &color) { return new UnreadDot(color); }

QLabel *elidedServiceLabel(const QString &text, const TextStyle &style, int lines, QWidget *parent) {
  auto *label = new ElidedLabel(text, lines, parent);
  if (style.color.isValid()) {
    styleLabel(label, style, style.color);
  } else {
    // Without a colour in the style just the font is set, so the palette's text colour stays.
    label->setFont(style.font());
  }
  return label;
}

QWidget *messageFeedView(const AsyncValue<MessageFeed> &value, const MessageFeedViewSpec &spec) {
  if (value.isLoading()) return new ListPlaceholder(new LoadingView(spec.loadingText), spec.refresh);
  if (value.hasError())
    return new ListPlaceholder(new RetryErrorView(viewErrorFrom(value.error()), spec.retry), spec.refresh);
  const MessageFeed &feed = value.value();
  // A failed refresh fills the body only when there is nothing to list; with items it becomes the
  // banner above them.
  if (feed.items.empty()) {
    if (feed.error)
      return new ListPlaceholder(new RetryErrorView(viewErrorFrom(*feed.error), spec.retry), spec.refresh);
    return new ListPlaceholder(new EmptyState(spec.empty), spec.refresh);
  }
  auto *column = new QWidget;
  auto *layout = new QVBoxLayout(column);
  layout->setContentsMargins(16, 12, 16, 24);
  layout->setSpacing(spec.dividers ? 0 : spec.gap);
  if (feed.error) {
    auto *banner = new InlineErrorCard(viewErrorFrom(*feed.error), spec.retry);
    banner->setObjectName(QStringLiteral("message_feed_error_banner"));
    layout->addWidget(banner);
  }
  bool first = true;
  for (const MessageItem &item : feed.items) {
    // Dividers go between items, so three items get two, and spec.gap is not used then.
    if (spec.dividers && !first) layout->addWidget(new Divider);
    layout->addWidget(spec.itemView(item));
    first = false;
  }
  layout->addStretch(1);
  return new ListPlaceholder(column, spec.refresh);
}

QString messageAge(const QDateTime &time, const Clock &clock) { return Format::relativeTime(time, clock); }

}  // namespace ovra
