#pragma once

#include <QPointer>
#include <QWidget>

#include <memory>
#include <string>

#include "embedding/embedding_export.h"
#include "embedding/engine_project.h"

namespace ovra {

class AppEngine;
class BinaryMessenger;
class BinaryMessengerPair;

// Loads the app module from the project's data folder, calls its one exported entry point with the app's
// side of the messenger and the entry arguments, and hosts the root view it returns.
//
// When the module, its entry point or its view is missing, the controller has no engine and no view and
// errorString() says why (also logged). The module is never unloaded: its code backs widgets, vtables and
// statics that can outlive this object.
class OVRA_EMBEDDING_API ViewController {
 public:
  ViewController(int width, int height, const EngineProject &project);
  ~ViewController();
  ViewController(const ViewController &) = delete;
  ViewController &operator=(const ViewController &) = delete;

  AppEngine *engine() const { return engine_.get(); }
  // The host's side of the messenger (the app has the other); null without an engine.
  BinaryMessenger *messenger() const;
  // The root view: a plain container holding the app's widget. Null without an engine.
  QWidget *view() const;

  const std::string &errorString() const { return error_; }

 private:
  void fail(std::string why);

  std::unique_ptr<BinaryMessengerPair> messengers_;
  QPointer<QWidget> view_;  // owned; a parent window may delete it first
  std::unique_ptr<AppEngine> engine_;
  std::vector<std::string> arguments_;
  std::string error_;
};

}  // namespace ovra
