#include "app/shell/router/app_router.h"

#include "app/core/signal_wait.h"
#include "app/shell/entry/error_hooks.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace ovra {

namespace router_detail {

// Shown for routes whose pages belong to parts of the app that are not there yet.
QWidget *buildPlaceholderPage(const RouteMatch &match) {
  auto *page = new QWidget;
  page->setObjectName(QStringLiteral("placeholder_page"));
  auto *layout = new QVBoxLayout(page);
  auto *label = new QLabel(match.path, page);
  label->setObjectName(QStringLiteral("placeholder_page_path"));
  label->setTextFormat(Qt::PlainText);
  label->setAlignment(Qt::AlignCenter);
  layout->addWidget(label);
  return page;
}

// The plain frame used until the home shell's own frame is given: one button per branch above the
// branch pages. Choosing the current branch again returns it to its root page.
QWidget *buildDefaultShell(ShellNavigation &navigation, QWidget *branchContent) {
  static const char *const labels[kShellBranchCount] = {"首页", "云盘", "传输", "我的", "福利中心", "公告"};
  auto *frame = new QWidget;
  frame->setObjectName(QStringLiteral("home_shell"));
  auto *column = new QVBoxLayout(frame);
  column->setContentsMargins(0, 0, 0, 0);
  auto *strip = new QHBoxLayout;
  for (int index = 0; index < kShellBranchCount; ++index) {
    auto *button = new QPushButton(QString::fromUtf8(labels[index]), frame);
    button->setObjectName(QStringLiteral("shell_tab_%1").arg(index));
    QObject::connect(button, &QPushButton::clicked, frame,
                     [&navigation, index] { navigation.goBranch(index, navigation.currentBranch() == index); });
    strip->addWidget(button);
  }
  column->addLayout(strip);
  column->addWidget(branchContent, 1);
  return frame;
}

}  // namespace router_detail

AppRouter::AppRouter(Options options) : options_(std::move(options)) {
  view_ = new QStackedWidget;
  view_->setObjectName(QStringLiteral("app_router_view"));
  branchContent_ = new QStackedWidget;
  branchContent_->setObjectName(QStringLiteral("shell_branches"));
  for (auto &branch : branches_) {
    branch.stack = new QStackedWidget;
    branchContent_->addWidget(branch.stack);
  }
  QWidget *frame = nullptr;
  if (options_.shellBuilder) {
    frame = buildViewGuarded([this] { return options_.shellBuilder(*this, branchContent_); });
  } else {
    frame = router_detail::buildDefaultShell(*this, branchContent_);
  }
  shellFrame_ = frame;
  view_->addWidget(frame);
  go(options_.initialLocation);
}

AppRouter::~AppRouter() {
  // Awaited pushes must not wait forever for pages that go with the router.
  closeFullPages();
  for (auto &branch : branches_) truncateBranch(branch, 0);
  delete view_.data();
}

AppRouter::PageEntry AppRouter::buildEntry(const RouteMatch &match) {
  PageEntry entry;
  entry.match = match;
  PageBuilder builder = options_.pageBuilders ? options_.pageBuilders(match.id) : PageBuilder{};
  entry.widget = buildViewGuarded([&]() -> QWidget * {
    if (!builder) return router_detail::buildPlaceholderPage(match);
    return builder(match, *this);
  });
  entry.widget->setProperty("ovra_location", match.location);
  entry.handle = new PageHandle;  // not a child: it must outlive the router for a pending push
  return entry;
}

void AppRouter::closeEntry(PageEntry &entry) {
  if (entry.widget) {
    entry.widget->hide();
    entry.widget->deleteLater();
  }
  if (QPointer<PageHandle> handle = entry.handle) {
    handle->close();
    // An awaiting push resumes on the next turn of the event loop; the handle goes on a later one, so
    // whoever still holds it after the push sees it closed rather than gone.
    QMetaObject::invokeMethod(
        handle.data(),
        [handle] {
          if (handle) handle->deleteLater();
        },
        Qt::QueuedConnection);
  }
}

void AppRouter::truncateBranch(Branch &branch, std::size_t keep) {
  while (branch.pages.size() > keep) {
    auto entry = std::move(branch.pages.back());
    branch.pages.pop_back();
    if (branch.stack && entry.widget) branch.stack->removeWidget(entry.widget);
    closeEntry(entry);
  }
}

void AppRouter::closeFullPages() {
  while (!fullPages_.empty()) {
    auto entry = std::move(fullPages_.back());
    fullPages_.pop_back();
    if (view_ && entry.widget) view_->removeWidget(entry.widget);
    closeEntry(entry);
  }
}

void AppRouter::ensureBranchRoot(int index) {
  auto &branch = branches_[static_cast<std::size_t>(index)];
  if (!branch.pages.empty()) return;
  for (const auto &definition : routeDefinitions()) {
    if (definition.branch == index && !definition.parent) {
      auto match = matchRoute(QString::fromLatin1(definition.pattern));
      auto entry = buildEntry(*match);
      branch.stack->addWidget(entry.widget);
      branch.pages.push_back(std::move(entry));
      return;
    }
  }
}

