// The files of a resource as task creation and streaming sessions need them.

#include "app/downloads/task_resources.h"

#include "app/data/daos/dao_base.h"

namespace ovra {

// An unknown resource and one without files both give an empty list, not an error.
QCoro::Task<std::vector<TaskResourceFileInfo>> DatabaseTaskResources::listFiles(QString resourceId) {
  auto job = [resourceId](db::Connection& c) {
    std::vector<TaskResourceFileInfo> files;
    for (const db::ResourceFileRow& row : c.selectRows<db::ResourceFileRow>(
             QStringLiteral("SELECT * FROM \"resource_files\" WHERE \"resource_id\" = ? ORDER BY \"file_index\""),
             {resourceId})) {
      // The braces fill the first four members in the order the struct declares them, so
      // reordering the struct would change what lands where. The remaining ones are set by name.
      TaskResourceFileInfo info{row.id, row.resourceId, row.fileIndex, row.downloadStatus};
      info.size = row.size;
      info.path = row.path;
      info.name = row.name;
      info.mediaType = row.mediaType;
      files.push_back(std::move(info));
    }
    return files;
  };
  return database_->run(job);
}

}  // namespace ovra
