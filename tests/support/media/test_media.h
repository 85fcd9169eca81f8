#pragma once

#include <QString>

namespace ovra::testing {

// Paths of the generated clips. Every clip is 3 s long; video is 320x240 at 24 fps with a 440 Hz tone.
// The embedded and external subtitle files each hold one cue from 0.5 s to 2.5 s whose text names its
// source, so a test can tell which track the player shows.
struct TestMedia {
  QString dir;
  QString mp4;          // H.264 + AAC + mov_text subtitle ("EMBEDDED CUE"), index ("moov") before the data
  QString mp4MoovLast;  // the same streams with the index after the data
  QString mkv;          // H.264 + AAC + SubRip ("MKV SRT CUE") + ASS ("MKV ASS CUE") tracks
  QString mp3;          // the tone alone
  QString srt;          // "EXTERNAL SRT CUE"
  QString ass;          // "EXTERNAL ASS CUE"
  QString notMedia;     // a text file with a video extension

  static constexpr double kSeconds = 3.0;
  static constexpr int kWidth = 320;
  static constexpr int kHeight = 240;
};

// Makes the files on the first call of the process (in a temporary folder removed at exit) and gives the
// same paths afterwards. A failure of ffmpeg aborts the test run with its output: every test that asks
// for media needs it.
const TestMedia &testMedia();

}  // namespace ovra::testing
