#pragma once

#include "app/core/patterns.h"

#include <QRegularExpression>
#include <QString>

namespace ovra::message_patterns {

// The message body markup, written in ECMAScript form and translated once by patterns::ecmaToPcre
// (\s as the explicit Unicode white-space class, $ as the very end, \uXXXX as \x{XXXX}; \d stays ASCII).
const patterns::EcmaPattern &headingSource();   // ^【(.+)】$
const patterns::EcmaPattern &bulletSource();    // ^[·•\-\u2022]\s+(.*)$
const patterns::EcmaPattern &numberedSource();  // ^(\d+\.)\s+(.*)$
const patterns::EcmaPattern &leadingEmojiSource();
const patterns::EcmaPattern &boldSource();  // \*\*(.+?)\*\*

const QRegularExpression &heading();
const QRegularExpression &bullet();
const QRegularExpression &numbered();
// One pictographic character with an optional VS16, joined to more by zero-width joiners, then blanks.
const QRegularExpression &leadingEmoji();
const QRegularExpression &bold();

// The text without leading and trailing white space as ECMAScript's trim counts it (Unicode white space
// and line terminators, the byte-order mark included).
QString trimEcma(const QString &text);

}  // namespace ovra::message_patterns
