/*
 * Measures two text-heavy paths of the app core: redacting log lines and reading a JSON page of
 * resources. Each benchmark prepares its input once before the timed loop and passes every result
 * to DoNotOptimize, so the compiler cannot drop the work. The JSON body is generated as text, so
 * each pass pays for parsing as well as for the field reads.
 */
#include "app/core/json.h"
#include "app/core/log_redactor.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

// A line as the download scheduler writes it, with a magnet link, a hash and a media path.
void BM_RedactTypicalLine(benchmark::State &state) {
  const QString line = QStringLiteral(
      "task started id=42 magnet:?xt=urn:btih:0123456789abcdef0123456789abcdef01234567&dn=x "
      "hash 0123456789abcdef0123456789abcdef01234567 into /home/ann/.local/share/Orvane/downloads/42 "
      "file [字幕组] 第01集 1080p.mkv");
  for (auto _ : state) {
    benchmark::DoNotOptimize(ovra::LogRedactor::redactText(line));
  }
}
BENCHMARK(BM_RedactTypicalLine);

// A plain line with nothing to redact: the cost every ordinary entry pays.
void BM_RedactPlainLine(benchmark::State &state) {
  const QString line = QStringLiteral("scheduler tick running=3 waiting=12 limit=5");
  for (auto _ : state) {
    benchmark::DoNotOptimize(ovra::LogRedactor::redactText(line));
  }
}
BENCHMARK(BM_RedactPlainLine);

// Mixes key styles and value types on purpose of variety: totalSize is a decimal string (item 5
// gives 734003205), file_count a number, createdAt an ISO text and updated_at an integer. The
// reader below therefore meets both spellings and several conversions.
std::string benchResourceList(int count) {
  nlohmann::json list = nlohmann::json::array();
  for (int i = 0; i < count; ++i) {
    list.push_back({{"id", "res-" + std::to_string(i)},
                    {"user_id", "u1"},
                    {"infoHash", "0123456789abcdef0123456789abcdef01234567"},
                    {"name", "资源 " + std::to_string(i)},
                    {"totalSize", std::to_string(1024LL * 1024 * 700 + i)},
                    {"file_count", i % 7},
                    {"vaultFlag", i % 2 == 0},
                    {"createdAt", "2026-12-14T12:19:27.123Z"},
                    {"updated_at", 1765743567123LL + i}});
  }
  // The inner pair starts with a string, so the library builds an object with the key items, not
  // an array.
  return nlohmann::json{{"items", list}}.dump();
}

// Decoding a page of 100 resources and reading each field leniently, as the resource sync does.
void BM_ParseResourcePage(benchmark::State &state) {
  const std::string body = benchResourceList(100);
  for (auto _ : state) {
    const auto decoded = nlohmann::json::parse(body);
    // Needs 64 bits: the sizes of 100 items alone add up to about 73.4 billion.
    qint64 total = 0;
    for (const auto &item : ovra::Json::mapList(ovra::Json::field(decoded, "items"))) {
      total += ovra::Json::asInt(ovra::Json::field(item, "totalSize", "total_size"));
      total += ovra::Json::asInt(ovra::Json::field(item, "fileCount", "file_count"));
      benchmark::DoNotOptimize(ovra::Json::asString(ovra::Json::field(item, "name")));
      benchmark::DoNotOptimize(ovra::Json::asString(ovra::Json::field(item, "userId", "user_id")));
      benchmark::DoNotOptimize(ovra::Json::asBool(ovra::Json::field(item, "vaultFlag", "vault_flag")));
      benchmark::DoNotOptimize(ovra::Json::dateOrEpoch(ovra::Json::field(item, "createdAt", "created_at")));
      benchmark::DoNotOptimize(ovra::Json::dateOrEpoch(ovra::Json::field(item, "updatedAt", "updated_at")));
    }
    benchmark::DoNotOptimize(total);
  }
  // Counts the JSON text length per pass, so the reported rate covers parsing and field reads
  // together.
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(body.size()));
}
BENCHMARK(BM_ParseResourcePage);

}  // namespace
