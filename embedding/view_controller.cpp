#include "embedding/view_controller.h"

#include <QFileInfo>
#include <QLibrary>
#include <QVBoxLayout>
#include <QWidget>
#include <QtGlobal>

#include "embedding/app_engine.h"
#include "embedding/app_entry.h"
#include "embedding/binary_messenger.h"

namespace ovra {

ViewController::ViewController(int width, int height, const EngineProject &project)
    : arguments_(project.entrypointArguments()) {
  const QString modulePath = QString::fromStdString(project.appModulePath());
  if (!QFileInfo(modulePath).isFile()) {
    // Checked first: the loader's own message names the last file variant it tried, not this one.
    fail("app module not loaded: no file at " + modulePath.toStdString());
    return;
  }
  // The module stays mapped for the rest of the process: unloading it under live widgets would leave
  // dangling code pointers. Destroying a QLibrary never unloads (only unload() does), so the handle
  // itself need not outlive this constructor.
  QLibrary library(modulePath);
  // Bind everything now: a module with an unresolved symbol fails here with a clear message instead of
  // crashing on first use.
  library.setLoadHints(QLibrary::ResolveAllSymbolsHint);
  if (!library.load()) {
    fail("app module not loaded: " + library.errorString().toStdString());
    return;
  }
  auto entry = reinterpret_cast<OvraAppEntry>(library.resolve(kAppEntrySymbol));
  if (!entry) {
    fail(std::string("app entry point missing: ") + kAppEntrySymbol + " in " + modulePath.toStdString());
    return;
  }

  messengers_ = std::make_unique<BinaryMessengerPair>();
  view_ = new QWidget();
  view_->setObjectName(QStringLiteral("ovra_view"));
  view_->resize(qMax(width, 1), qMax(height, 1));
  auto *layout = new QVBoxLayout(view_);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);

  OvraAppContext context{};
  context.structSize = sizeof(OvraAppContext);
  context.messenger = messengers_->appSide();
  context.arguments = &arguments_;
  context.parent = view_;
  QWidget *root = entry(&context);
  if (!root) {
    delete view_;
    messengers_.reset();
    fail("app entry returned no view");
    return;
  }
  layout->addWidget(root);
  engine_ = std::make_unique<AppEngine>(messengers_->hostSide(), view_);
}

ViewController::~ViewController() {
  // The app's widgets go first (they may still hold channels), then the engine, then the messengers.
  // The view may already be gone if a parent widget deleted it.
  delete view_.data();
  engine_.reset();
  messengers_.reset();
}

BinaryMessenger *ViewController::messenger() const { return engine_ ? engine_->messenger() : nullptr; }

QWidget *ViewController::view() const { return engine_ ? view_.data() : nullptr; }

void ViewController::fail(std::string why) {
  error_ = std::move(why);
  qWarning("%s", error_.c_str());
}

}  // namespace ovra
