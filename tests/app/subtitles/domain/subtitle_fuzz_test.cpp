#include "app/subtitles/domain/subtitle_files.h"
#include "app/subtitles/domain/subtitle_parsers.h"
#include "app/subtitles/domain/subtitle_text_helpers.h"

#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace ovra {
namespace {

// Seeded mutations of real-looking files (a byte flipped, the file cut, a slice repeated) through reading,
// detection, every parser and the helpers: nothing may crash, hang, or give a cue without text.
TEST(SubtitleFuzz, MutatedFilesThroughReadingDetectionAndParsing) {
  const std::vector<QByteArray> samples{
      "\xEF\xBB\xBF"
      "1\r\n00:00:01,000 --> 00:00:02,500\r\n<i>Hello</i>\r\n{\\an8}World\r\n\r\n"
      "2\r\n00:00:03,000 --> 00:00:04,000\r\n\xE4\xBD\xA0\xE5\xA5\xBD\r\n",
      "WEBVTT\n\nNOTE x\n\n00:01.000 --> 00:02.000 align:start\n<v Bob>Hi</v>\n\n"
      "id\n00:00:05.000 --> 00:00:06.000\n\xE3\x81\x8B\xE3\x81\xAA\n",
      "[Script Info]\nTitle: t\n\n[Events]\nFormat: Layer, Start, End, Style, Name, MarginL, MarginR, MarginV, "
      "Effect, Text\nDialogue: 0,0:00:01.50,0:00:02.00,Default,,0,0,0,,{\\k20}Ka{\\k30}ra\\Noke, yes\\hok\n"
      "Comment: 0,0:00:01.00,0:00:02.00,Default,,0,0,0,,x\n",
  };
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("fuzz.srt"));
  QRandomGenerator rng(0x5eed2026);
  int cues = 0;
  for (int round = 0; round < 4000; ++round) {
    QByteArray bytes = samples[rng.bounded(int(samples.size()))];
    const int mutations = 1 + int(rng.bounded(4));
    for (int m = 0; m < mutations && !bytes.isEmpty(); ++m) {
      const int at = int(rng.bounded(int(bytes.size())));
      switch (rng.bounded(3)) {
        case 0:
          bytes[at] = char(bytes[at] ^ (1 << rng.bounded(8)));
          break;
        case 1:
          bytes.truncate(at);
          break;
        default: {
          const int length = 1 + int(rng.bounded(qMin(64, int(bytes.size()) - at)));
          bytes.insert(at, bytes.mid(at, length).repeated(1 + int(rng.bounded(50))));
        }
      }
    }
    QString text;
    if (round % 50 == 0) {
      // Through a real file now and then; the disk is the slow part of a round.
      QFile file(path);
      ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
      file.write(bytes);
      file.close();
      text = readSubtitleTextNow(path);
    } else {
      text = decodeSubtitleBytes(bytes);
    }
    detectSubtitleFormat(text);
    for (SubtitleTextFormat format : {SubtitleTextFormat::srt, SubtitleTextFormat::ass, SubtitleTextFormat::vtt}) {
      const QList<SubtitleCue> parsed = parseSubtitleText(text, format);
      for (const SubtitleCue &cue : parsed) {
        ASSERT_FALSE(cue.text.trimmed().isEmpty()) << "round " << round;
        cleanSubtitleLine(cue.text);
      }
      guessCueLanguage(parsed);
      cues += int(parsed.size());
    }
  }
  EXPECT_GT(cues, 0);  // the mutations leave most files readable
}

}  // namespace
}  // namespace ovra
