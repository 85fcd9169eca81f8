#pragma once
// The vault list ("/vault", behind the gate) and one vault resource with its files
// ("/vault/resource/:resourceId", behind the gate).

#include "app/core/container/providers.h"
#include "app/resources/domain/store/resource.h"
#include "app/resources/ui/resource_folder_loader.h"

#include <QCoroTask>
#include <QPointer>
#include <QWidget>

#include <vector>

class QVBoxLayout;

namespace ovra {

class AppBar;
class ServiceContainer;

class VaultPage : public QWidget {
  Q_OBJECT
 public:
  explicit VaultPage(ServiceContainer &container, QWidget *parent = nullptr);

 private:
  void show(const AsyncValue<std::vector<Resource>> &value);

  QPointer<ServiceContainer> container_;
  QVBoxLayout *layout_;
  QWidget *body_ = nullptr;
  ProviderSubscription subscription_;
};

// The list body: header, empty state or the two sections (the gallery builds it directly).
QWidget *makeVaultListBody(const std::vector<Resource> &resources, int autoLockMinutes,
                           std::function<void(const Resource &)> onOpen);

class VaultResourcePage : public QWidget {
  Q_OBJECT
 public:
  VaultResourcePage(ServiceContainer &container, QString resourceId, QWidget *parent = nullptr);
  QCoro::Task<void> moveOut();

 private:
  void rebuild();

  QPointer<ServiceContainer> container_;
  QString resourceId_;
  ResourceFolderLoader *loader_;
  QVBoxLayout *layout_;
  AppBar *bar_;
  QWidget *menu_ = nullptr;
  QWidget *body_ = nullptr;
  bool busy_ = false;
};

// The files of a vault resource grouped by kind (the gallery builds it directly).
QWidget *makeVaultFolderBody(const ResourceFolder &folder, std::function<void(const ResourceFile &)> onDownload,
                             std::function<void(const ResourceFile &)> onOpen);

}  // namespace ovra
