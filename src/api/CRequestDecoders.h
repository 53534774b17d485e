// The two small decoders of request text that the local server needs: the
// cookie grammar, which splits a "cookie" header (or one joined with this
// response's own Set-Cookie text) into names and values, and the decoder of
// values in application/x-www-form-urlencoded form.
//
// The cookie grammar is lenient on purpose: browsers and scripts send all
// sorts of near-misses, and a header we cannot read must simply name no
// session. Only the space (0x20) counts as a blank; names are compared byte
// by byte, case-sensitively. The comma separates pairs like the semicolon.
#pragma once

#include <QByteArray>
#include <QMap>
#include <QPair>
#include <QString>

// Takes one cookie name off the front of text (leading spaces skipped,
// everything up to the next ";", "=" or "," taken, inner and trailing spaces
// kept).
QByteArray parseCookieName(QByteArray& text);

// Takes one cookie value off the front of text: a quoted value up to the
// next double quote (the rest of the text when it is never closed), or an
// unquoted one up to the next ";" or ",".
QByteArray parseCookieValue(QByteArray& text);

// Takes one name, its value when it has one, and its separator off the front
// of text. Every call on a non-empty text removes at least one byte.
QPair<QByteArray, QByteArray> parseCookieNameValue(QByteArray& text);

// All pairs of a cookie text; pairs without a name are dropped, a repeated
// name keeps its last value.
QMap<QByteArray, QByteArray> parseCookieString(const QByteArray& cookieText);

// Decodes a value in application/x-www-form-urlencoded form and reads the
// bytes as UTF-8: "+" is a space, "%XX" a byte. Control bytes other than
// TAB, LF and CR are dropped; a "%" that starts no complete escape stays.
QString decodeUtf8XWwwFormUrlencoded(const QString& text);

// Whether the bytes are UTF-8 text: no byte outside a well-formed sequence,
// no overlong form, no encoded surrogate, nothing above U+10FFFF.
bool isUtf8Text(const QByteArray& bytes);

// Reads the bytes as UTF-8; each byte that is no part of a well-formed
// sequence becomes the lone surrogate U+DC00 + byte (U+DC80 to U+DCFF), so
// that a name that was no UTF-8 can be refused instead of being taken for
// one that holds the replacement character. UTF-8 text gives what
// QString::fromUtf8 gives.
QString decodeUtf8KeepingInvalidBytes(const QByteArray& bytes);
