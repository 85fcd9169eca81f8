/*
 * Generates the clips and subtitle files that media tests play, by running the ffmpeg found on the
 * PATH over synthetic picture and sound sources. The first call of testMedia makes a temporary
 * folder and has make fill it: text files come first, since the ffmpeg runs read some of them as
 * subtitle inputs. Both the folder and the paths are function statics, so the work is done once
 * per process. Failures of a write, an ffmpeg run or the folder print to stderr and abort.
 */
#include "support/media/test_media.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>
#include <memory>

namespace ovra::testing {

namespace {

// A short write counts as a failure too. The file is closed on return, which flushes it before
// ffmpeg reads it.
void writeText(const QString &path, const QByteArray &text) {
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(text) != text.size()) {
    std::fprintf(stderr, "test media: cannot write %s\n", qPrintable(path));
    std::abort();
  }
}

// Blocks until ffmpeg ends, for up to 120 seconds. A program that cannot be started, a timeout, a
// crash and a nonzero exit code all abort.
void runFfmpeg(const QStringList &args) {
  QProcess process;
  // ffmpeg reports errors on stderr; merging the channels lets readAll pick them up for the
  // message below.
  process.setProcessChannelMode(QProcess::MergedChannels);
  // "-y" overwrites an existing output instead of asking, which nobody could answer here.
  QStringList all{QStringLiteral("-hide_banner"), QStringLiteral("-loglevel"), QStringLiteral("error"),
                  QStringLiteral("-y")};
  all += args;
  process.start(QStringLiteral("ffmpeg"), all);
  if (!process.waitForFinished(120000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
    std::fprintf(stderr, "test media: ffmpeg failed (%s): %s\n", qPrintable(all.join(u' ')),
                 process.readAll().constData());
    std::abort();
  }
}

// The blank line at the end closes the cue.
QByteArray srtCue(const char *text) { return QByteArray("1\n00:00:00,500 --> 00:00:02,500\n") + text + "\n\n"; }

// PlayResX and PlayResY match the 320x240 video, so the font size and margins are in video pixels.
// Text is the last field of a Dialogue line, so the caller's text is simply appended; ASS times
// count hundredths, so 0:00:00.50 is half a second.
QByteArray assCue(const char *text) {
  return QByteArray(
             "[Script Info]\nScriptType: v4.00+\nPlayResX: 320\nPlayResY: 240\n\n"
             "[V4+ Styles]\nFormat: Name, Fontname, Fontsize, PrimaryColour, SecondaryColour, OutlineColour, "
             "BackColour, Bold, Italic, Underline, StrikeOut, ScaleX, ScaleY, Spacing, Angle, BorderStyle, "
             "Outline, Shadow, Alignment, MarginL, MarginR, MarginV, Encoding\n"
             "Style: Default,Arial,20,&H00FFFFFF,&H000000FF,&H00000000,&H00000000,0,0,0,0,100,100,0,0,1,1,0,2,"
             "10,10,10,1\n\n"
             "[Events]\nFormat: Layer, Start, End, Style, Name, MarginL, MarginR, MarginV, Effect, Text\n"
             "Dialogue: 0,0:00:00.50,0:00:02.50,Default,,0,0,0,,") +
         text + "\n";
}

// Paths are set before any file is written, and the helper subtitle files that only serve as
// ffmpeg inputs stay out of the result.
TestMedia make(const QString &dir) {
  TestMedia m;
  m.dir = dir;
  const QDir d(dir);
  m.mp4 = d.filePath(QStringLiteral("clip.mp4"));
  m.mp4MoovLast = d.filePath(QStringLiteral("clip_moov_last.mp4"));
  m.mkv = d.filePath(QStringLiteral("clip.mkv"));
  m.mp3 = d.filePath(QStringLiteral("clip.mp3"));
  m.srt = d.filePath(QStringLiteral("clip.srt"));
  m.ass = d.filePath(QStringLiteral("clip.ass"));
  m.notMedia = d.filePath(QStringLiteral("not_media.mp4"));

  writeText(m.srt, srtCue("EXTERNAL SRT CUE"));
  writeText(m.ass, assCue("EXTERNAL ASS CUE"));
  writeText(m.notMedia, "this is plain text, not a video\n");
  const QString embeddedSrt = d.filePath(QStringLiteral("embedded.srt"));
  const QString mkvSrt = d.filePath(QStringLiteral("mkv_track.srt"));
  const QString mkvAss = d.filePath(QStringLiteral("mkv_track.ass"));
  writeText(embeddedSrt, srtCue("EMBEDDED CUE"));
  writeText(mkvSrt, srtCue("MKV SRT CUE"));
  writeText(mkvAss, assCue("MKV ASS CUE"));

  const QString seconds = QString::number(TestMedia::kSeconds);
  // These are inputs 0 (picture) and 1 (sound). The "-map" options below address inputs by number,
  // so anything that adds an input must come after these two.
  const QStringList sources{QStringLiteral("-f"),
                            QStringLiteral("lavfi"),
                            QStringLiteral("-i"),
                            QStringLiteral("testsrc=size=%1x%2:rate=24:duration=%3")
                                .arg(TestMedia::kWidth)
                                .arg(TestMedia::kHeight)
                                .arg(seconds),
                            QStringLiteral("-f"),
                            QStringLiteral("lavfi"),
                            QStringLiteral("-i"),
                            QStringLiteral("sine=frequency=440:sample_rate=44100:duration=%1").arg(seconds)};
  // "-g 24" allows at most 24 frames between keyframes, which at 24 fps means at least one each
  // second, so a seek finds a keyframe close by.
  const QStringList codecs{QStringLiteral("-c:v"),      QStringLiteral("libx264"),  QStringLiteral("-preset"),
                           QStringLiteral("ultrafast"), QStringLiteral("-pix_fmt"), QStringLiteral("yuv420p"),
                           QStringLiteral("-g"),        QStringLiteral("24"),       QStringLiteral("-c:a"),
                           QStringLiteral("aac"),       QStringLiteral("-b:a"),     QStringLiteral("64k")};
  // The subtitle file becomes input 2. MP4 does not carry SubRip as such, so the track is
  // converted to mov_text.
  const QStringList mp4Streams{QStringLiteral("-i"),
                               embeddedSrt,
                               QStringLiteral("-map"),
                               QStringLiteral("0:v"),
                               QStringLiteral("-map"),
                               QStringLiteral("1:a"),
                               QStringLiteral("-map"),
                               QStringLiteral("2:s"),
                               QStringLiteral("-c:s"),
                               QStringLiteral("mov_text"),
                               QStringLiteral("-metadata:s:s:0"),
                               QStringLiteral("language=eng")};

  // "+faststart" makes the muxer move the index to the front once the data is written.
  runFfmpeg(sources + mp4Streams + codecs +
            QStringList{QStringLiteral("-movflags"), QStringLiteral("+faststart"), m.mp4});
  // Without faststart the muxer writes the index after the media data.
  runFfmpeg(sources + mp4Streams + codecs + QStringList{m.mp4MoovLast});
  // Inputs 2 and 3 are the SubRip and ASS files. The indexes in "-c:s:0" and "-metadata:s:s:1"
  // count the output's subtitle tracks instead, in "-map" order: track 0 is SubRip marked eng,
  // track 1 is ASS marked chi.
  runFfmpeg(sources +
            QStringList{QStringLiteral("-i"),
                        mkvSrt,
                        QStringLiteral("-i"),
                        mkvAss,
                        QStringLiteral("-map"),
                        QStringLiteral("0:v"),
                        QStringLiteral("-map"),
                        QStringLiteral("1:a"),
                        QStringLiteral("-map"),
                        QStringLiteral("2:s"),
                        QStringLiteral("-map"),
                        QStringLiteral("3:s"),
                        QStringLiteral("-c:s:0"),
                        QStringLiteral("srt"),
                        QStringLiteral("-c:s:1"),
                        QStringLiteral("ass"),
                        QStringLiteral("-metadata:s:s:0"),
                        QStringLiteral("language=eng"),
                        QStringLiteral("-metadata:s:s:1"),
                        QStringLiteral("language=chi")} +
            codecs + QStringList{m.mkv});
  // Leaves out the shared sources, as this file has no picture; the tone is input 0 here.
  runFfmpeg(QStringList{QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                        QStringLiteral("sine=frequency=440:sample_rate=44100:duration=%1").arg(seconds),
                        QStringLiteral("-c:a"), QStringLiteral("libmp3lame"), QStringLiteral("-b:a"),
                        QStringLiteral("64k"), m.mp3});
  return m;
}

}  // namespace

const TestMedia &testMedia() {
  // Kept for the whole process: the folder goes away with the static at exit.
  static const std::unique_ptr<QTemporaryDir> dir = [] {
    // QTemporaryDir replaces the XXXXXX with random letters, so test processes running at the same
    // time get separate folders.
    auto made = std::make_unique<QTemporaryDir>(QDir::temp().filePath(QStringLiteral("ovra-media-XXXXXX")));
    if (!made->isValid()) {
      std::fprintf(stderr, "test media: no temporary folder\n");
      std::abort();
    }
    return made;
  }();
  // Must stay below dir, whose path it needs; the static's initialisation runs once even if
  // several threads make the first call.
  static const TestMedia media = make(dir->path());
  return media;
}

}  // namespace ovra::testing
