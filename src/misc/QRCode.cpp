#include "misc/QRCode.h"

#include <qrencode.h>

#include <memory>
#include <new>

namespace {
constexpr int s_ModulePixels = 8;
constexpr int s_HeaderSize = 54;

void putLE(char* at, quint32 value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        at[i] = char((value >> (8 * i)) & 0xFF);
}

struct QRcodeDeleter
{
    void operator()(QRcode* code) const { QRcode_free(code); }
};
} // namespace

QByteArray createQRCode(const QString& text, unsigned char red, unsigned char green, unsigned char blue)
{
    const QByteArray utf8 = text.toUtf8();
    std::unique_ptr<QRcode, QRcodeDeleter> code(
        QRcode_encodeString(utf8.constData(), 0, QR_ECLEVEL_H, QR_MODE_8, 1));
    if (!code)
        return QByteArray();

    const int modules = code->width;
    const int pixels = modules * s_ModulePixels;
    // Three bytes per pixel and a multiple of eight pixels per row: rows are
    // always a multiple of four bytes and need no padding.
    const qint64 rowBytes = qint64(pixels) * 3;
    const qint64 dataBytes = rowBytes * pixels;

    // The header is put together apart and copied in: written in place
    // through data(), g++ cannot tell the array is allocated and warns.
    char header[s_HeaderSize] = {};
    header[0] = 'B';
    header[1] = 'M';
    putLE(header + 2, quint32(s_HeaderSize + dataBytes), 4);
    putLE(header + 10, s_HeaderSize, 4);
    putLE(header + 14, 40, 4);
    putLE(header + 18, quint32(pixels), 4);
    putLE(header + 22, quint32(-pixels), 4); // negative height: rows run top-down
    putLE(header + 26, 1, 2);
    putLE(header + 28, 24, 2);

    QByteArray file;
    try {
        file.reserve(int(s_HeaderSize + dataBytes));
        file.append(header, s_HeaderSize);
        file.append(int(dataBytes), char(0xFF));
    } catch (const std::bad_alloc&) {
        return QByteArray();
    }
    char* pixelData = file.data() + s_HeaderSize;
    const unsigned char* module = code->data;
    for (int y = 0; y < modules; ++y) {
        for (int x = 0; x < modules; ++x, ++module) {
            if (!(*module & 0x1))
                continue;
            for (int dy = 0; dy < s_ModulePixels; ++dy) {
                char* pixel = pixelData + (qint64(y) * s_ModulePixels + dy) * rowBytes + qint64(x) * s_ModulePixels * 3;
                for (int dx = 0; dx < s_ModulePixels; ++dx) {
                    *pixel++ = char(blue);
                    *pixel++ = char(green);
                    *pixel++ = char(red);
                }
            }
        }
    }
    return file;
}
