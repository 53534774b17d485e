// The fixed numbers of the message format of a Space's log. A message starts
// with a little-endian version word W = base + step * version; versions from
// 2 up carry a check word K after it with W == K ^ mask. Every client that
// ever wrote to a server used these numbers: they are a stored format and
// never change (docs/protocols/message-file.md).
#pragma once

#include <QtGlobal>

namespace CMessageFormat {

constexpr quint32 s_VersionBase = 0x4C4B0000u;  // W of version 0: bytes 00 00 4B 4C
constexpr quint32 s_VersionStep = 1u;
constexpr quint32 s_CheckMask = 0x5AA5C33Cu;
constexpr quint32 s_MaxVersion = 4095u;
// What this client writes: the version word, then the AES container.
constexpr quint32 s_WrittenVersion = 1u;
constexpr int s_VersionWordSize = 4;
constexpr int s_CheckWordSize = 4;

// Unsigned 32-bit arithmetic with wrap-around, the remainder dropped.
constexpr quint32 decodeVersion(quint32 word) { return (word - s_VersionBase) / s_VersionStep; }
constexpr quint32 encodeVersion(quint32 version) { return s_VersionBase + s_VersionStep * version; }
constexpr quint32 checkWordFor(quint32 word) { return word ^ s_CheckMask; }

} // namespace CMessageFormat
