#include "app/data/db_worker.h"

#include <QMetaObject>

namespace ovra::db {

DbWorker::DbWorker(QString path, Opener opener)
    : conn_(std::make_unique<Connection>(std::move(path))), opener_(std::move(opener)) {
  thread_.setObjectName(QStringLiteral("database"));
  context_ = new QObject;
  context_->moveToThread(&thread_);
  QObject::connect(&thread_, &QThread::finished, context_, &QObject::deleteLater);
  conn_->setChangeListener([this](const QSet<QString> &tables) { emit tablesChanged(tables); });
  thread_.start();
}

DbWorker::~DbWorker() {
  // Jobs already queued run first (the queue is FIFO); then the connection closes on its own thread.
  QMetaObject::invokeMethod(
      context_, [this] { conn_.reset(); }, Qt::BlockingQueuedConnection);
  thread_.quit();
  thread_.wait();
}

void DbWorker::post(Job job) {
  QMetaObject::invokeMethod(
      context_, [this, job = std::move(job)] { runJob(job); }, Qt::QueuedConnection);
}

void DbWorker::runJob(const Job &job) {
  std::exception_ptr openError;
  if (!conn_->isOpen()) {
    try {
      conn_->open();
      opener_(*conn_);
    } catch (...) {
      // A failed open leaves the file closed; the next job tries again from the start.
      conn_->close();
      openError = std::current_exception();
    }
  }
  job(openError ? nullptr : conn_.get(), openError);
}

}  // namespace ovra::db
