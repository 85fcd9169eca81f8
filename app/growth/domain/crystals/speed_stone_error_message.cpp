/*
 * Picks the text shown for a failed crystal operation. The exception and pointer overloads lead to
 * the one taking an AppError, which looks the service's code up in a small table and otherwise
 * asks userMessageFor.
 */
#include "app/growth/domain/crystals/speed_stone_error_message.h"

#include "app/core/user_messages.h"

#include <array>
#include <utility>

namespace ovra {

namespace {

constexpr std::array<std::pair<const char *, const char *>, 9> kCrystalTexts{{
    {"SPEED_STONE_INSUFFICIENT", "极速晶石不足，先去做任务或看广告攒一些"},
    {"SPEED_STONE_PRODUCT_DISABLED", "该商品已下架，暂时无法兑换"},
    {"SPEED_STONE_PRODUCT_NOT_FOUND", "商品不存在，请下拉刷新后重试"},
    {"SPEED_STONE_PRODUCT_INVALID", "商品配置有误，暂时无法兑换"},
    {"SPEED_STONE_EXCHANGE_IN_PROGRESS", "兑换正在处理中，请稍后查看余额"},
    {"SPEED_STONE_EXCHANGE_FAILED", "兑换失败，晶石已退回余额"},
    {"SPEED_STONE_AMOUNT_TOO_LARGE", "兑换数量超出上限"},
    {"SPEED_STONE_INVALID_AMOUNT", "兑换数值不合法"},
    {"ACCELERATE_CARD_INSUFFICIENT", "加速卡不足，去福利中心兑换"},
}};

}  // namespace

QString speedStoneErrorMessage(const AppError &error) {
  // The code is taken from an ApiError alone; another kind of error, or one without a code, goes
  // straight to the general text.
  if (const auto *api = dynamic_cast<const ApiError *>(&error); api && api->serverCode()) {
    for (const auto &[code, text] : kCrystalTexts)
      if (*api->serverCode() == QLatin1String(code)) return QString::fromUtf8(text);
  }
  return userMessageFor(error);
}

QString speedStoneErrorMessage(const AppErrorPtr &error) {
  // Has to come before the dereference below; userMessageFor is handed the null pointer itself.
  if (!error) return userMessageFor(error);
  return speedStoneErrorMessage(*error);
}

QString speedStoneErrorMessage(const std::exception_ptr &thrown) {
  return speedStoneErrorMessage(AppError::from(thrown));
}

}  // namespace ovra
