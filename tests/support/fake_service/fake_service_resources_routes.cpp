/*
 * Keeps a user's resources as a JSON array in the state and a separate cache of torrent metadata
 * keyed by info-hash. A device reports a parsed resource, which is added or replaces the record
 * with the same hash, and the reply names the id to use in later requests. Renaming and vaulting
 * share one path that finds the record, lets a small callback validate and change it, then stamps
 * the time. Resource routes need a session, while the metadata routes do not.
 */
#include "support/fake_service/fake_service.h"

#include <QDateTime>

// The cloud list ("/resources") and the metadata cache ("/resource-metadata"), backed by the state so
// that the local stand-in keeps a user's resources across restarts.
namespace ovra::testing {

namespace {

FakeReply missingResource() { return FakeReply::json(404, {{"message", "资源不存在"}, {"code", "NOT_FOUND"}}); }

FakeReply badRequest(const char *message) {
  return FakeReply::json(400, {{"message", message}, {"code", "VALIDATION_FAILED"}});
}

FakeHandler withSession(FakeHandler inner) {
  return [inner = std::move(inner)](const FakeRequest &request, FakeServiceState &state) {
    return isAuthorized(request, state) ? inner(request, state) : unauthorizedReply();
  };
}

// Gives a pointer into state.resources, so changes through it are stored; it must not be used
// after an element is added or removed, which can move the others. The comparison is exact, and
// elements that lack the field are skipped. The result is null when nothing matches.
nlohmann::json *findResource(FakeServiceState &state, const std::string &key, const char *field) {
  for (auto &resource : state.resources) {
    if (resource.is_object() && resource.contains(field) && resource[field] == key) return &resource;
  }
  return nullptr;
}

// Yields an empty string for a value that is not a string, where get<std::string>() would throw.
std::string lowerHash(const nlohmann::json &value) {
  std::string text = value.is_string() ? value.get<std::string>() : std::string();
  // The cast matters because std::tolower is undefined for negative values, which a plain char can
  // hold.
  for (char &c : text) c = char(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// Applies a change to the resource named by the path and stamps its update time.
FakeHandler changeResource(std::function<bool(const nlohmann::json &body, nlohmann::json &resource)> apply) {
  return withSession([apply = std::move(apply)](const FakeRequest &request, FakeServiceState &state) {
    nlohmann::json *resource = findResource(state, request.param(QStringLiteral("id")).toStdString(), "id");
    // The lookup comes before the body is looked at, so an unknown id gets 404 whatever was sent.
    if (!resource) return missingResource();
    // The callback has to validate before it writes: returning false ends the request with 400,
    // and nothing here undoes a partial change. The update time is stamped only after a successful
    // change.
    if (!apply(request.json(), *resource)) return badRequest("invalid body");
    (*resource)["updatedAt"] = nowIsoText();
    return FakeReply::json(200, {{"ok", true}});
  });
}

}  // namespace

void installResourceEndpoints(FakeService &service) {
  service.route("GET", "/resources", withSession([](const FakeRequest &request, FakeServiceState &state) {
                  // Both numbers read as 0 when missing, so a request without a limit gets an
                  // empty page. With 25 resources, offset=20 and limit=10 give the five at
                  // positions 20 to 24, and an offset past the end gives an empty array.
                  const qint64 limit = request.query.queryItemValue(QStringLiteral("limit")).toLongLong();
                  const qint64 offset = request.query.queryItemValue(QStringLiteral("offset")).toLongLong();
                  nlohmann::json page = nlohmann::json::array();
                  for (qint64 i = offset; i < qint64(state.resources.size()) && i < offset + limit; ++i) {
                    // Works on a copy, so dropping the file list shortens the answer and leaves
                    // the stored record whole. The route for a single id returns the record with
                    // its files.
                    nlohmann::json item = state.resources[size_t(i)];
                    if (item.is_object()) item.erase("files");
                    page.push_back(std::move(item));
                  }
                  return FakeReply::json(200, page);
                }));

  service.route("GET", "/resources/:id", withSession([](const FakeRequest &request, FakeServiceState &state) {
                  const nlohmann::json *resource =
                      findResource(state, request.param(QStringLiteral("id")).toStdString(), "id");
                  return resource ? FakeReply::json(200, *resource) : missingResource();
                }));

  // A report of a resource parsed on a device: a known info-hash keeps the service's id.
  service.route("POST", "/resources/parse", withSession([](const FakeRequest &request, FakeServiceState &state) {
                  const nlohmann::json body = request.json();
                  if (!body.is_object() || !body.contains("infoHash") || !body.contains("id"))
                    return badRequest("id and infoHash required");
                  // The pointer stays valid until it is written through below, because nothing is
                  // added to the list in between.
                  nlohmann::json *known = findResource(
                      state, body["infoHash"].is_string() ? body["infoHash"].get<std::string>() : "", "infoHash");
                  // The report replaces a known record instead of being merged into it: only "id"
                  // and "createdAt" carry over, and other members that the report leaves out are
                  // gone afterwards.
                  nlohmann::json entry = body;
                  entry.erase("id");
                  // Counted from the list itself, so a "fileCount" sent by the device is
                  // overwritten. It is 0 when "files" is missing or not an array.
                  entry["fileCount"] = body.contains("files") && body["files"].is_array() ? body["files"].size() : 0;
                  entry["status"] = "ready";
                  entry["updatedAt"] = nowIsoText();
                  if (known) {
                    entry["id"] = (*known)["id"];
                    entry["createdAt"] = known->value("createdAt", nowIsoText());
                    *known = entry;
                  } else {
                    entry["id"] = body["id"];
                    entry["createdAt"] = nowIsoText();
                    state.resources.push_back(entry);
                  }
                  // The device must take the id from this answer. If it reports id "b" with a hash
                  // already stored under id "a", the record stays "a" and later calls with "b" get
                  // 404.
                  return FakeReply::json(200, {{"resource", {{"id", entry["id"]}}}});
                }));

  service.route("POST", "/resources/:id/rename",
                changeResource([](const nlohmann::json &body, nlohmann::json &resource) {
                  if (!body.is_object() || !body.contains("name") || !body["name"].is_string()) return false;
                  resource["name"] = body["name"];
                  return true;
                }));

  service.route("POST", "/resources/:id/vault",
                changeResource([](const nlohmann::json &body, nlohmann::json &resource) {
                  // Requires a real JSON boolean, so 1 or "true" is refused and the stored flag
                  // keeps its type.
                  if (!body.is_object() || !body.contains("vaultFlag") || !body["vaultFlag"].is_boolean()) return false;
                  resource["vaultFlag"] = body["vaultFlag"];
                  return true;
                }));

  service.route("DELETE", "/resources/:id", withSession([](const FakeRequest &request, FakeServiceState &state) {
                  const std::string id = request.param(QStringLiteral("id")).toStdString();
                  auto &list = state.resources;
                  for (auto it = list.begin(); it != list.end(); ++it) {
                    if (it->is_object() && it->value("id", std::string()) == id) {
                      // Erasing invalidates the iterator, so the handler returns straight away
                      // instead of continuing the loop.
                      list.erase(it);
                      return FakeReply::json(200, {{"ok", true}});
                    }
                  }
                  return missingResource();
                }));

  // The cache is not part of the data that switchDataTo swaps, so accounts share it, and a lookup
  // needs no sign-in.
  service.route("GET", "/resource-metadata/:infoHash", [](const FakeRequest &request, FakeServiceState &state) {
    // Reading and storing both lower the case of the hash, so an entry posted under "AB12" is
    // found by "ab12".
    const std::string key = lowerHash(request.param(QStringLiteral("infoHash")).toStdString());
    const auto it = state.resourceMetadata.find(key);
    if (it == state.resourceMetadata.end())
      return FakeReply::json(404, {{"message", "metadata not cached"}, {"code", "NOT_FOUND"}});
    return FakeReply::json(200, *it);
  });

  service.route("POST", "/resource-metadata", [](const FakeRequest &request, FakeServiceState &state) {
    const nlohmann::json body = request.json();
    if (!body.is_object() || !body.contains("infoHash") || !body.contains("files") || !body["files"].is_array())
      return badRequest("infoHash and files required");
    // A later post for the same hash replaces the earlier body, which is stored as sent and
    // returned unchanged by the GET route.
    state.resourceMetadata[lowerHash(body["infoHash"])] = body;
    return FakeReply::json(200, {{"ok", true}});
  });
}

}  // namespace ovra::testing
