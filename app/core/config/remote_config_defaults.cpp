/*
 * Builds the table of built-in configuration values once, on first use, and hands it out by const
 * reference. RemoteConfig copies it as the base under a remote answer, as the bundled snapshot,
 * and as the replacement for a cached payload without values. Keys are flat dotted names, and a
 * few helpers generate the repeated groups. The key functions at the end must spell their names
 * exactly as those helpers do, or lookups will miss.
 */
#include "app/core/config/remote_config_defaults.h"

namespace ovra {

namespace {

// The type and the enabled flag are the same for each unit built here; the caller supplies the
// identity and the sort number.
nlohmann::ordered_json displayUnit(const char *id, const char *name, const char *slotId, int sort) {
  nlohmann::ordered_json unit = nlohmann::ordered_json::object();
  unit["id"] = id;
  unit["name"] = name;
  unit["type"] = "banner";
  unit["slotId"] = slotId;
  unit["enabled"] = true;
  unit["sort"] = sort;
  return unit;
}

// Adds the four entries that describe one model. The prefix comes without a trailing dot:
// "subtitle.translate.mt.en" yields "subtitle.translate.mt.en.version" and three siblings.
void addModelKeys(nlohmann::ordered_json &values, const std::string &prefix) {
  values[prefix + ".version"] = "";
  values[prefix + ".url"] = "";
  values[prefix + ".sizeBytes"] = 0;
  values[prefix + ".sha256"] = "";
}

// ordered_json keeps insertion order, so the order of these statements is the order in the cache
// payload. A remote value for an existing key changes it in place. Assigning the same key twice
// here would silently keep the later value.
nlohmann::ordered_json buildDefaults() {
  nlohmann::ordered_json v = nlohmann::ordered_json::object();

  // Schema and capacity. The capacities exceed 32 bits.
  v["schemaVersion"] = 0;
  // 100 × 1024^4. Readers must keep the full qint64 from getInt(): the low 32 bits of both
  // capacities are zero, so narrowing to 32 bits would give 0.
  v["capacity.free.bytes"] = std::int64_t{109951162777600};  // 100 TiB
  v["capacity.vip.bytes"] = std::int64_t{549755813888000};   // 500 TiB
  v["capacity.pack.graceDays"] = 7;

  // Tasks and downloads.
  v["task.concurrency.free"] = 3;
  v["task.concurrency.vip"] = 8;
  v["task.concurrency.reward.extra"] = 2;
  v["task.concurrency.reward.vipExtra"] = 0;
  // 1440 minutes are 24 hours.
  v["task.concurrency.reward.minutes"] = 1440;
  v["task.accelerate.durationMinutes"] = 30;
  v["task.accelerate.vipDailyCards"] = 3;
  // Together with the next two lines this keeps min <= default <= max, here 1 <= 3 <= 8. Neither
  // this table nor the getters enforce it, so a change to one needs a look at the others.
  v["task.scheduler.defaultConcurrent"] = 3;
  v["task.scheduler.minConcurrent"] = 1;
  v["task.scheduler.maxConcurrent"] = 8;
  v["task.scheduler.autoResume"] = true;
  v["task.scheduler.pauseOnMetered"] = true;
  v["task.scheduler.pauseOnLowBattery"] = true;
  v["task.scheduler.lowBatteryPercent"] = 20;
  v["task.scheduler.retryLimit"] = 3;
  v["task.scheduler.retryBackoffSeconds"] = 30;
  v["task.scheduler.tickSeconds"] = 5;
  v["task.scheduler.engineRecoveryFailures"] = 3;
  v["task.download.stallTimeoutSeconds"] = 0;
  v["download.limit.perTorrent"] = 1048576;
  v["download.limit.sessionUpload"] = 524288;
  v["download.limit.unlimitedUploadOnMetered"] = true;
  v["peer.extraTrackers"] = nlohmann::ordered_json::array();
  v["peer.outgoingEncryption"] = "forced";
  v["task.download.stallReannounceSeconds"] = 60;
  v["ui.clipboard.autoDetect"] = true;

  // Growth and ads.
  v["membership.vip.benefits"] =
      nlohmann::ordered_json::array({"更大的云盘逻辑容量", "更多同时下载文件", "每天赠送全局加速卡", "增强边下边播",
                                     "增强保险箱", "普通广告仍然保留"});
  v["growth.newbie.windowDays"] = 7;
  v["ads.enabled"] = true;
  v["ads.reward.enabled"] = true;
  v["ads.display.memberFree"] = true;
  // A remote answer replaces this list as a whole: if it sends one unit, one remains, not three.
  // Units are not merged by id.
  v["ads.display.units"] = nlohmann::ordered_json::array({
      displayUnit("cloud_banner", "云盘横幅", "958206418", 1),
      displayUnit("transfer_banner", "传输页横幅", "861529603", 2),
      displayUnit("mine_banner", "我的页横幅", "582160947", 3),
  });
  v["ads.display.carouselSeconds"] = 30;
  v["ads.display.reloadSeconds"] = 30;
  v["ads.display.firstShowSeconds"] = 3;
  v["ads.display.failureRetrySeconds"] = 30;
  v["ads.reward.serverVerificationRequired"] = true;
  v["ads.reward.demoEnabled"] = true;
  // The empty array keeps the key present: contains() is true and getObjectList() returns no
  // objects.
  v["ads.placements"] = nlohmann::ordered_json::array();

  // Subtitles. The per-language and per-model keys sit where the table lists them.
  v["subtitle.embedded.enabled"] = true;
  v["subtitle.local.enabled"] = true;
  v["subtitle.autoSelect.enabled"] = false;
  v["subtitle.autoSelect.language"] = "";
  v["subtitle.translate.enabled"] = true;
  for (const char *language : {"en", "ja", "ko", "ru"})
    addModelKeys(v, std::string("subtitle.translate.mt.") + language);
  // The two model names chosen below, "small" and "base", must appear in this loop, otherwise
  // their version, url, size and hash keys would not exist.
  for (const char *model : {"small", "base"}) addModelKeys(v, std::string("subtitle.translate.asr.") + model);
  v["subtitle.translate.asr.defaultModel"] = "small";
  v["subtitle.translate.asr.lowRamModel"] = "base";
  v["subtitle.translate.asr.lowRamThresholdMb"] = 4096;
  v["subtitle.translate.asr.windowSeconds"] = 120;
  v["subtitle.translate.asr.numThreads"] = 2;
  v["subtitle.translate.mt.numThreads"] = 0;
  v["subtitle.translate.mt.batchSize"] = 8;
  v["subtitle.translate.freePerDay"] = 1;
  v["subtitle.translate.crystalPerVideo"] = 30;
  v["subtitle.translate.wifiOnlyDefault"] = true;
  // The ratios are fractional and need getDouble(); cut to an integer, 0.8 would become 0.
  v["subtitle.translate.guard.maxRatio"] = 4.0;
  v["subtitle.translate.guard.maxChars"] = 60;
  v["subtitle.translate.guard.repeatRatio"] = 0.8;
  v["subtitle.translate.guard.strictRatio"] = 2.0;
  v["subtitle.translate.guard.strictMaxChars"] = 12;
  v["subtitle.translate.coverageMinRatio"] = 0.8;

  // Resources, guests, streaming, player, vault.
  v["resource.batchMagnetLimit"] = 20;
  v["resource.pageSize"] = 20;
  v["resource.filePageSize"] = 200;
  v["resource.metadataCache.enabled"] = true;
  v["resource.metadataCache.timeoutMs"] = 4000;
  v["guest.parse.dailyLimit"] = 5;
  v["guest.parse.cooldownSeconds"] = 10;
  v["streaming.enabled"] = true;
  v["streaming.prebufferSeconds"] = 8;
  v["streaming.lookaheadPieces"] = 64;
  v["streaming.seekReprioritize"] = true;
  // 1024 × 1024 bytes, that is 1 MiB.
  v["streaming.player.moovProbeBytes"] = 1048576;
  v["streaming.buffer.holdSeconds"] = 15;
  v["streaming.buffer.resumeSeconds"] = 30;
  v["player.seek.swipeSpanSeconds"] = 90;
  v["player.volume.swipeSpanPercent"] = 100;
  v["vault.enabled"] = true;
  v["vault.enhancedForVip"] = true;
  v["vault.password.minLength"] = 6;
  v["vault.password.iterations"] = 120000;
  v["vault.autoLockMinutes"] = 5;

  // App and analytics.
  v["app.maintenanceMode"] = false;
  // These versions are text, while the build numbers further down are integers that can be
  // compared directly.
  v["app.minSupportedVersion"] = "1.0.0";
  v["app.latestVersion"] = "1.0.0";
  v["app.forceUpgrade"] = false;
  v["app.report.enabled"] = true;
  v["app.update.enabled"] = true;
  v["app.update.latestVersionName"] = "";
  v["app.update.latestBuild"] = 0;
  v["app.update.minSupportedBuild"] = 0;
  v["app.update.notes"] = "";
  v["app.update.downloadUrl"] = "";
  v["app.update.apkSize"] = 0;
  v["app.update.sha256"] = "";
  v["event.collect.enabled"] = true;
  v["event.upload.batchSize"] = 50;
  v["event.upload.intervalSeconds"] = 30;
  v["event.upload.retryBackoffSeconds"] = 60;
  v["event.upload.maxAttempts"] = 5;
  v["event.retention.days"] = 30;
  return v;
}

// Rebuilds a name made by addModelKeys(): "ja" and "url" give "subtitle.translate.mt.ja.url". The
// language is not checked; one outside the loop above gives a key that has no default.
QString mtKey(const QString &language, const char *suffix) {
  return QStringLiteral("subtitle.translate.mt.") + language + QLatin1Char('.') + QLatin1String(suffix);
}

}  // namespace

// The static is initialised once, even with concurrent first callers, and is never modified. A
// caller that wants to change values must work on a copy, as the remote overlay does.
const nlohmann::ordered_json &RemoteConfigDefaults::values() {
  static const nlohmann::ordered_json defaults = buildDefaults();
  return defaults;
}

QString RemoteConfigDefaults::mtModelVersionKey(const QString &language) { return mtKey(language, "version"); }
QString RemoteConfigDefaults::mtModelUrlKey(const QString &language) { return mtKey(language, "url"); }
QString RemoteConfigDefaults::mtModelSizeKey(const QString &language) { return mtKey(language, "sizeBytes"); }
QString RemoteConfigDefaults::mtModelSha256Key(const QString &language) { return mtKey(language, "sha256"); }

}  // namespace ovra
