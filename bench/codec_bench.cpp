// Encode and decode of a task snapshot with 50 files: the largest value the torrent event channel sends
// about once per second per task.

#include <benchmark/benchmark.h>

#include <string>

#include "embedding/standard_codec.h"

namespace {

// Builds one task map holding a list of fileCount file maps. The explicit int32_t and int64_t
// casts fix the integer type of each value whatever its size: 1,500,000,000 would fit in 32 bits
// but goes in as 64. The task totals are constants that fit a count of 50 (50 x 1,500,000,000 =
// 75,000,000,000, leaving out the small + i), so another count needs new totals to stay
// consistent.
ovra::EncodableMap makeSnapshot(int fileCount) {
  ovra::EncodableList files;
  for (int i = 0; i < fileCount; ++i) {
    const std::string name = "第" + std::to_string(i + 1) + "集 Episode " + std::to_string(i + 1) + ".mkv";
    // Every third file from index 0 is unselected: of 50 files, 17 are false and 33 true.
    files.push_back(ovra::EncodableMap{
        {"fileIndex", int32_t(i)},
        {"path", "某剧集合 Season 1/" + name},
        {"name", name},
        {"size", int64_t(1'500'000'000) + i},
        {"downloadedBytes", int64_t(750'000'000) + i},
        {"selected", i % 3 != 0},
    });
  }
  return ovra::EncodableMap{
      {"taskId", std::string("0123456789abcdef0123456789abcdef01234567")},
      {"infoHash", std::string("0123456789abcdef0123456789abcdef01234567")},
      {"name", "某剧集合 Season 1"},
      {"status", "downloading"},
      {"progress", 0.4999},
      {"downloadedBytes", int64_t(37'500'000'000)},
      {"totalBytes", int64_t(75'000'000'000)},
      {"speed", int64_t(12'345'678)},
      {"uploadSpeed", int64_t(234'567)},
      {"activePeers", int32_t(42)},
      {"activeSeeds", int32_t(17)},
      {"dhtNodes", int32_t(312)},
      {"resumed", false},
      {"errorCode", ovra::EncodableValue()},
      {"errorMessage", ovra::EncodableValue()},
      {"pieceLength", int32_t(4 * 1024 * 1024)},
      {"pieceCount", int32_t(17880)},
      {"etaSeconds", int32_t(3038)},
      {"files", files},
  };
}

// The snapshot is built before the loop, so building it is not timed. Every pass encodes the same
// value, so the size from the last pass serves for the whole byte count.
void BM_EncodeSnapshot(benchmark::State &state) {
  const ovra::EncodableValue snapshot = makeSnapshot(50);
  const auto &codec = ovra::StandardMessageCodec::instance();
  size_t bytes = 0;
  for (auto _ : state) {
    auto encoded = codec.encodeMessage(snapshot);
    bytes = encoded.size();
    benchmark::DoNotOptimize(encoded.data());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes));
  state.counters["message_bytes"] = double(bytes);
}
BENCHMARK(BM_EncodeSnapshot);

void BM_DecodeSnapshot(benchmark::State &state) {
  const auto &codec = ovra::StandardMessageCodec::instance();
  const auto encoded = codec.encodeMessage(makeSnapshot(50));
  for (auto _ : state) {
    auto decoded = codec.decodeMessage(encoded);
    benchmark::DoNotOptimize(decoded);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(encoded.size()));
}
BENCHMARK(BM_DecodeSnapshot);

// Times encoding and decoding together, with the snapshot nested one level deeper inside an event
// map.
void BM_EventEnvelopeRoundTrip(benchmark::State &state) {
  const auto &codec = ovra::StandardMethodCodec::instance();
  const ovra::EncodableValue event =
      ovra::EncodableMap{{"type", "task_progress"}, {"taskId", "0123"}, {"snapshot", makeSnapshot(50)}};
  for (auto _ : state) {
    auto bytes = codec.encodeSuccessEnvelope(event);
    auto reply = codec.decodeResponseEnvelope(bytes);
    benchmark::DoNotOptimize(reply);
  }
}
BENCHMARK(BM_EventEnvelopeRoundTrip);

}  // namespace
