#pragma once

#include "app/player/domain/native_player_types.h"

#include <QString>

#include <optional>

namespace ovra {

// The URI handed to the kernel for a location: a trimmed text that starts with one of the stream schemes
// (case-sensitive) stays as it is; anything else is a file path and becomes its file URI.
QString mediaUriFor(const QString &location);

// The subtitle format named by a kernel codec: "srt", "ass", "ssa", "vtt" when the codec contains one of
// them ("webvtt" counts as "vtt"), else the codec in lower case, or "unknown" when there is none.
QString subtitleFormatForCodec(const std::optional<QString> &codec);

// N of a track id "ext:N" (decimal digits only); none for any other text.
std::optional<int> externalTrackIndex(const QString &trackId);

// The trimmed label of an external file, else the file name of its path.
QString externalTrackLabel(const NativeExternalSubtitle &subtitle);

}  // namespace ovra
