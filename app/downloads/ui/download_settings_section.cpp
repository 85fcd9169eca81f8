/*
 * Builds the download rows of the settings page and turns clicks into update requests. The section
 * holds a copy of the stored settings that a click never changes: the request leaves through
 * env_.update, and the new value shows once setSettings() brings it back. Both setters end in
 * refresh(), which redraws the controls from that copy and the entitled concurrency. The plus
 * button first asks increaseConcurrencySetting(), which needs no widget and answers with either a
 * value to store or a toast.
 */
#include "app/downloads/ui/download_settings_section.h"

#include "app/shell/ui/action_row.h"
#include "app/shell/ui/app_card.h"
#include "app/shell/ui/app_icon.h"
#include "app/shell/ui/app_switch.h"
#include "app/shell/ui/kit_support.h"
#include "app/shell/ui/placeholders.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QVBoxLayout>

namespace ovra {

namespace download_settings_detail {

TextStyle rowTitleStyle() { return appTheme().text.bodyMedium.withWeight(500).withSize(14.5); }

QFrame *thinDivider(QWidget *parent) {
  auto *line = new QFrame(parent);
  line->setFixedHeight(1);
  line->setStyleSheet(QStringLiteral("background: %1;").arg(cssColor(appTheme().kit.neutralDividerFaint)));
  return line;
}

// A row that toggles its switch wherever it is tapped.
class SwitchRow : public QWidget {
 public:
  SwitchRow(AppSwitch *toggle, QWidget *parent) : QWidget(parent), toggle_(toggle) {
    setCursor(Qt::PointingHandCursor);
  }

 protected:
  void mouseReleaseEvent(QMouseEvent *event) override {
    // Releasing outside the row cancels the tap. click() emits the same clicked signal as the
    // switch itself, so both ways lead to the one handler set up in switchRow().
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) toggle_->click();
  }

 private:
  AppSwitch *toggle_;
};

}  // namespace download_settings_detail

// Decides on one step up from the stored value. With 3 stored, 3 entitled and a hard cap of 8, the
// target 4 exceeds only the entitlement, so the exchange is offered. With 8 stored and 10
// entitled, the target 9 exceeds the hard cap, so the toast names 8 and offers nothing.
ConcurrencyIncrease increaseConcurrencySetting(const UserSettings &settings, std::optional<int> entitled, int hardCap) {
  ConcurrencyIncrease out;
  const int target = settings.maxConcurrentTasks + 1;
  // An entitled concurrency of 0 or less is no cap at all, here as in the scheduler.
  if (entitled && *entitled > 0) {
    if (std::min(*entitled, hardCap) < target) {
      // The hard cap is tested first because an exchange cannot lift it; the offer is made only
      // when the entitlement alone stands in the way.
      if (hardCap < target) {
        out.toast = QStringLiteral("同时下载文件数已达上限（最多 %1 个）").arg(hardCap);
      } else {
        out.toast = QStringLiteral("当前并发已到上限，可用晶石兑换提升");
        out.offersExchange = true;
      }
      return out;
    }
  } else if (entitled && hardCap < target) {
    // Here the entitlement sets no cap, so the hard cap alone refuses the step. While entitled is
    // empty neither branch applies, and only the settings' own limit below bounds the value.
    out.toast = QStringLiteral("同时下载文件数已达上限（最多 %1 个）").arg(hardCap);
    return out;
  }
  // At the limit the result is the limit itself: with 10 stored and a limit of 10, the target 11
  // becomes 10 again.
  out.store = std::min(target, settings.maxConcurrentTasksLimit);
  return out;
}

