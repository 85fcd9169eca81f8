/*
 * Translates four enums to the names they are stored under and back, with one constexpr table per
 * enum serving both directions, so a name produced by nameOf reads back as the same value. Two
 * private templates do the searching, and the public overloads only pick the table and, for
 * reading, the fallback. toString puts the enum's name in front of that text, and this longer form
 * is not readable back: "MembershipTier.vip" equals no row and would read as free.
 */
#include "app/account/domain/rights/membership_value_sets.h"

#include <array>
#include <utility>

namespace ovra {

namespace {

// The row count is part of the type, so a new enumerator needs both a new row and a higher count.
template <class E, std::size_t N>
using NameTable = std::array<std::pair<E, const char *>, N>;

// Row order matters in these tables: lookUpName answers with the first row for a value that has
// none.
constexpr NameTable<MembershipTier, 2> kTierNames{{{MembershipTier::free, "free"}, {MembershipTier::vip, "vip"}}};
constexpr NameTable<MembershipStatus, 4> kStatusNames{{{MembershipStatus::none, "none"},
                                                       {MembershipStatus::active, "active"},
                                                       {MembershipStatus::expired, "expired"},
                                                       {MembershipStatus::cancelled, "cancelled"}}};
constexpr NameTable<MembershipSource, 4> kSourceNames{{{MembershipSource::invite, "invite"},
                                                       {MembershipSource::purchase, "purchase"},
                                                       {MembershipSource::reward, "reward"},
                                                       {MembershipSource::system, "system"}}};
constexpr NameTable<CapacityPackStatus, 4> kPackStatusNames{{{CapacityPackStatus::active, "active"},
                                                             {CapacityPackStatus::gracePeriod, "gracePeriod"},
                                                             {CapacityPackStatus::expired, "expired"},
                                                             {CapacityPackStatus::refunded, "refunded"}}};

// Scans the rows in order. A value without a row gets the first row's name, so a source added to
// the enum but not to its table would be written as "invite".
template <class E, std::size_t N>
QString lookUpName(const NameTable<E, N> &table, E value) {
  for (const auto &[entry, name] : table)
    if (entry == value) return QString::fromLatin1(name);
  return QString::fromLatin1(table.front().second);
}

// An absent name and an unmatched one end alike: "graceperiod" differs in case from "gracePeriod",
// so it reads as active.
template <class E, std::size_t N>
E lookUpValue(const NameTable<E, N> &table, const std::optional<QString> &name, E fallback) {
  if (!name) return fallback;
  for (const auto &[entry, text] : table)
    if (*name == QLatin1String(text)) return entry;
  return fallback;
}

}  // namespace

QString nameOf(MembershipTier value) { return lookUpName(kTierNames, value); }
QString nameOf(MembershipStatus value) { return lookUpName(kStatusNames, value); }
QString nameOf(MembershipSource value) { return lookUpName(kSourceNames, value); }
QString nameOf(CapacityPackStatus value) { return lookUpName(kPackStatusNames, value); }

MembershipTier membershipTierFromName(const std::optional<QString> &name) {
  return lookUpValue(kTierNames, name, MembershipTier::free);
}
MembershipStatus membershipStatusFromName(const std::optional<QString> &name) {
  return lookUpValue(kStatusNames, name, MembershipStatus::none);
}
MembershipSource membershipSourceFromName(const std::optional<QString> &name) {
  // This fallback is the last row, not the first, so reading an unknown source gives system while
  // naming an unlisted value gives "invite".
  return lookUpValue(kSourceNames, name, MembershipSource::system);
}
CapacityPackStatus capacityPackStatusFromName(const std::optional<QString> &name) {
  return lookUpValue(kPackStatusNames, name, CapacityPackStatus::active);
}

QString toString(MembershipTier value) { return QStringLiteral("MembershipTier.") + nameOf(value); }
QString toString(MembershipStatus value) { return QStringLiteral("MembershipStatus.") + nameOf(value); }
QString toString(MembershipSource value) { return QStringLiteral("MembershipSource.") + nameOf(value); }
QString toString(CapacityPackStatus value) { return QStringLiteral("CapacityPackStatus.") + nameOf(value); }

}  // namespace ovra
