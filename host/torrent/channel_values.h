#pragma once

#include "embedding/encodable_value.h"
#include "host/torrent/engine_value.h"

namespace ovra {

// One-to-one conversions between the channel's values and the engine core's plain values.
EncodableValue toEncodable(const EngineValue &value);
EngineValue toEngineValue(const EncodableValue &value);

}  // namespace ovra
