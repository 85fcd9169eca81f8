#pragma once

// The torrent channel's wire names: the two channels, the methods the app calls, the events the engine
// sends, the status words of a task and the error codes of a failed call. The host's engine and the app's
// client both spell them from here, so the two sides cannot drift apart; every value is what travels, byte
// for byte, and changing one changes the protocol. Plain constants without Qt, as the engine has none.
namespace ovra {

inline constexpr const char *kTorrentMethodChannel = "com.tmlq.ovra/torrent";
inline constexpr const char *kTorrentEventChannel = "com.tmlq.ovra/torrent_events";

namespace torrent_method {
// "initialize" and "getEngineStatus" both answer the engine's status; "initialize" is what the app sends
// at start and a session is made for either.
inline constexpr const char *kInitialize = "initialize";
inline constexpr const char *kGetEngineStatus = "getEngineStatus";
inline constexpr const char *kShutdown = "shutdown";
// Magnets and metadata.
inline constexpr const char *kAddMagnet = "addMagnet";
inline constexpr const char *kFetchMetadata = "fetchMetadata";
inline constexpr const char *kGetFiles = "getFiles";
inline constexpr const char *kParseDiagnostics = "parseDiagnostics";
// Download tasks.
inline constexpr const char *kAddTask = "addTask";
inline constexpr const char *kPauseTask = "pauseTask";
inline constexpr const char *kResumeTask = "resumeTask";
inline constexpr const char *kRemoveTask = "removeTask";
inline constexpr const char *kRecheckTask = "recheckTask";
inline constexpr const char *kGetTaskSnapshot = "getTaskSnapshot";
// Seeding.
inline constexpr const char *kSeedTask = "seedTask";
inline constexpr const char *kUnseedTask = "unseedTask";
// Peers, priorities and limits; "boostTransfer" is a re-announce under the acceleration's name.
inline constexpr const char *kForceReannounce = "forceReannounce";
inline constexpr const char *kBoostTransfer = "boostTransfer";
inline constexpr const char *kSetPeerDiscovery = "setPeerDiscovery";
inline constexpr const char *kSetTransferLimits = "setTransferLimits";
inline constexpr const char *kSetSessionUploadLimit = "setSessionUploadLimit";
inline constexpr const char *kSetPeerTransportUtp = "setPeerTransportUtp";
inline constexpr const char *kSetFilePriority = "setFilePriority";
inline constexpr const char *kSetPiecePriority = "setPiecePriority";
// Playing while downloading.
inline constexpr const char *kPrioritizeStreaming = "prioritizeStreaming";
inline constexpr const char *kStreamBufferAhead = "streamBufferAhead";
inline constexpr const char *kReleaseStreaming = "releaseStreaming";
inline constexpr const char *kOpenLocalStream = "openLocalStream";
inline constexpr const char *kCloseLocalStream = "closeLocalStream";
}  // namespace torrent_method

// The "type" of an event map.
namespace torrent_event {
inline constexpr const char *kMetadataReceived = "metadata_received";
inline constexpr const char *kTaskStateChanged = "task_state_changed";
inline constexpr const char *kTaskProgress = "task_progress";
inline constexpr const char *kTaskCompleted = "task_completed";
inline constexpr const char *kTaskFailed = "task_failed";
inline constexpr const char *kPiecePriorityApplied = "piece_priority_applied";
inline constexpr const char *kEngineError = "engine_error";
}  // namespace torrent_event

// A task's "status" in a snapshot or a task handle.
namespace task_status {
inline constexpr const char *kWaiting = "waiting";
inline constexpr const char *kParsing = "parsing";
inline constexpr const char *kQueued = "queued";
inline constexpr const char *kDownloading = "downloading";
inline constexpr const char *kPaused = "paused";
inline constexpr const char *kCompleted = "completed";
inline constexpr const char *kFailed = "failed";
inline constexpr const char *kVerifying = "verifying";
}  // namespace task_status

// The code of a failed call.
inline constexpr const char *kErrInvalidArgument = "INVALID_ARGUMENT";
inline constexpr const char *kErrNativeFailure = "NATIVE_FAILURE";
inline constexpr const char *kErrNotImplemented = "NOT_IMPLEMENTED";
inline constexpr const char *kErrEngineUnavailable = "TORRENT_ENGINE_UNAVAILABLE";
inline constexpr const char *kErrMetadataFailed = "TORRENT_METADATA_FAILED";
inline constexpr const char *kErrMetadataTimeout = "TORRENT_METADATA_TIMEOUT";
inline constexpr const char *kErrNotFound = "TORRENT_NOT_FOUND";
inline constexpr const char *kErrTaskFailed = "TORRENT_TASK_FAILED";

}  // namespace ovra
