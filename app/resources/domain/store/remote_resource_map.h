#pragma once
// The service's resource list as a sync holds it.

#include "app/resources/domain/store/resource.h"

#include <QHash>
#include <QStringList>

#include <vector>

namespace ovra {

// One resource of the service's list during a sync.
struct RemoteResourceEntry {
  Resource resource;
  QStringList trackers;
};

// The service's list keyed by info-hash, in order of first appearance; a later object with the same
// info-hash replaces the value.
class RemoteResourceMap {
 public:
  void insert(const QString &infoHash, RemoteResourceEntry entry) {
    if (const auto it = index_.constFind(infoHash); it != index_.cend()) {
      entries_[*it] = std::move(entry);
      return;
    }
    index_.insert(infoHash, entries_.size());
    entries_.push_back(std::move(entry));
  }
  const RemoteResourceEntry *find(const QString &infoHash) const {
    const auto it = index_.constFind(infoHash);
    return it == index_.cend() ? nullptr : &entries_[*it];
  }
  const std::vector<RemoteResourceEntry> &entries() const { return entries_; }
  qsizetype size() const { return qsizetype(entries_.size()); }

 private:
  std::vector<RemoteResourceEntry> entries_;
  QHash<QString, size_t> index_;
};

}  // namespace ovra
