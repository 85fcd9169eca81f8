#pragma once
// Texts and figures of the benefits page: the mall's paging, product explanations, the crystal rules
// lines and record times. Pure functions.

#include "app/growth/domain/crystals/speed_stone_records.h"
#include "app/shell/ui/app_icon_ref.h"
#include "app/shell/ui/tones.h"

#include <QDateTime>
#include <QStringList>

#include <algorithm>
#include <optional>
#include <vector>

namespace ovra {

template <class T>
struct PageSlice {
  std::vector<T> items;
  int page = 1;
  int pageCount = 1;
};

// One page of a list; the asked page is held within 1..pageCount (pageCount is at least 1).
template <class T>
PageSlice<T> paginate(const std::vector<T> &list, int page, int pageSize) {
  pageSize = std::max(1, pageSize);
  PageSlice<T> slice;
  const int length = int(list.size());
  slice.pageCount = length == 0 ? 1 : (length - 1) / pageSize + 1;
  slice.page = std::clamp(page, 1, slice.pageCount);
  const int from = (slice.page - 1) * pageSize;
  const int to = std::min(slice.page * pageSize, length);
  if (from < to) slice.items.assign(list.begin() + from, list.begin() + to);
  return slice;
}

inline constexpr int kMallPageSize = 8;
inline constexpr int kRecordPageSize = 30;

// The mall's kinds in filter order: none ("全部") first.
struct BenefitKind {
  std::optional<QString> scene;
  QString label;
};
const std::vector<BenefitKind> &benefitFilterKinds();

// The icon and tone of a product's kind tile.
struct KindLook {
  AppIconRef icon;
  V3Tone::Value tone;
};
KindLook benefitKindLook(const QString &scene);

std::vector<BenefitProduct> filterProducts(const std::vector<BenefitProduct> &products,
                                           const std::optional<QString> &scene);

std::optional<QString> formatProductDuration(std::optional<int> minutes);
QString describeBenefitProduct(const BenefitProduct &product);

// "晶石怎么来": the lines in order, or empty when nothing applies.
QStringList crystalRuleLines(const std::vector<CrystalRewardRule> &rules, const std::vector<int> &signInLadder,
                             int signInChest);

// Local time as "yyyy-MM-dd HH:mm".
QString formatRecordTime(const QDateTime &time);

}  // namespace ovra
