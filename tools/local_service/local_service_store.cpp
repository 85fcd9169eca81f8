#include "local_service_store.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace ovra::localservice {

bool loadState(const QString &path, testing::FakeServiceState &state, QString &error)
{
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
    return true;
}

bool saveState(const QString &path, const testing::FakeServiceState &state, QString &error)
{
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
