/*
 * Builds the subtitle side panel from a model snapshot: a header with switch and settings button,
 * a scrolling track list, a local-file row and, if supplied, an AI row. The constructor does all
 * the building and does not keep the model, so a changed model needs a new panel. User input
 * travels from the child widgets through lambdas into the stored handlers, which are tested first
 * because an empty one may be passed. A track row tells a tap from a long press with a timer that
 * runs between mouse press and release.
 */
#include "app/player/ui/subtitle_panel.h"

#include "app/player/ui/subtitle_panel_chip.h"
#include "app/shell/ui/app_icon.h"
#include "app/shell/ui/app_switch.h"
#include "app/shell/ui/kit_support.h"
#include "app/shell/ui/theme.h"

#include <QContextMenuEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

#include <cmath>

namespace ovra {

namespace {

// A left press held this many milliseconds counts as a long press; a release at 300 ms is still a
// tap.
constexpr int kLongPressMs = 500;

// A plain QWidget paints a style-sheet background by itself, so the line needs no paint code. The
// height is fixed at one pixel and the layout gives the width.
QWidget *divider(QWidget *parent) {
  auto *line = new QWidget(parent);
  line->setFixedHeight(1);
  line->setStyleSheet(QStringLiteral("background:%1;").arg(cssColor(SubtitlePanelColors::divider())));
  return line;
}

// A row that calls its action when clicked anywhere.
class TapRow : public QWidget {
 public:
  TapRow(std::function<void()> onTap, QWidget *parent) : QWidget(parent), onTap_(std::move(onTap)) {
    setCursor(Qt::PointingHandCursor);
  }

 protected:
  // The widget that took the press also gets the release, even when the pointer has left it. The
  // position check therefore lets the user cancel by dragging off the row before letting go.
  void mouseReleaseEvent(QMouseEvent *event) override {
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && onTap_) {
      onTap_();
    }
  }

 private:
  std::function<void()> onTap_;
};

}  // namespace

// The source label always comes first, and empty labels are left out so that no doubled separators
// appear. A loaded, forced SRT track in English gives "本机字幕 · English · SRT · 强制". The reason is
// added after the join, for tracks that are not loaded.
QString SubtitleEntryRow::detailText(const SubtitleChoice &choice) {
  QStringList parts{choice.sourceLabel};
  if (!choice.languageLabel.isEmpty()) {
    parts.append(choice.languageLabel);
  }
  if (!choice.formatLabel.isEmpty()) {
    parts.append(choice.formatLabel);
  }
  if (choice.isForced) {
    parts.append(QStringLiteral("强制"));
  }
  if (choice.isBitmap) {
    parts.append(QStringLiteral("图片字幕"));
  }
  QString text = parts.join(QStringLiteral(" · "));
  if (!choice.loaded) {
    text += QStringLiteral(" · ") + choice.reason.value_or(QString());
  }
  return text;
}

SubtitleEntryRow::SubtitleEntryRow(const SubtitleChoice &choice, std::function<void(const QString &)> onTap,
                                   std::function<void(const SubtitleChoice &)> onLongPress, QWidget *parent)
    : QWidget(parent),
      choice_(choice),
      onTap_(std::move(onTap)),
      onLongPress_(std::move(onLongPress)),
      pressTimer_(new QTimer(this)) {
  setObjectName(QStringLiteral("subtitle-entry"));
  // An unloaded entry keeps the arrow cursor because a tap on it does nothing; long press and
  // context menu still work there.
  setCursor(choice.loaded ? Qt::PointingHandCursor : Qt::ArrowCursor);
  pressTimer_->setSingleShot(true);
  pressTimer_->setInterval(kLongPressMs);
  connect(pressTimer_, &QTimer::timeout, this, [this] {
    // Set before the callback runs, so that a release arriving while the callback is still busy,
    // say in a nested event loop, is not taken for a tap.
    longPressed_ = true;
    if (onLongPress_) {
      onLongPress_(choice_);
    }
  });
  auto *layout = new QHBoxLayout(this);
  layout->setContentsMargins(16, 8, 16, 8);
  auto *texts = new QVBoxLayout();
  texts->setSpacing(2);
  auto *title = makePlainLabel(choice.title, subtitlePanelText(14, 500),
                               choice.loaded ? SubtitlePanelColors::bright() : SubtitlePanelColors::dim(), this);
  title->setObjectName(QStringLiteral("subtitle-entry-title"));
  title->setWordWrap(true);
  // The limit comes from the label's own font, so it follows the text size: a line spacing of 20
  // gives 42 pixels.
  title->setMaximumHeight(QFontMetrics(title->font()).lineSpacing() * 2 + 2);  // at most two lines
  texts->addWidget(title);
  auto *detail = makePlainLabel(detailText(choice), subtitlePanelText(12, 400), SubtitlePanelColors::half(), this);
  detail->setObjectName(QStringLiteral("subtitle-entry-detail"));
  detail->setWordWrap(true);
  texts->addWidget(detail);
  // The stretch gives the texts all spare width, which pushes the check mark to the right edge.
  layout->addLayout(texts, 1);
  if (choice.selected) {
    auto *check = new AppIcon(AppIconRef::line("check"), 18, SubtitlePanelColors::accent(), this);
    check->setObjectName(QStringLiteral("subtitle-entry-check"));
    layout->addWidget(check);
  }
}

