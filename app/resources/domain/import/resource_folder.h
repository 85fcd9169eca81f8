#pragma once
// One resource as its folder page shows it: the detail and the files that are on this device.

#include "app/downloads/domain/tasks/task.h"
#include "app/resources/domain/store/resource_file.h"

#include <QHash>

namespace ovra {

struct ResourceFolder {
  ResourceDetail detail;
  QHash<QString, LocalFile> localFiles;  // resource file id -> local file; empty for a guest preview

  bool operator==(const ResourceFolder &) const = default;
};

}  // namespace ovra
