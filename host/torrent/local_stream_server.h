#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace ovra {

// One file of a task as the local stream serves it, with what is known of its pieces when it opens.
struct LocalStreamFile {
  std::string taskId;
  int32_t fileIndex = 0;
  std::string folder;        // the task's storage folder
  std::string relativePath;  // the file's path inside the torrent
  int64_t size = 0;
  int64_t offsetInTorrent = 0;
  int64_t pieceLength = 0;
  int64_t torrentSize = 0;
  // SHA-1 of each piece (20 bytes each) when the torrent has version-1 hashes; empty otherwise.
  std::vector<std::string> pieceHashes;
  std::vector<bool> have;  // pieces already verified, by piece index
};

// Serves open streams over HTTP/1.1 on 127.0.0.1 (an ephemeral port), each under an unguessable token in
// the path, with ranges. A read of bytes that are not on disk yet waits for their pieces instead of handing
// the player the zeros of a sparse file.
//
// It runs an asio context on a thread of its own: the engine's worker must never wait on a socket, and a
// player holds its connections open for as long as it plays. The server never touches the torrent
// session: the engine tells it which pieces are verified (pieceFinished), and it asks the engine for the
// pieces a read waits for through wantPiece, which only hands the request over to the engine's worker.
class LocalStreamServer {
 public:
  // waiting: a read waits for the piece now; otherwise the piece follows the one being read.
  using WantPiece = std::function<void(const std::string &taskId, int32_t fileIndex, int32_t piece, bool waiting)>;

  explicit LocalStreamServer(WantPiece wantPiece);
  ~LocalStreamServer();  // ends every connection and waiting read, joins the thread
  LocalStreamServer(const LocalStreamServer &) = delete;
  LocalStreamServer &operator=(const LocalStreamServer &) = delete;

  // Binds and starts the thread; false (with the reason) when it cannot listen.
  bool start(std::string &error);
  int port() const;

  // Any thread. open returns the new stream's token.
  std::string open(LocalStreamFile file);
  void close(const std::string &token);
  void closeTask(const std::string &taskId);
  void pieceFinished(const std::string &taskId, int32_t piece);
  // The task's data now lives in folder (its storage was moved).
  void relocateTask(const std::string &taskId, const std::string &folder);
  bool servesTask(const std::string &taskId) const;
  bool servesAny() const;

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace ovra
