#pragma once
// The database's own thread: it owns the one connection, opens it on first use (running the open
// callbacks there), and runs jobs in the order they arrive. Results travel back as QFutures, which
// the UI thread awaits; nothing here ever touches app state.

#include "app/data/connection.h"

#include <QFuture>
#include <QObject>
#include <QPromise>
#include <QThread>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <variant>

namespace ovra::db {

// What a job produced: its value or the exception it threw (which is re-thrown on the awaiting side).
template <class R>
struct Outcome {
  std::optional<std::conditional_t<std::is_void_v<R>, std::monostate, R>> value;
  std::exception_ptr error;
};

class DbWorker : public QObject {
  Q_OBJECT
 public:
  using Opener = std::function<void(Connection &)>;
  using Job = std::function<void(Connection *, std::exception_ptr)>;

  DbWorker(QString path, Opener opener);
  ~DbWorker() override;

  // Queues a job; it receives the open connection, or the error that stopped the open.
  void post(Job job);

  template <class R, class F>
  QFuture<std::shared_ptr<Outcome<R>>> submit(F &&fn) {
    auto promise = std::make_shared<QPromise<std::shared_ptr<Outcome<R>>>>();
    auto body = std::make_shared<std::decay_t<F>>(std::forward<F>(fn));
    QFuture<std::shared_ptr<Outcome<R>>> future = promise->future();
    promise->start();
    post([promise, body](Connection *conn, std::exception_ptr openError) {
      auto out = std::make_shared<Outcome<R>>();
      if (openError) {
        out->error = openError;
      } else {
        try {
          if constexpr (std::is_void_v<R>) {
            (*body)(*conn);
            out->value.emplace();
          } else {
            out->value.emplace((*body)(*conn));
          }
        } catch (...) {
          out->error = std::current_exception();
        }
      }
      promise->addResult(out);
      promise->finish();
    });
    return future;
  }

  // Runs a job and blocks the calling thread until it is done (start-up checks and tests only).
  template <class F>
  auto runBlocking(F &&fn) -> std::invoke_result_t<F &, Connection &> {
    using R = std::invoke_result_t<F &, Connection &>;
    auto future = submit<R>(std::forward<F>(fn));
    future.waitForFinished();
    auto out = future.result();
    if (out->error) std::rethrow_exception(out->error);
    if constexpr (!std::is_void_v<R>) return std::move(*out->value);
  }

 signals:
  // Emitted on the worker thread after a commit; connect queued.
  void tablesChanged(const QSet<QString> &tables);

 private:
  void runJob(const Job &job);

  QThread thread_;
  QObject *context_ = nullptr;  // lives on thread_; queued jobs are delivered to it
  std::unique_ptr<Connection> conn_;
  Opener opener_;
};

}  // namespace ovra::db
