#pragma once

#include "app/shell/router/route_table.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QStackedWidget>

#include <array>
#include <functional>
#include <memory>
#include <vector>

namespace ovra {

class AppRouter;

// Builds the page of one matched location. A page is a plain widget; the router owns it while it is
// on a stack and deletes it when it is closed.
using PageBuilder = std::function<QWidget *(const RouteMatch &match, AppRouter &router)>;

// What the tabbed shell sees of the router: the current branch and the one way to switch branches.
class ShellNavigation {
 public:
  virtual ~ShellNavigation() = default;
  virtual int currentBranch() const = 0;
  // Shows a branch as it was left, or at its root page (dropping what was pushed on it).
  virtual void goBranch(int index, bool atRoot) = 0;
};

// Builds the shell frame around the branch pages; the frame must show branchContent.
using ShellBuilder = std::function<QWidget *(ShellNavigation &navigation, QWidget *branchContent)>;

// Emitted when a page on a stack is closed (popped, replaced, or the router goes away); an awaited
// push resumes on it.
class PageHandle : public QObject {
  Q_OBJECT
 public:
  using QObject::QObject;
  bool isClosed() const { return closed_; }
  void close() {
    if (closed_) return;
    closed_ = true;
    emit closed();
  }
 signals:
  void closed();

 private:
  bool closed_ = false;
};

// The app's one router: the route table, the tabbed shell whose six branches keep their page stacks,
// the full pages above the shell, and navigation by location text.
class AppRouter : public QObject, public ShellNavigation {
  Q_OBJECT
 public:
  struct Options {
    std::function<PageBuilder(RouteId)> pageBuilders;  // empty or an empty builder: a placeholder page
    ShellBuilder shellBuilder;                         // empty: a plain tab strip over the branches
    QString initialLocation = QStringLiteral("/home");
  };

  explicit AppRouter(Options options);
  ~AppRouter() override;

  // The widget that shows whatever the router shows. The router deletes it when it goes, unless a
  // parent widget deleted it first.
  QWidget *view() const { return view_; }

  // Makes location the current one: inside the shell the owning branch is shown with that page on its
  // stack; a full page replaces the full pages shown above the shell.
  void go(const QString &location);
  // Shows the location's page above the current one; completes when that page is closed.
  QCoro::Task<void> push(const QString &location);
  // Same, for callers that do not wait: the handle says when the page is closed (null when nothing
  // was pushed).
  QPointer<PageHandle> pushPage(const QString &location);
  // Closes the top page of the nearest stack; a branch root is never closed. False when nothing was.
  bool pop();

  int currentBranch() const override { return currentBranch_; }
  void goBranch(int index, bool atRoot) override;

  // The location of the page on top: a full page, else the current branch's top page.
  QString currentLocation() const;
  // The page on top (for tests and for a page that wants its own route).
  QWidget *currentPage() const;
  int branchDepth(int index) const;
  int fullPageDepth() const { return static_cast<int>(fullPages_.size()); }

  // Unknown locations never show an error page: everything but "/home" itself leads home.
  void onUnknownLocation(const QString &location);

 signals:
  void locationChanged(const QString &location);

 private:
  struct PageEntry {
    RouteMatch match;
    QPointer<QWidget> widget;
    QPointer<PageHandle> handle;
  };
  struct Branch {
    QStackedWidget *stack = nullptr;
    std::vector<PageEntry> pages;
  };

  PageEntry buildEntry(const RouteMatch &match);
  void closeEntry(PageEntry &entry);
  void truncateBranch(Branch &branch, std::size_t keep);
  void closeFullPages();
  void ensureBranchRoot(int index);
  void showTop();
  QPointer<PageHandle> pushMatch(const RouteMatch &match);

  Options options_;
  QPointer<QStackedWidget> view_;
  QPointer<QWidget> shellFrame_;
  QPointer<QStackedWidget> branchContent_;
  std::array<Branch, kShellBranchCount> branches_{};
  std::vector<PageEntry> fullPages_;
  int currentBranch_ = 0;
};

}  // namespace ovra
