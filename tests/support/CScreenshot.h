// Pictures of what a test showed, kept for a reviewer under the build tree:
// <build>/gui-shots/<test program>/<suite.test>/<name>.png (never in the
// repository). In-process windows give their own picture (QQuickWindow::
// grabWindow(), QWidget::grab()); windows of other processes and the whole
// screen are taken from the X server with imagemagick's "import".
#pragma once

#include <QImage>
#include <QString>

#include <gtest/gtest.h>

class CScreenshot
{
public:
    // Where a picture of that name of the running test goes (its folder made).
    static QString pathFor(const QString& name);

    // Saves the picture; the path written, or empty with the reason in *error.
    static QString save(const QImage& image, const QString& name, QString* error = nullptr);
    // Takes an X window by its id (or the root window when id is 0) from the
    // display in DISPLAY and saves it; the picture read back is returned in
    // *image when asked.
    static QString saveWindow(quintptr id, const QString& name, QImage* image = nullptr, QString* error = nullptr);
    static QString saveRoot(const QString& name, QImage* image = nullptr, QString* error = nullptr);

    // Fails a picture that is empty or one flat colour (a window grabbed
    // before it was drawn, or off-screen).
    static ::testing::AssertionResult requireContent(const QImage& image);
};
