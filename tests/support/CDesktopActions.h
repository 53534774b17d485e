// Acting on the test's display as a person would, through the X server and
// so on any process's windows: find a window by its title, read where it
// lies, click, press keys and type (xdotool, xwininfo), read the clipboard
// (xclip) and compare pictures pixel by pixel (imagemagick's compare). Every
// call waits with a deadline while serving this process's event loop, so a
// window or clipboard of this very process still answers.
//
// A missing tool makes the call fail; missingTools() names the packages so
// that a test can skip with them.
#pragma once

#include <QByteArray>
#include <QPoint>
#include <QRect>
#include <QString>
#include <QStringList>

class CDesktopActions
{
public:
    // "xdotool is not installed (package xdotool)" for each tool absent, or empty.
    static QString missingTools(const QStringList& tools);

    // The id of a visible top-level window whose title is exactly `title`,
    // waiting for it to appear; 0 on time-out.
    static quintptr waitForWindow(const QString& title, int timeoutMs = 10000);
    // The window's place on the screen (xwininfo's absolute corner and size).
    static QRect windowGeometry(quintptr window);

    static bool moveMouse(const QPoint& at);
    // Moves the pointer there and clicks (1 left, 2 middle, 3 right).
    static bool click(const QPoint& at, int button = 1);
    // Keys by X names ("Return", "ctrl+c"), sent to the focused window, or
    // to that window after focusing it.
    static bool key(const QString& keys, quintptr window = 0);
    static bool type(const QString& text, quintptr window = 0);

    // The clipboard's text as the X server hands it to another client.
    static QByteArray clipboardText(bool* ok = nullptr);
    // The clipboard's data of one target (a MIME type such as
    // "x-kde-passwordManagerHint", or "TARGETS" for the list of them).
    static QByteArray clipboardTarget(const QString& target, bool* ok = nullptr);
    // Pixels that differ between two pictures of one size (compare -metric
    // AE), or -1 when they cannot be compared (sizes, missing file or tool).
    static qint64 differingPixels(const QString& first, const QString& second, int fuzzPercent = 0);

    // Runs one of the tools with a deadline, serving the event loop; its
    // standard output, and *ok true when it ended with code 0.
    static QByteArray run(const QString& tool, const QStringList& arguments, bool* ok = nullptr,
                          int timeoutMs = 10000, QByteArray* standardError = nullptr);
};