DownloadSettingsSection::DownloadSettingsSection(DownloadSettingsEnv env, QWidget *parent)
    : QWidget(parent), env_(std::move(env)) {
  setObjectName(QStringLiteral("download_settings_section"));
  auto *column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(8);
  const TextStyle title = download_settings_detail::rowTitleStyle();
  auto onSurface = [](const AppTheme &t) { return t.colors.onSurface; };

  column->addWidget(new SectionHeader(QStringLiteral("下载"), {}, this));
  auto *downloads = new QWidget;
  auto *rows = new QVBoxLayout(downloads);
  rows->setContentsMargins(16, 4, 16, 4);
  rows->setSpacing(0);
  {
    auto *stepper = new QWidget(downloads);
    stepper->setObjectName(QStringLiteral("concurrency_stepper_row"));
    auto *line = new QHBoxLayout(stepper);
    line->setContentsMargins(0, 12, 0, 12);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    texts->addWidget(makeThemedLabel(QStringLiteral("同时下载文件数"), title, onSurface, stepper));
    // Created empty; refresh() sets the text and decides whether it is visible.
    effective_ = makeThemedLabel(
        QString(), appTheme().text.bodySmall, [](const AppTheme &t) { return t.colors.onSurfaceVariant; }, stepper);
    effective_->setObjectName(QStringLiteral("concurrency_effective"));
    texts->addWidget(effective_);
    line->addLayout(texts, 1);
    minus_ = makeThemedButton(QString(), ButtonVariant::tonal, stepper);
    minus_->setObjectName(QStringLiteral("concurrency_minus"));
    value_ = makeThemedLabel(QString(), title.withWeight(700), onSurface, stepper);
    value_->setObjectName(QStringLiteral("concurrency_value"));
    // The minimum width keeps the buttons in place while the number changes within it.
    value_->setMinimumWidth(28);
    value_->setAlignment(Qt::AlignCenter);
    plus_ = makeThemedButton(QString(), ButtonVariant::tonal, stepper);
    plus_->setObjectName(QStringLiteral("concurrency_plus"));
    // Icon-only steppers: the button's own padding leaves no room for a glyph at this size.
    for (auto [button, name] : {std::pair{minus_, "minus"}, std::pair{plus_, "plus"}}) {
      button->setFixedSize(40, 36);
      auto *inner = new QHBoxLayout(button);
      inner->setContentsMargins(0, 0, 0, 0);
      inner->addWidget(new AppIcon(AppIconRef::line(name), 18, std::nullopt, button), 0, Qt::AlignCenter);
    }
    // The buttons carry no text, so assistive tools need these names to tell them apart.
    minus_->setAccessibleName(QStringLiteral("减少"));
    plus_->setAccessibleName(QStringLiteral("增加"));
    line->addWidget(minus_);
    line->addWidget(value_);
    line->addWidget(plus_);
    connect(minus_, &QPushButton::clicked, this, &DownloadSettingsSection::decrease);
    connect(plus_, &QPushButton::clicked, this, &DownloadSettingsSection::increase);
    rows->addWidget(stepper);
  }
  rows->addWidget(download_settings_detail::thinDivider(downloads));
  rows->addWidget(switchRow(QStringLiteral("继续下载未完成任务"), &UserSettings::autoResume,
                            &UserSettings::Update::autoResume, downloads));
  if (env_.mobileDeviceFeatures) {
    const std::tuple<const char *, bool UserSettings::*, std::optional<bool> UserSettings::Update::*> device[] = {
        {"低电量停止下载", &UserSettings::pauseOnLowBattery, &UserSettings::Update::pauseOnLowBattery},
        {"移动网络停止下载", &UserSettings::pauseOnMetered, &UserSettings::Update::pauseOnMetered},
        {"共享加速", &UserSettings::shareAcceleration, &UserSettings::Update::shareAcceleration}};
    for (const auto &[label, field, updateField] : device) {
      // The divider goes before each row because the auto-resume row already stands above the
      // first one.
      rows->addWidget(download_settings_detail::thinDivider(downloads));
      rows->addWidget(switchRow(QString::fromUtf8(label), field, updateField, downloads));
    }
  }
  column->addWidget(new AppCard(downloads, this));

  column->addWidget(new SectionHeader(QStringLiteral("识别与翻译"), {}, this));
  auto *detect = new QWidget;
  auto *detectRows = new QVBoxLayout(detect);
  detectRows->setContentsMargins(16, 4, 16, 4);
  detectRows->setSpacing(0);
  detectRows->addWidget(switchRow(QStringLiteral("自动识别剪贴板"), &UserSettings::clipboardAutoDetect,
                                  &UserSettings::Update::clipboardAutoDetect, detect));
  detectRows->addWidget(download_settings_detail::thinDivider(detect));
  detectRows->addWidget(switchRow(QStringLiteral("仅 Wi-Fi 准备字幕翻译"), &UserSettings::subtitleMtWifiOnly,
                                  &UserSettings::Update::subtitleMtWifiOnly, detect));
  column->addWidget(new AppCard(detect, this));
  // Has to come last, since it writes to the labels, buttons and switches created above. Until
  // setSettings() is called, the rows show the default settings.
  refresh();
}

