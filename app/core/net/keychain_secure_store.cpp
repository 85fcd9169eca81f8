/*
 * Stores secrets through QtKeychain, with one job object for each operation. Each method builds a
 * job, starts it, suspends until its finished signal and then turns the job's error code into a
 * result or an exception. Only probe passes a time limit.
 */
#include "app/core/net/keychain_secure_store.h"

#include "app/core/signal_wait.h"

#include <memory>
#include <stdexcept>

#include <qt6keychain/keychain.h>

namespace ovra {

namespace {

struct KeychainJobDeleter {
  // deleteLater leaves the deletion to the event loop, as the job may still be inside its own
  // finished signal when the coroutine releases it.
  void operator()(QKeychain::Job *job) const { job->deleteLater(); }
};

template <typename JobType>
std::unique_ptr<JobType, KeychainJobDeleter> makeKeychainJob(const QString &service, const QString &key) {
  std::unique_ptr<JobType, KeychainJobDeleter> job(new JobType(service));
  // By default a job deletes itself after finishing, which would clash with the unique_ptr and
  // with reading error() and textData() afterwards.
  job->setAutoDelete(false);
  job->setKey(key);
  return job;
}

[[noreturn]] void throwKeychainError(const QKeychain::Job &job) {
  throw std::runtime_error("keychain error " + std::to_string(int(job.error())));
}

}  // namespace

KeychainSecureStore::KeychainSecureStore(QString serviceName) : m_service(std::move(serviceName)) {}

QCoro::Task<bool> KeychainSecureStore::probe(QString serviceName, std::chrono::milliseconds limit) {
  auto job = makeKeychainJob<QKeychain::ReadPasswordJob>(serviceName, QStringLiteral("probe"));
  job->start();
  const auto finished = co_await nextSignal(job.get(), &QKeychain::Job::finished, limit);
  // No signal within the limit counts as no usable service.
  if (!finished) co_return false;
  // "Not found" is an answer of a working service; anything else means no usable service.
  co_return job->error() == QKeychain::NoError || job->error() == QKeychain::EntryNotFound;
}

QCoro::Task<std::optional<QString>> KeychainSecureStore::readSecret(QString key) {
  auto job = makeKeychainJob<QKeychain::ReadPasswordJob>(m_service, key);
  job->start();
  co_await nextSignal(job.get(), &QKeychain::Job::finished);
  // A missing entry is a normal result, so it is tested before the general error check.
  if (job->error() == QKeychain::EntryNotFound) co_return std::nullopt;
  if (job->error() != QKeychain::NoError) throwKeychainError(*job);
  co_return job->textData();
}

QCoro::Task<> KeychainSecureStore::writeSecret(QString key, QString value) {
  auto job = makeKeychainJob<QKeychain::WritePasswordJob>(m_service, key);
  job->setTextData(value);
  job->start();
  co_await nextSignal(job.get(), &QKeychain::Job::finished);
  if (job->error() != QKeychain::NoError) throwKeychainError(*job);
}

QCoro::Task<> KeychainSecureStore::removeSecret(QString key) {
  auto job = makeKeychainJob<QKeychain::DeletePasswordJob>(m_service, key);
  job->start();
  co_await nextSignal(job.get(), &QKeychain::Job::finished);
  // Removing an entry that is not there succeeds, so the call can be repeated.
  if (job->error() != QKeychain::NoError && job->error() != QKeychain::EntryNotFound) throwKeychainError(*job);
}

}  // namespace ovra
