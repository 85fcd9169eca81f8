#pragma once

namespace ovra {

// Posted (as a QEvent of this type) to the main window by any thread that queued work for the UI thread;
// the window answers it by draining the torrent channel host's UI task queue. Same number as the
// private window message of the Windows build (WM_APP + 0x65).
inline constexpr int kUiTaskMessage = 0x8065;

}  // namespace ovra