void AppRouter::showTop() {
  if (!view_) return;
  if (!fullPages_.empty()) {
    view_->setCurrentWidget(fullPages_.back().widget);
  } else {
    auto &branch = branches_[static_cast<std::size_t>(currentBranch_)];
    if (!branch.pages.empty()) branch.stack->setCurrentWidget(branch.pages.back().widget);
    branchContent_->setCurrentWidget(branch.stack);
    view_->setCurrentWidget(shellFrame_);
  }
  emit locationChanged(currentLocation());
}

void AppRouter::go(const QString &location) {
  const auto match = matchRoute(location);
  if (!match) {
    onUnknownLocation(location);
    return;
  }
  // The pages go() stacks: the matched page above its parent, if it has one.
  std::vector<RouteMatch> chain;
  if (const auto parent = routeDefinition(match->id).parent) chain.push_back(*matchRoute(routeLocationOf(*parent)));
  chain.push_back(*match);

  if (match->branch >= 0) {
    closeFullPages();
    currentBranch_ = match->branch;
    ensureBranchRoot(match->branch);
    auto &branch = branches_[static_cast<std::size_t>(match->branch)];
    // The branch root keeps its state; what was stacked on it is replaced.
    truncateBranch(branch, 1);
    if (chain.front().id == branch.pages.front().match.id) {
      branch.pages.front().match = chain.front();
      branch.pages.front().widget->setProperty("ovra_location", chain.front().location);
      chain.erase(chain.begin());
    }
    for (const auto &step : chain) {
      auto entry = buildEntry(step);
      branch.stack->addWidget(entry.widget);
      branch.pages.push_back(std::move(entry));
    }
  } else {
    closeFullPages();
    for (const auto &step : chain) {
      auto entry = buildEntry(step);
      view_->addWidget(entry.widget);
      fullPages_.push_back(std::move(entry));
    }
  }
  showTop();
}

QPointer<PageHandle> AppRouter::pushMatch(const RouteMatch &match) {
  auto entry = buildEntry(match);
  QPointer<PageHandle> handle = entry.handle;
  if (match.branch < 0 || !fullPages_.empty()) {
    view_->addWidget(entry.widget);
    fullPages_.push_back(std::move(entry));
  } else {
    const bool otherBranch = match.branch != currentBranch_;
    currentBranch_ = match.branch;
    ensureBranchRoot(match.branch);
    auto &branch = branches_[static_cast<std::size_t>(match.branch)];
    // Opened from another tab, the page starts from the branch's root: the pages left there earlier
    // (a resource opened from home the time before) are not walked through again on back.
    if (otherBranch) truncateBranch(branch, 1);
    branch.stack->addWidget(entry.widget);
    branch.pages.push_back(std::move(entry));
  }
  showTop();
  return handle;
}

QPointer<PageHandle> AppRouter::pushPage(const QString &location) {
  const auto match = matchRoute(location);
  if (!match) {
    onUnknownLocation(location);
    return nullptr;
  }
  return pushMatch(*match);
}

QCoro::Task<void> AppRouter::push(const QString &location) {
  QPointer<PageHandle> handle = pushPage(location);
  // From here on only the handle is touched: the router may be gone when the page closes.
  if (!handle || handle->isClosed()) co_return;
  co_await nextSignal(handle.data(), &PageHandle::closed);
}

bool AppRouter::pop() {
  if (!fullPages_.empty()) {
    auto entry = std::move(fullPages_.back());
    fullPages_.pop_back();
    view_->removeWidget(entry.widget);
    closeEntry(entry);
    showTop();
    return true;
  }
  auto &branch = branches_[static_cast<std::size_t>(currentBranch_)];
  if (branch.pages.size() <= 1) return false;
  truncateBranch(branch, branch.pages.size() - 1);
  showTop();
  return true;
}

void AppRouter::goBranch(int index, bool atRoot) {
  if (index < 0 || index >= kShellBranchCount) return;
  closeFullPages();
  currentBranch_ = index;
  ensureBranchRoot(index);
  if (atRoot) truncateBranch(branches_[static_cast<std::size_t>(index)], 1);
  showTop();
}

QString AppRouter::currentLocation() const {
  if (!fullPages_.empty()) return fullPages_.back().match.location;
  const auto &branch = branches_[static_cast<std::size_t>(currentBranch_)];
  return branch.pages.empty() ? QString() : branch.pages.back().match.location;
}

QWidget *AppRouter::currentPage() const {
  if (!fullPages_.empty()) return fullPages_.back().widget;
  const auto &branch = branches_[static_cast<std::size_t>(currentBranch_)];
  return branch.pages.empty() ? nullptr : branch.pages.back().widget.data();
}

int AppRouter::branchDepth(int index) const {
  if (index < 0 || index >= kShellBranchCount) return 0;
  return static_cast<int>(branches_[static_cast<std::size_t>(index)].pages.size());
}

void AppRouter::onUnknownLocation(const QString &location) {
  if (location == QLatin1String("/home")) return;
  go(QStringLiteral("/home"));
}

}  // namespace ovra
