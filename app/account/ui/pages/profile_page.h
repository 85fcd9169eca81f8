#pragma once

#include "app/account/domain/auth/user.h"
#include "app/account/ui/pages/profile_edit_page.h"
#include "app/core/container/async_value.h"

#include <QWidget>

#include <functional>
#include <optional>

class QStackedLayout;

namespace ovra {

class ServiceContainer;

// The page of "/account/profile": it follows the current user and shows "正在读取个人资料…" while the
// user loads, the signed-out page without a user, else the profile editor for that user. A change of the
// user builds the editor anew.
class ProfilePage : public QWidget {
  Q_OBJECT
 public:
  // Builds the editor's services for the user being shown.
  using ServicesFactory = std::function<ProfilePageServices()>;

  ProfilePage(ServiceContainer &container, ServicesFactory services, QWidget *parent = nullptr);

  void show(const AsyncValue<std::optional<User>> &state);
  QWidget *content() const { return content_; }

 private:
  enum class Shown { nothing, loading, signedOut, editor };

  ServicesFactory services_;
  QStackedLayout *stack_;
  QWidget *content_ = nullptr;
  Shown shown_ = Shown::nothing;
  std::optional<User> user_;
};

}  // namespace ovra
