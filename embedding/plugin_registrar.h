#pragma once

#include <string>

#include "embedding/embedding_export.h"

class QWidget;

namespace ovra {

class BinaryMessenger;

// What one platform plug-in gets when it registers: the host's side of the messenger (to install its
// channels) and the view it serves.
class OVRA_EMBEDDING_API PluginRegistrar {
 public:
  PluginRegistrar(std::string pluginName, BinaryMessenger *messenger, QWidget *view)
      : pluginName_(std::move(pluginName)), messenger_(messenger), view_(view) {}

  const std::string &pluginName() const { return pluginName_; }
  BinaryMessenger *messenger() const { return messenger_; }
  QWidget *view() const { return view_; }

 private:
  std::string pluginName_;
  BinaryMessenger *messenger_;
  QWidget *view_;
};

}  // namespace ovra
