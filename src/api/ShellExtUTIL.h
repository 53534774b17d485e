// What the client shares with the file-manager shell extension, a separate
// program that reads overlays and context menus through the local HTTP API:
// the numbers of the overlays it draws, and the path of the log file it
// writes, which the client's log backup collects.
#pragma once

// The overlay shown on a file or folder; the local API carries its number.
// The names are the extension's own, spelling included.
enum KLOverlay {
    KL_OVERLAY_NONE = 0,
    KL_OVERLAY_UNSYNCED = 1,
    KL_OVERLAY_SYNCED = 2,
    KL_OVERLAY_WARNNING = 3,
    KL_OVERLAY_TRASHED = 4,
    KL_OVERLAY_PUBLISHED = 5,
    KL_OVERLAY_LOCKED = 6,
    KL_OVERLAY_OLD = 7,
    KL_OVERLAY_DOWNLOAD = 8,
    KL_OVERLAY_READCONF = 9,
    KL_OVERLAY_UNKNOWN = 10,
    // The number of values, not an overlay.
    KL_MAX_OVERLAY = 11,
};

namespace ShellExtUTIL {

// The extension's log file. It depends on no user and no setting, since
// the extension runs before it could ask for either.
constexpr const char c_LogPath[] = "/tmp/keldarine-shell-extension.log";
// Its characters, without the ending zero byte.
constexpr unsigned int c_LogPathLength = sizeof(c_LogPath) - 1;

// Writes the log file's path, ended by a zero byte, from the start of the
// buffer, using at most size bytes: a shorter buffer gets as much of the
// path as fits before its zero byte; size 0 writes nothing.
void getLogPath(char* buffer, unsigned int size);

} // namespace ShellExtUTIL
