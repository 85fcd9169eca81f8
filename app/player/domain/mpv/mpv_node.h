#pragma once

#include <QVariant>

#include <mpv/client.h>

namespace ovra {

// Conversions between libmpv's node values and QVariant: strings, flags, whole numbers, reals, lists and
// maps. A node made by toMpvNode owns what it points to until freeMpvNode releases it.
QVariant fromMpvNode(const mpv_node &node);
mpv_node toMpvNode(const QVariant &value);
void freeMpvNode(mpv_node &node);

}  // namespace ovra
