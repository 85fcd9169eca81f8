/*
 * Sets up a listening host around each channel test and takes it down in reverse order; the lookup
 * helpers record a test failure and return a static empty value when an entry is missing.
 */
#include "host/torrent/channel_fixture.h"

#include <QCoreApplication>

namespace ovra::torrent_test {

void ChannelFixture::SetUp() {
  startHost();
  listen();
}

void ChannelFixture::TearDown() {
  cancelListen();
  stopHost();
  reportLog(HasFailure());
  QCoreApplication::processEvents();
}

const EncodableValue &at(const EncodableMap &m, const std::string &key) {
  static const EncodableValue missing;
  auto it = m.find(key);
  if (it == m.end()) {
    ADD_FAILURE() << "missing key " << key;
    return missing;
  }
  return it->second;
}

const EncodableMap &fileEntryOf(const EncodableMap &snapshot, int32_t fileIndex) {
  static const EncodableMap empty;
  const auto &files = at(snapshot, "files");
  // A missing key was already reported by at(); a value of another type gives the empty map
  // without a failure.
  if (!files.is<EncodableList>()) return empty;
  for (const auto &f : files.get<EncodableList>()) {
    const auto &m = f.get<EncodableMap>();
    if (m.at("fileIndex").get<int32_t>() == fileIndex) return m;
  }
  ADD_FAILURE() << "no file entry " << fileIndex;
  return empty;
}

}  // namespace ovra::torrent_test
