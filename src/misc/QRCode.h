// A text as a QR code image (error correction H, 8 × 8 pixels per module, no
// quiet zone), held as the bytes of a 24-bit top-down BMP file.
#pragma once

#include <QByteArray>
#include <QString>

// Dark modules get the given colour, light ones white. Empty when the text
// cannot be encoded or memory is short.
QByteArray createQRCode(const QString& text, unsigned char red, unsigned char green, unsigned char blue);