// Ties one row to one setting through two member pointers: field reads the stored bool, and
// updateField names the matching optional in an update. A new switch needs only a matching pair of
// them.
QWidget *DownloadSettingsSection::switchRow(const QString &titleText, bool UserSettings::*field,
                                            std::optional<bool> UserSettings::Update::*updateField, QWidget *parent) {
  auto *toggle = new AppSwitch(settings_.*field);
  auto *row = new download_settings_detail::SwitchRow(toggle, parent);
  auto *line = new QHBoxLayout(row);
  line->setContentsMargins(0, 12, 0, 12);
  line->addWidget(makeThemedLabel(
                      titleText, download_settings_detail::rowTitleStyle(),
                      [](const AppTheme &t) { return t.colors.onSurface; }, row),
                  1);
  // The row's constructor needs the switch, so the switch is made first and gets its parent only
  // now.
  toggle->setParent(row);
  line->addWidget(toggle);
  // Connected to clicked and not to toggled: setChecked() in refresh() emits toggled, which would
  // send an update back for every value that arrives from the store.
  connect(toggle, &QAbstractButton::clicked, this, [this, field, updateField, toggle] {
    // The switch shows the stored value until the store says otherwise.
    const bool wanted = !(settings_.*field);
    toggle->setChecked(settings_.*field);
    UserSettings::Update update;
    // Only this optional is filled in, so the request concerns a single setting.
    update.*updateField = wanted;
    if (env_.update) env_.update(update);
  });
  // Listed so that refresh() can set the switch from its field whenever settings arrive.
  switches_.emplace_back(toggle, field);
  return row;
}

void DownloadSettingsSection::setSettings(const UserSettings &settings) {
  settings_ = settings;
  refresh();
}

void DownloadSettingsSection::setEntitledConcurrency(std::optional<int> entitled) {
  entitled_ = entitled;
  refresh();
}

void DownloadSettingsSection::refresh() {
  value_->setText(QString::number(settings_.maxConcurrentTasks));
  const int inEffect = concurrencyInEffect(entitled_, settings_.maxConcurrentTasks, env_.hardCap);
  // The extra line appears only when the two numbers differ: with 5 stored and 3 in effect, the
  // row shows 5 and the line below the title says 3.
  effective_->setVisible(inEffect != settings_.maxConcurrentTasks);
  effective_->setText(QStringLiteral("实际生效 %1").arg(inEffect));
  // Only minus is disabled at its bound. Plus stays enabled, because increase() explains a refused
  // step in a toast.
  minus_->setEnabled(settings_.maxConcurrentTasks > settings_.minConcurrentTasks);
  for (auto &[toggle, field] : switches_) toggle->setChecked(settings_.*field);
}

void DownloadSettingsSection::decrease() {
  // The minimum is checked here as well as on the button, since decrease() is public and can be
  // called directly.
  if (settings_.maxConcurrentTasks <= settings_.minConcurrentTasks || !env_.update) return;
  UserSettings::Update update;
  // Counted from the stored copy, so two quick clicks at 5 both ask for 4 until setSettings()
  // delivers the new value.
  update.maxConcurrentTasks = settings_.maxConcurrentTasks - 1;
  env_.update(update);
}

void DownloadSettingsSection::increase() {
  const ConcurrencyIncrease decision = increaseConcurrencySetting(settings_, entitled_, env_.hardCap);
  if (decision.toast) {
    if (env_.toast) {
      // Copied so that the toast's action does not capture this section, which may be gone while
      // the toast is still on screen.
      auto open = env_.openRoute;
      env_.toast(*decision.toast, AppNoticeKind::info,
                 decision.offersExchange ? std::optional<QString>(QStringLiteral("去兑换")) : std::nullopt,
                 decision.offersExchange ? std::function<void()>([open] {
                   if (open) open(QStringLiteral("/benefits"));
                 })
                                         : std::function<void()>());
    }
    // A decision with a toast is a refusal, so nothing is stored even when no toast callback is
    // set.
    return;
  }
  if (!decision.store || !env_.update) return;
  UserSettings::Update update;
  update.maxConcurrentTasks = *decision.store;
  env_.update(update);
}

}  // namespace ovra
