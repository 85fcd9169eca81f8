// Every error of the protocol table that needs no live torrent, through the real channels.
#include <filesystem>
#include <fstream>

#include "host/torrent/channel_fixture.h"

namespace ovra::torrent_test {
namespace {

// Sends calls through the fixture's channel and checks the answers: code, text and details for
// failures, the value for the rest. The first two tests are tables in which each row is a method,
// its arguments and the answer it must give; the rows of a table share one fixture, so none may
// leave state behind that changes a later one. The last test adds a task that stays without
// metadata and checks what can be asked of it. `ErrorCase` is filled by position, and
// `messageIsPrefix` marks rows whose text ends in a reason that is not fixed here.
struct ErrorCase {
  const char *label;
  std::string method;
  EncodableValue args;
  std::string code;
  std::string message;
  bool messageIsPrefix = false;
};

// Adds only a suite name to the fixture; googletest builds a new one for each test.
class ProtocolErrorsTest : public ChannelFixture {};

// The hash is written out again where the tests look up or expect the task's id, so this link and
// those literals must change together.
const std::string kMagnetA = "magnet:?xt=urn:btih:0123456789abcdef0123456789abcdef01234567&dn=a";

TEST_F(ProtocolErrorsTest, EachErrorCarriesCodeTextAndDetails) {
  // A plain file standing where a folder is wanted: no folder can be created below it, and given
  // as the download folder itself it counts as missing.
  const std::string file = path("plain-file");
  // The temporary stream closes at the end of this statement, so the file exists before the first
  // call.
  std::ofstream(file) << "x";
  // Has to stay absent for the whole test: the rows that name it must fail without creating it.
  const std::string missingDir = path("does/not/exist");

  // Rows with two faults fix the order of the checks: a bad magnet is reported before a folder
  // that cannot be made, and an empty selection before an absent folder. Task operations look for
  // the task first, so setFilePriority answers TORRENT_NOT_FOUND without needing a fileIndex, and
  // a missing taskId counts as an unknown task, not as a missing argument. A magnet of the wrong
  // type is treated as absent, while an encryption value of the wrong type gets the same refusal
  // as a wrong word.
  const std::vector<ErrorCase> cases = {
      {"unknown method", "foo", EncodableMap{}, "INVALID_ARGUMENT", "未知的引擎方法：foo"},
      {"method names are case sensitive", "AddMagnet", EncodableMap{}, "INVALID_ARGUMENT", "未知的引擎方法：AddMagnet"},
      {"list instead of a map", "addMagnet", EncodableList{EncodableValue(kMagnetA)}, "INVALID_ARGUMENT",
       "缺少参数：magnet"},
      {"magnet of a wrong type", "addMagnet", EncodableMap{{"magnet", int32_t{5}}}, "INVALID_ARGUMENT",
       "缺少参数：magnet"},
      {"unparsable magnet", "addMagnet", EncodableMap{{"magnet", "magnet:?xt=urn:btih:zz"}}, "TORRENT_METADATA_FAILED",
       "磁力链接无效：", true},
      {"not a magnet at all", "addMagnet", EncodableMap{{"magnet", "http://example.invalid/x"}},
       "TORRENT_METADATA_FAILED", "磁力链接无效：", true},
      {"all-zero info-hash", "addMagnet",
       EncodableMap{{"magnet", "magnet:?xt=urn:btih:0000000000000000000000000000000000000000"}},
       "TORRENT_METADATA_FAILED", "磁力链接缺少 info-hash"},
      {"fetchMetadata of nothing", "fetchMetadata", EncodableMap{{"taskId", "abc"}}, "TORRENT_NOT_FOUND",
       "解析任务不存在"},
      {"getFiles unknown", "getFiles", EncodableMap{{"taskId", "abc"}}, "TORRENT_NOT_FOUND", "解析任务不存在"},
      {"parseDiagnostics unknown", "parseDiagnostics", EncodableMap{}, "TORRENT_NOT_FOUND", "解析任务不存在"},
      {"addTask without magnet", "addTask", EncodableMap{{"downloadPath", missingDir}}, "INVALID_ARGUMENT",
       "缺少参数：magnet"},
      {"addTask without folder", "addTask", EncodableMap{{"magnet", kMagnetA}}, "INVALID_ARGUMENT",
       "缺少参数：downloadPath"},
      {"addTask bad magnet before folder", "addTask",
       EncodableMap{{"magnet", "magnet:?xt=urn:btih:zz"}, {"downloadPath", file + "/sub"}}, "TORRENT_METADATA_FAILED",
       "磁力链接无效：", true},
      {"addTask folder under a file", "addTask", EncodableMap{{"magnet", kMagnetA}, {"downloadPath", file + "/sub"}},
       "NATIVE_FAILURE", "无法创建下载目录：", true},
      {"pauseTask unknown", "pauseTask", EncodableMap{{"taskId", "abc"}}, "TORRENT_NOT_FOUND", "任务不存在"},
      {"resumeTask unknown", "resumeTask", EncodableMap{{"taskId", "abc"}}, "TORRENT_NOT_FOUND", "任务不存在"},
      {"recheckTask unknown", "recheckTask", EncodableMap{{"taskId", "abc"}}, "TORRENT_NOT_FOUND", "任务不存在"},
      {"forceReannounce unknown", "forceReannounce", EncodableMap{{"taskId", "abc"}}, "TORRENT_NOT_FOUND",
       "任务不存在"},
      {"boostTransfer unknown", "boostTransfer", EncodableMap{{"taskId", "abc"}}, "TORRENT_NOT_FOUND", "任务不存在"},
      {"setTransferLimits unknown", "setTransferLimits", EncodableMap{{"taskId", "abc"}}, "TORRENT_NOT_FOUND",
       "任务不存在"},
      {"setFilePriority unknown", "setFilePriority", EncodableMap{{"taskId", "abc"}}, "TORRENT_NOT_FOUND",
       "任务不存在"},
      {"setPiecePriority unknown", "setPiecePriority", EncodableMap{{"taskId", "abc"}}, "TORRENT_NOT_FOUND",
       "任务不存在"},
      {"seedTask without magnet", "seedTask", EncodableMap{}, "INVALID_ARGUMENT", "缺少参数：magnet"},
      {"seedTask without folder", "seedTask", EncodableMap{{"magnet", kMagnetA}}, "INVALID_ARGUMENT",
       "缺少参数：downloadPath"},
      {"seedTask empty selection wins over a missing folder", "seedTask",
       EncodableMap{{"magnet", kMagnetA}, {"downloadPath", missingDir}, {"selectedFileIndexes", EncodableList{}}},
       "INVALID_ARGUMENT", "分享必须至少指定一个已完成文件"},
      {"seedTask missing folder", "seedTask",
       EncodableMap{
           {"magnet", kMagnetA}, {"downloadPath", missingDir}, {"selectedFileIndexes", EncodableList{int32_t{0}}}},
       "INVALID_ARGUMENT", "已下载目录不存在，无法分享"},
      {"seedTask on a file", "seedTask",
       EncodableMap{{"magnet", kMagnetA}, {"downloadPath", file}, {"selectedFileIndexes", EncodableList{int32_t{0}}}},
       "INVALID_ARGUMENT", "已下载目录不存在，无法分享"},
      {"seedTask bad magnet", "seedTask",
       EncodableMap{{"magnet", "magnet:?xt=urn:btih:zz"},
                    {"downloadPath", path("")},
                    {"selectedFileIndexes", EncodableList{int64_t{1}}}},
       "TORRENT_METADATA_FAILED", "磁力链接无效：", true},
      {"encryption word with a capital", "setPeerDiscovery", EncodableMap{{"outgoingEncryption", "Forced"}},
       "INVALID_ARGUMENT", "outgoingEncryption 只能是 forced 或 enabled"},
      {"encryption of a wrong type", "setPeerDiscovery", EncodableMap{{"outgoingEncryption", true}}, "INVALID_ARGUMENT",
       "outgoingEncryption 只能是 forced 或 enabled"},
      {"prioritizeStreaming without task", "prioritizeStreaming", EncodableMap{}, "TORRENT_NOT_FOUND", "任务不存在"},
      {"streamBufferAhead without task", "streamBufferAhead", EncodableMap{}, "TORRENT_NOT_FOUND", "任务不存在"},
      {"openLocalStream without task", "openLocalStream", EncodableMap{}, "TORRENT_NOT_FOUND", "任务不存在"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.label);
    const auto out = call(c.method, c.args);
    // A call without an answer ends the test here, since its other fields would say nothing.
    ASSERT_TRUE(out.done);
    EXPECT_FALSE(out.ok);
    EXPECT_EQ(out.code, c.code);
    if (c.messageIsPrefix) {
      // Searching backwards from position 0 can match only at the very start, so this is a prefix
      // test; text found further in gives npos and fails.
      EXPECT_EQ(out.message.rfind(c.message, 0), 0u) << out.message;
      EXPECT_GT(out.message.size(), c.message.size()) << "the library's reason follows the prefix";
    } else {
      EXPECT_EQ(out.message, c.message);
    }
    // The details are compared as a whole map, so an extra key fails as well as a missing one. The
    // method is echoed as it was sent, even when it is unknown, as foo is.
    EXPECT_EQ(out.details, EncodableValue(EncodableMap{{"method", c.method}, {"channel", "com.tmlq.ovra/torrent"}}));
  }
  // None of the failed adds left a task behind.
  EXPECT_EQ(call("getTaskSnapshot", EncodableMap{{"taskId", "0123456789abcdef0123456789abcdef01234567"}}).value,
            EncodableValue(EncodableMap{}));
  // An addTask without a magnet and two seedTask rows sent this path. A folder made before the
  // other arguments were checked would be found here.
  EXPECT_FALSE(std::filesystem::exists(missingDir));
}

TEST_F(ProtocolErrorsTest, CallsWithoutAnErrorAnswerTheirValue) {
  struct OkCase {
    const char *label;
    std::string method;
    EncodableValue args;
    EncodableValue expected;
  };
  // A default `EncodableValue` is the null answer. Closing, releasing, removing or unseeding
  // something unknown succeeds, while pausing or resuming an unknown task is an error in the table
  // above. The snapshot of an unknown task is an empty map and not null, even when the arguments
  // are no map at all. The upload limit rows show that a fraction and a negative number are
  // accepted, not which limit then applies.
  const std::vector<OkCase> cases = {
      {"closeLocalStream", "closeLocalStream", EncodableMap{}, EncodableValue()},
      {"releaseStreaming unknown", "releaseStreaming", EncodableValue(), EncodableValue()},
      {"removeTask unknown", "removeTask", EncodableMap{{"taskId", "abc"}, {"deleteFiles", true}}, EncodableValue()},
      {"unseedTask unknown", "unseedTask", EncodableMap{{"taskId", "abc"}}, EncodableValue()},
      {"snapshot unknown", "getTaskSnapshot", EncodableMap{{"taskId", "abc"}}, EncodableMap{}},
      {"snapshot without id", "getTaskSnapshot", EncodableValue("abc"), EncodableMap{}},
      {"session upload limit as double", "setSessionUploadLimit",
       EncodableMap{{"uploadLimitBytesPerSecond", 1500000.9}}, EncodableValue()},
      {"session upload limit negative", "setSessionUploadLimit",
       EncodableMap{{"uploadLimitBytesPerSecond", int32_t{-4}}}, EncodableValue()},
      {"uTP without arguments", "setPeerTransportUtp", EncodableMap{}, EncodableValue()},
      {"peer discovery empty", "setPeerDiscovery", EncodableMap{}, EncodableValue()},
      {"peer discovery text trackers", "setPeerDiscovery", EncodableMap{{"extraTrackers", "http://x/announce"}},
       EncodableValue()},
      {"peer discovery enabled", "setPeerDiscovery", EncodableMap{{"outgoingEncryption", "enabled"}}, EncodableValue()},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.label);
    const auto out = call(c.method, c.args);
    EXPECT_TRUE(out.ok) << out.code << " " << out.message;
    EXPECT_EQ(out.value, c.expected);
  }
}

TEST_F(ProtocolErrorsTest, EngineStatusDescribesTheLibrary) {
  // Both methods are held to one set of checks, so a field changed in one answer has to change in
  // the other.
  for (const char *method : {"initialize", "getEngineStatus"}) {
    SCOPED_TRACE(method);
    const auto out = call(method);
    ASSERT_TRUE(out.ok);
    const auto &m = out.map();
    EXPECT_EQ(at(m, "initialized"), EncodableValue(true));
    EXPECT_EQ(at(m, "message"), EncodableValue("engine initialized"));
    EXPECT_EQ(at(m, "backend"), EncodableValue("libtorrent"));
    EXPECT_EQ(at(m, "platform"), EncodableValue("linux"));
    // Only the start of the version is fixed: another 2.0 release passes, while 2.1 would fail.
    EXPECT_EQ(at(m, "engineVersion").get<std::string>().rfind("2.0", 0), 0u);
    // Compared as a list, so the order counts as well as the words, and a new capability has to be
    // entered here at its own place.
    EXPECT_EQ(at(m, "capabilities"), EncodableValue(EncodableList{"session", "magnet", "metadata", "files", "download",
                                                                  "priority", "piece", "seed"}));
  }
}

TEST_F(ProtocolErrorsTest, TaskOperationsCheckMetadataBeforeIndexes) {
  // A task nobody serves stays without metadata.
  const auto added = call("addMagnet", EncodableMap{{"magnet", kMagnetA}, {"metadataBudgetMs", 1.9}});
  // Everything below needs this task, so a failed add stops the test.
  ASSERT_TRUE(added.ok) << added.message;
  EXPECT_EQ(added.str("status"), "parsing");
  const std::string id = added.str("taskId");
  // The id is the link's info-hash in lower-case hex and not a running number, which is how the
  // same link can lead back to the same task further down.
  EXPECT_EQ(id, "0123456789abcdef0123456789abcdef01234567");

  // The two priority rows give index 0, so the refusal cannot be blamed on a missing index. Until
  // the metadata is in, the numbers of files and pieces are unknown and no index could be judged.
  const std::vector<ErrorCase> cases = {
      {"getFiles before metadata", "getFiles", EncodableMap{{"taskId", id}}, "TORRENT_METADATA_FAILED",
       "Metadata 尚未就绪"},
      {"file priority before metadata", "setFilePriority", EncodableMap{{"taskId", id}, {"fileIndex", int32_t{0}}},
       "TORRENT_METADATA_FAILED", "Metadata 尚未就绪"},
      {"piece priority before metadata", "setPiecePriority", EncodableMap{{"taskId", id}, {"pieceIndex", int32_t{0}}},
       "TORRENT_METADATA_FAILED", "Metadata 尚未就绪"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.label);
    const auto out = call(c.method, c.args);
    EXPECT_EQ(out.code, c.code);
    EXPECT_EQ(out.message, c.message);
  }

  const auto snap = call("getTaskSnapshot", EncodableMap{{"taskId", id}});
  const auto &s = snap.map();
  // A known task without metadata does not give the empty map of an unknown one: its fields are
  // there, with empty text, an empty list and zeros.
  EXPECT_EQ(at(s, "status"), EncodableValue("parsing"));
  EXPECT_EQ(at(s, "name"), EncodableValue(""));
  EXPECT_EQ(at(s, "files"), EncodableValue(EncodableList{}));
  // The piece length is expected as an int32 and the byte count below as an int64, the widths a
  // reader of the channel has to handle.
  EXPECT_EQ(at(s, "pieceLength"), EncodableValue(int32_t{0}));
  EXPECT_EQ(at(s, "totalBytes"), EncodableValue(int64_t{0}));
  // 0 of 0 bytes has to come out as 0.0, not as NaN.
  EXPECT_EQ(at(s, "progress"), EncodableValue(0.0));
  // No estimate and no error are both sent as null, so a reader can tell them from 0 seconds or an
  // empty code.
  EXPECT_EQ(at(s, "etaSeconds"), EncodableValue());
  EXPECT_EQ(at(s, "errorCode"), EncodableValue());
  EXPECT_EQ(at(s, "resumed"), EncodableValue(false));

  const auto diag = call("parseDiagnostics", EncodableMap{{"taskId", id}});
  // Unlike getFiles, the diagnostics answer while the metadata is still missing.
  ASSERT_TRUE(diag.ok);
  EXPECT_EQ(at(diag.map(), "peers"), EncodableValue(int32_t{0}));
  EXPECT_EQ(at(diag.map(), "hasMetadata"), EncodableValue(false));
  EXPECT_EQ(at(diag.map(), "trackers"), EncodableValue(int32_t{0})) << "no built-in trackers in tests";
  EXPECT_EQ(at(diag.map(), "dhtRunning"), EncodableValue(false));

  // The same link again reuses the task; a v2-only link is named by its 64-character hash.
  EXPECT_EQ(call("addMagnet", EncodableMap{{"magnet", kMagnetA}}).str("taskId"), id);
  // In a btmh link the hash carries a multihash prefix: 12 stands for SHA-256 and 20, in hex, for
  // its length of 32 bytes, which are the 64 digits that follow. The task id leaves this prefix
  // out.
  const std::string v2 = "magnet:?xt=urn:btmh:1220" + std::string(64, 'a');
  EXPECT_EQ(call("addMagnet", EncodableMap{{"magnet", v2}}).str("taskId"), std::string(64, 'a'));
}

}  // namespace
}  // namespace ovra::torrent_test
