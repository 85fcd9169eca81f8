#include "support/fake_service/fake_service_state.h"

namespace ovra::testing {

void FakeServiceState::issueTokens()
{
    ++tokenSerial;
    accessToken = QStringLiteral("access-%1").arg(tokenSerial);
    refreshToken = QStringLiteral("refresh-%1").arg(tokenSerial);
}

nlohmann::json FakeServiceState::toJson() const
{
    return {
        {"accessToken", accessToken.toStdString()},
        {"refreshToken", refreshToken.toStdString()},
        {"tokenSerial", tokenSerial},
        {"configVersion", configVersion},
        {"configValues", configValues},
        {"devices", devices},
        {"heartbeats", heartbeats},
        {"events", events},
        {"profile", profile},
        {"entitlement", entitlement},
        {"resources", resources},
        {"resourceMetadata", resourceMetadata},
    };
}

FakeServiceState FakeServiceState::fromJson(const nlohmann::json &json)
{
    FakeServiceState state;
    if (!json.is_object())
        return state;
    const auto text = [&](const char *key) {
        const auto it = json.find(key);
        return it != json.end() && it->is_string() ? QString::fromStdString(it->get<std::string>()) : QString();
    };
    const auto integer = [&](const char *key, int fallback) {
        const auto it = json.find(key);
        return it != json.end() && it->is_number_integer() ? it->get<int>() : fallback;
    };
    const auto member = [&](const char *key, nlohmann::json fallback) {
        const auto it = json.find(key);
        return it != json.end() && it->type() == fallback.type() ? *it : fallback;
    };
    state.accessToken = text("accessToken");
    state.refreshToken = text("refreshToken");
    state.tokenSerial = integer("tokenSerial", 0);
    state.configVersion = integer("configVersion", 1);
    state.configValues = member("configValues", nlohmann::json::object());
    state.devices = member("devices", nlohmann::json::object());
    state.heartbeats = integer("heartbeats", 0);
    state.events = member("events", nlohmann::json::array());
    state.profile = member("profile", nlohmann::json::object());
    state.entitlement = member("entitlement", nlohmann::json::object());
    state.resources = member("resources", nlohmann::json::array());
    state.resourceMetadata = member("resourceMetadata", nlohmann::json::object());
    return state;
}

FakeServiceState FakeServiceState::withDemoAccount()
{
    FakeServiceState state;
    state.profile = {
        {"id", "u-local-1"},
        {"nickname", "本地用户"},
        {"status", "active"},
        {"email", "demo@localhost"},
        {"createdAt", "2026-01-01T00:00:00Z"},
        {"baseCapacityBytes", 109951162777600LL},
    };
    state.entitlement = {
        {"tier", "free"},
        {"maxConcurrentDownloads", 3},
        {"capacityBytes", 109951162777600LL},
    };
    return state;
}

}  // namespace ovra::testing
