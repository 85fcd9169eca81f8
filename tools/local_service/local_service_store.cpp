#include "local_service_store.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace ovra::localservice {

namespace {

// Files written before each account kept its own data hold one set of resources, growth, messages and
// feedback at the top: the demo account's sample content plus whatever the first user did. It stays with
// the demo account, or with the oldest account when there is no demo account.
QString ownerOfSharedData(const testing::FakeServiceState &state) {
  QString oldest;
  int oldestSerial = 0;
  for (auto it = state.accounts.begin(); it != state.accounts.end(); ++it) {
    const QString id = QString::fromStdString(it.key());
    if (it.value().value("email", std::string()) == kDemoEmail) return id;
    bool numbered = false;
    const int serial = id.section(u'-', -1).toInt(&numbered);
    if (oldest.isEmpty() || (numbered && serial < oldestSerial)) {
      oldest = id;
      oldestSerial = numbered ? serial : 0;
    }
  }
  return oldest;
}

}  // namespace

bool loadState(const QString &path, testing::FakeServiceState &state, QString &error) {
  QFile file(path);
  if (!file.exists()) {
    state = testing::FakeServiceState::withDemoAccount();
    return true;
  }
  if (!file.open(QIODevice::ReadOnly)) {
    error = file.errorString();
    return false;
  }
  const QByteArray bytes = file.readAll();
  const auto json = nlohmann::json::parse(bytes.constData(), bytes.constData() + bytes.size(), nullptr, false);
  if (json.is_discarded() || !json.is_object()) {
    error = QStringLiteral("state file is not a JSON object");
    return false;
  }
  state = testing::FakeServiceState::fromJson(json);
  if (!json.contains("dataUserId")) state.dataUserId = ownerOfSharedData(state);
  return true;
}

bool saveState(const QString &path, const testing::FakeServiceState &state, QString &error) {
  // QSaveFile writes a temporary sibling and renames it over the target on commit.
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly)) {
    error = file.errorString();
    return false;
  }
  file.write(QByteArray::fromStdString(state.toJson().dump(2)));
  if (!file.commit()) {
    error = file.errorString();
    return false;
  }
  return true;
}

}  // namespace ovra::localservice