// Only the left button arms the timer; the secondary button reaches the long-press action through
// contextMenuEvent. Clearing the flag here starts each press afresh.
void SubtitleEntryRow::mousePressEvent(QMouseEvent *event) {
  if (event->button() == Qt::LeftButton) {
    longPressed_ = false;
    pressTimer_->start();
  }
  QWidget::mousePressEvent(event);
}

void SubtitleEntryRow::mouseReleaseEvent(QMouseEvent *event) {
  // Must be read before the timer is stopped, since stopping makes it inactive as well. An
  // inactive timer means that the long press has fired or that no left press was timed, and
  // neither may choose the entry.
  const bool wasLongPress = longPressed_ || !pressTimer_->isActive();
  pressTimer_->stop();
  if (event->button() == Qt::LeftButton && !wasLongPress && choice_.loaded && onTap_ &&
      rect().contains(event->position().toPoint())) {
    onTap_(choice_.id);
  }
  longPressed_ = false;
  QWidget::mouseReleaseEvent(event);
}

void SubtitleEntryRow::contextMenuEvent(QContextMenuEvent *event) {
  // On a desktop the secondary click is the long press.
  if (onLongPress_) {
    onLongPress_(choice_);
  }
  // Accepting the event keeps it from travelling on to the parent widgets.
  event->accept();
}

// A width of 1000 gives 380; 600 gives 228, raised to 280; 1600 gives 608, lowered to 440.
int SubtitlePanel::widthFor(int screenWidth) { return std::clamp(int(std::lround(0.38 * screenWidth)), 280, 440); }

