#pragma once

#include "app/core/net/secure_store.h"
#include "app/core/net/shared_task.h"

#include <functional>
#include <memory>

namespace ovra {

// A secret store whose real backend is chosen in the background. Choosing it may probe the desktop's
// secret service for up to two seconds, which the container's synchronous build cannot wait for: the
// first operation starts the opening, every operation meanwhile joins that one opening, and later ones
// go straight to the backend. A failed opening is tried again by the next operation.
class DeferredSecureStore final : public SecureStore {
 public:
  using Opener = std::function<QCoro::Task<std::unique_ptr<SecureStore>>()>;

  explicit DeferredSecureStore(Opener opener);

  // The backend's name once it is open, "pending" before.
  QString backendName() const override;

  // The opened backend; opens it on first use.
  QCoro::Task<std::shared_ptr<SecureStore>> backend();

 protected:
  QCoro::Task<std::optional<QString>> readSecret(QString key) override;
  QCoro::Task<> writeSecret(QString key, QString value) override;
  QCoro::Task<> removeSecret(QString key) override;

 private:
  // Owned by the opening as well, so an opening that ends after the store is gone touches nothing freed.
  struct Opened {
    std::shared_ptr<SecureStore> backend;
  };
  static QCoro::Task<std::shared_ptr<SecureStore>> open(Opener opener, std::shared_ptr<Opened> opened);

  Opener m_opener;
  std::shared_ptr<Opened> m_opened = std::make_shared<Opened>();
  SharedTask<std::shared_ptr<SecureStore>> m_opening;
};

}  // namespace ovra