SubtitlePanel::SubtitlePanel(const SubtitlePanelModel &model, SubtitlePanelHandlers handlers, QWidget *parent)
    : QWidget(parent), handlers_(std::move(handlers)) {
  setObjectName(QStringLiteral("subtitle-panel"));
  // Promises Qt that the panel paints all of its own pixels, so Qt does not clear them first.
  // paintEvent has to keep filling the whole rectangle, or stale content would show.
  setAttribute(Qt::WA_OpaquePaintEvent);
  auto *layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 8, 0, 8);
  layout->setSpacing(0);

  // Header: the switch and the settings button.
  auto *header = new QWidget(this);
  auto *headerLayout = new QHBoxLayout(header);
  headerLayout->setContentsMargins(16, 8, 8, 8);
  headerLayout->addWidget(
      makePlainLabel(QStringLiteral("显示字幕"), subtitlePanelText(15, 600), SubtitlePanelColors::bright(), header));
  auto *toggle = new AppSwitch(model.subtitlesOn, header);
  toggle->setObjectName(QStringLiteral("subtitle-panel-switch"));
  // Uses clicked, not toggled, so a setChecked call from code does not reach onSwitch.
  connect(toggle, &QAbstractButton::clicked, this, [this, toggle] {
    if (handlers_.onSwitch) {
      handlers_.onSwitch(toggle->isChecked());
    }
  });
  headerLayout->addWidget(toggle);
  headerLayout->addStretch(1);
  auto *settings = new QPushButton(QStringLiteral("设置"), header);
  settings->setObjectName(QStringLiteral("subtitle-panel-settings"));
  settings->setFlat(true);
  settings->setCursor(Qt::PointingHandCursor);
  // A button draws its icon on the leading side; the right-to-left direction moves the chevron
  // behind the text.
  settings->setLayoutDirection(Qt::RightToLeft);
  settings->setIcon(
      QIcon(QPixmap::fromImage(renderAppIcon(AppIconRef::line("chevron-right"), 16, SubtitlePanelColors::half()))));
  // Each arg call fills the lowest-numbered marker left, whatever its place in the string. The
  // font size is therefore the fourth argument although %4 stands second in the text.
  settings->setStyleSheet(
      QStringLiteral("QPushButton{color:%1;font-size:%4px;border:none;padding:%2px %3px;background:transparent;}")
          .arg(cssColor(SubtitlePanelColors::half()))
          .arg(ThemeMetrics::inlineButtonPaddingV)
          .arg(ThemeMetrics::inlineButtonPaddingH)
          .arg(subtitlePanelText(13).size));
  connect(settings, &QPushButton::clicked, this, [this] {
    if (handlers_.onSettings) {
      handlers_.onSettings();
    }
  });
  headerLayout->addWidget(settings);
  layout->addWidget(header);
  layout->addWidget(divider(this));

  // The track list.
  auto *scroll = new QScrollArea(this);
  scroll->setObjectName(QStringLiteral("subtitle-panel-list"));
  // Keeps the list as wide as the viewport, so long titles wrap instead of needing the horizontal
  // bar that is switched off below.
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // The scroll area and its list stay transparent so that the panel's own fill shows through.
  scroll->setStyleSheet(QStringLiteral("QScrollArea{background:transparent;}"));
  auto *list = new QWidget(scroll);
  list->setStyleSheet(QStringLiteral("background:transparent;"));
  auto *listLayout = new QVBoxLayout(list);
  listLayout->setContentsMargins(0, 8, 0, 8);
  listLayout->setSpacing(0);
  if (model.entries.isEmpty()) {
    auto *empty =
        makePlainLabel(QStringLiteral("暂无字幕"), subtitlePanelText(13, 400), SubtitlePanelColors::half(), list);
    empty->setObjectName(QStringLiteral("subtitle-panel-empty"));
    empty->setContentsMargins(16, 8, 16, 8);
    listLayout->addWidget(empty);
  } else {
    auto *caption =
        makePlainLabel(QStringLiteral("本机与内嵌字幕"), subtitlePanelText(11, 500), SubtitlePanelColors::dim(), list);
    caption->setContentsMargins(16, 4, 16, 4);
    listLayout->addWidget(caption);
    for (const SubtitleChoice &choice : model.entries) {
      // The row keeps its own copy of the choice, so the model may go away after construction. The
      // lambdas hold the panel's pointer, which stays valid because the rows are its descendants
      // and are destroyed with it.
      listLayout->addWidget(new SubtitleEntryRow(
          choice,
          [this](const QString &id) {
            if (handlers_.onEntry) {
              handlers_.onEntry(id);
            }
          },
          [this](const SubtitleChoice &c) {
            if (handlers_.onLongPress) {
              handlers_.onLongPress(c);
            }
          },
          list));
    }
  }
  // Takes up the spare height so that a short list stays at the top.
  listLayout->addStretch(1);
  // Comes after the list has its layout, as QScrollArea requires; a layout added later would leave
  // the list invisible.
  scroll->setWidget(list);
  layout->addWidget(scroll, 1);
  layout->addWidget(divider(this));

  // The local-subtitle row.
  const auto pickLocal = [this] {
    if (handlers_.onLocalFile) {
      handlers_.onLocalFile();
    }
  };
  auto *local = new TapRow(pickLocal, this);
  local->setObjectName(QStringLiteral("subtitle-panel-local"));
  auto *localLayout = new QHBoxLayout(local);
  localLayout->setContentsMargins(16, 12, 16, 12);
  localLayout->setSpacing(12);
  localLayout->addWidget(new AppIcon(AppIconRef::line("captions"), 20, SubtitlePanelColors::bright(), local), 0,
                         Qt::AlignTop);
  auto *localTexts = new QVBoxLayout();
  localTexts->setSpacing(2);
  localTexts->addWidget(
      makePlainLabel(QStringLiteral("本地字幕"), subtitlePanelText(14, 600), SubtitlePanelColors::bright(), local));
  localTexts->addWidget(makePlainLabel(QStringLiteral("选择手机里的字幕文件"), subtitlePanelText(12, 400),
                                       SubtitlePanelColors::half(), local));
  localLayout->addLayout(localTexts, 1);
  auto *choose = new SubtitlePanelChip(QStringLiteral("选择"), SubtitlePanelChip::Kind::primary, pickLocal, local);
  choose->setObjectName(QStringLiteral("subtitle-panel-local-choose"));
  localLayout->addWidget(choose);
  layout->addWidget(local);

  // Needs both the row data and the factory. The three callbacks are passed by position, as tap,
  // bilingual and regenerate, so their order matters.
  if (model.aiRow && handlers_.aiRowView) {
    QWidget *aiRow = handlers_.aiRowView(*model.aiRow,
                                         {[this] {
                                            if (handlers_.onAiRowTap) {
                                              handlers_.onAiRowTap();
                                            }
                                          },
                                          [this](bool b) {
                                            if (handlers_.onBilingual) {
                                              handlers_.onBilingual(b);
                                            }
                                          },
                                          [this] {
                                            if (handlers_.onRegenerate) {
                                              handlers_.onRegenerate();
                                            }
                                          }},
                                         this);
    // The factory may return null; the divider is added only with a real row, so none is left
    // dangling at the bottom.
    if (aiRow) {
      layout->addWidget(divider(this));
      layout->addWidget(aiRow);
    }
  }
}

// The width follows the parent's current width, or 1000 when there is no parent, which gives 380.
// The height is what the layout asks for.
QSize SubtitlePanel::sizeHint() const {
  const int pageWidth = parentWidget() ? parentWidget()->width() : 1000;
  return QSize(widthFor(pageWidth), QWidget::sizeHint().height());
}

// Covers the full rectangle, as the opaque-paint attribute set in the constructor demands.
void SubtitlePanel::paintEvent(QPaintEvent *) {
  QPainter painter(this);
  painter.fillRect(rect(), appTheme().overlay.backdrop);
}

}  // namespace ovra
