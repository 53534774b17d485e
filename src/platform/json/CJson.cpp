#include "platform/json/CJson.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QStringList>

#include <charconv>
#include <cmath>
#include <cstdio>

namespace {

// A surrogate without its partner cannot be written as UTF-8; it becomes the
// replacement character, so that what is read can be written and read back
// unchanged.
QString replaceLoneSurrogates(const QString& text)
{
    QString result;
    const int size = text.size();
    for (int i = 0; i < size; ++i) {
        const QChar c = text.at(i);
        bool lone = false;
        if (c.isHighSurrogate())
            lone = i + 1 >= size || !text.at(i + 1).isLowSurrogate();
        else if (c.isLowSurrogate())
            lone = i == 0 || !text.at(i - 1).isHighSurrogate();
        if (lone && result.isNull())
            result = text;
        if (lone)
            result[i] = QChar(QChar::ReplacementCharacter);
    }
    return result.isNull() ? text : result;
}

// The same for every string and key of a value.
QVariant variantWithoutLoneSurrogates(const QVariant& value)
{
    switch (value.userType()) {
    case QMetaType::QString:
        return QVariant(replaceLoneSurrogates(value.toString()));
    case QMetaType::QVariantList: {
        QVariantList list = value.toList();
        for (QVariant& item : list)
            item = variantWithoutLoneSurrogates(item);
        return QVariant(list);
    }
    case QMetaType::QVariantMap: {
        const QVariantMap map = value.toMap();
        QVariantMap result;
        for (auto it = map.constBegin(); it != map.constEnd(); ++it)
            result.insert(replaceLoneSurrogates(it.key()), variantWithoutLoneSurrogates(it.value()));
        return QVariant(result);
    }
    default:
        return value;
    }
}

// ---- Reader ----------------------------------------------------------------

class CJsonReader
{
public:
    explicit CJsonReader(const QString& text, bool keepLoneSurrogates = false)
        : m_Pos(text.constData())
        , m_End(text.constData() + text.size())
        , m_KeepLoneSurrogates(keepLoneSurrogates)
    {
    }

    // Whether a string read so far held a surrogate without its partner.
    bool m_SawLoneSurrogate = false;

    bool read(QVariant& result)
    {
        // A byte-order mark in front of the text is no part of the value.
        if (m_Pos < m_End && m_Pos->unicode() == 0xFEFF)
            ++m_Pos;
        return readValue(result, 0);
    }

private:
    void skipSpace()
    {
        while (m_Pos < m_End) {
            const ushort c = m_Pos->unicode();
            if (c != ' ' && c != '\t' && c != '\n' && c != '\r')
                return;
            ++m_Pos;
        }
    }

    bool readValue(QVariant& result, int depth)
    {
        skipSpace();
        if (m_Pos >= m_End)
            return false;
        switch (m_Pos->unicode()) {
        case '{':
            return readObject(result, depth + 1);
        case '[':
            return readArray(result, depth + 1);
        case '"': {
            QString text;
            if (!readString(text))
                return false;
            result = text;
            return true;
        }
        case 't':
            return readLiteral("true", QVariant(true), result);
        case 'f':
            return readLiteral("false", QVariant(false), result);
        case 'n':
            return readLiteral("null", QVariant(), result);
        default:
            return readNumber(result);
        }
    }

    bool readLiteral(const char* word, const QVariant& value, QVariant& result)
    {
        for (const char* w = word; *w; ++w, ++m_Pos) {
            if (m_Pos >= m_End || m_Pos->unicode() != ushort(*w))
                return false;
        }
        result = value;
        return true;
    }

    bool readObject(QVariant& result, int depth)
    {
        if (depth > CJson::c_MaxDepth)
            return false;
        ++m_Pos; // '{'
        QVariantMap map;
        skipSpace();
        if (m_Pos < m_End && m_Pos->unicode() == '}') {
            ++m_Pos;
            result = map;
            return true;
        }
        for (;;) {
            skipSpace();
            if (m_Pos >= m_End || m_Pos->unicode() != '"')
                return false;
            QString key;
            if (!readString(key))
                return false;
            skipSpace();
            if (m_Pos >= m_End || m_Pos->unicode() != ':')
                return false;
            ++m_Pos;
            QVariant value;
            if (!readValue(value, depth))
                return false;
            map.insert(key, value);
            skipSpace();
            if (m_Pos >= m_End)
                return false;
            const ushort c = m_Pos->unicode();
            ++m_Pos;
            if (c == '}')
                break;
            if (c != ',')
                return false;
        }
        result = map;
        return true;
    }

    bool readArray(QVariant& result, int depth)
    {
        if (depth > CJson::c_MaxDepth)
            return false;
        ++m_Pos; // '['
        QVariantList list;
        skipSpace();
        if (m_Pos < m_End && m_Pos->unicode() == ']') {
            ++m_Pos;
            result = list;
            return true;
        }
        for (;;) {
            QVariant value;
            if (!readValue(value, depth))
                return false;
            list.append(value);
            skipSpace();
            if (m_Pos >= m_End)
                return false;
            const ushort c = m_Pos->unicode();
            ++m_Pos;
            if (c == ']')
                break;
            if (c != ',')
                return false;
        }
        result = list;
        return true;
    }

    static int hexValue(ushort c)
    {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        if (c >= 'A' && c <= 'F')
            return c - 'A' + 10;
        return -1;
    }

    // Reads a quoted string; the position is on the opening quote. Control
    // characters that a careless writer left unescaped are taken as they are.
    bool readString(QString& text)
    {
        ++m_Pos; // '"'
        const QChar* start = m_Pos;
        // Fast path: a string without escapes is copied in one piece.
        while (m_Pos < m_End && m_Pos->unicode() != '"' && m_Pos->unicode() != '\\')
            ++m_Pos;
        text = QString(start, int(m_Pos - start));
        while (m_Pos < m_End) {
            const ushort c = m_Pos->unicode();
            ++m_Pos;
            if (c == '"') {
                if (CJson::hasLoneSurrogate(text)) {
                    m_SawLoneSurrogate = true;
                    if (!m_KeepLoneSurrogates)
                        text = replaceLoneSurrogates(text);
                }
                return true;
            }
            if (c != '\\') {
                text.append(QChar(c));
                continue;
            }
            if (m_Pos >= m_End)
                return false;
            const ushort e = m_Pos->unicode();
            ++m_Pos;
            switch (e) {
            case '"': text.append(QLatin1Char('"')); break;
            case '\\': text.append(QLatin1Char('\\')); break;
            case '/': text.append(QLatin1Char('/')); break;
            case 'b': text.append(QLatin1Char('\b')); break;
            case 'f': text.append(QLatin1Char('\f')); break;
            case 'n': text.append(QLatin1Char('\n')); break;
            case 'r': text.append(QLatin1Char('\r')); break;
            case 't': text.append(QLatin1Char('\t')); break;
            case 'u': {
                if (m_End - m_Pos < 4)
                    return false;
                int code = 0;
                for (int i = 0; i < 4; ++i) {
                    const int h = hexValue(m_Pos[i].unicode());
                    if (h < 0)
                        return false;
                    code = code * 16 + h;
                }
                m_Pos += 4;
                // Surrogate pairs arrive as two escapes; the halves join in
                // the string, a half without partner is replaced at the end.
                text.append(QChar(ushort(code)));
                break;
            }
            default:
                return false;
            }
        }
        return false; // no closing quote
    }

    static bool isDigit(const QChar* p, const QChar* end) { return p < end && p->unicode() >= '0' && p->unicode() <= '9'; }

    bool readNumber(QVariant& result)
    {
        const QChar* start = m_Pos;
        bool integral = true;
        if (m_Pos < m_End && m_Pos->unicode() == '-')
            ++m_Pos;
        if (!isDigit(m_Pos, m_End))
            return false;
        if (m_Pos->unicode() == '0') {
            // A zero stands alone: "012" is no number (nor octal), and the
            // digits after the zero must not be taken for trailing text.
            ++m_Pos;
            if (isDigit(m_Pos, m_End))
                return false;
        } else {
            while (isDigit(m_Pos, m_End))
                ++m_Pos;
        }
        if (m_Pos < m_End && m_Pos->unicode() == '.') {
            integral = false;
            ++m_Pos;
            if (!isDigit(m_Pos, m_End))
                return false;
            while (isDigit(m_Pos, m_End))
                ++m_Pos;
        }
        if (m_Pos < m_End && (m_Pos->unicode() == 'e' || m_Pos->unicode() == 'E')) {
            integral = false;
            ++m_Pos;
            if (m_Pos < m_End && (m_Pos->unicode() == '+' || m_Pos->unicode() == '-'))
                ++m_Pos;
            if (!isDigit(m_Pos, m_End))
                return false;
            while (isDigit(m_Pos, m_End))
                ++m_Pos;
        }
        const QByteArray digits = QString(start, int(m_Pos - start)).toLatin1();
        bool ok = false;
        if (integral) {
            // Identifiers and sizes are 64-bit integers; keep them exact.
            const qlonglong s = digits.toLongLong(&ok);
            if (ok) {
                result = s;
                return true;
            }
            const qulonglong u = digits.toULongLong(&ok);
            if (ok) {
                result = u;
                return true;
            }
        }
        const double d = digits.toDouble(&ok);
        // A number beyond the range of a double cannot be kept, nor written
        // back: reject it rather than make up a value.
        if (!ok || !std::isfinite(d))
            return false;
        result = d;
        return true;
    }

    const QChar* m_Pos;
    const QChar* m_End;
    const bool m_KeepLoneSurrogates;
};

// ---- Writer ----------------------------------------------------------------

class CJsonWriter
{
public:
    bool write(const QVariant& value)
    {
        writeValue(value);
        return m_Ok;
    }

    QByteArray m_Out;

private:
    void writeString(const QString& text)
    {
        m_Out.append('"');
        const QByteArray utf8 = replaceLoneSurrogates(text).toUtf8();
        // Runs that need no escape go out in one piece.
        const char* run = utf8.constData();
        const char* const end = run + utf8.size();
        for (const char* p = run; p != end; ++p) {
            const auto c = static_cast<unsigned char>(*p);
            if (c >= 0x20 && c != '"' && c != '\\')
                continue;
            m_Out.append(run, int(p - run));
            run = p + 1;
            switch (c) {
            case '"': m_Out.append("\\\""); break;
            case '\\': m_Out.append("\\\\"); break;
            case '\b': m_Out.append("\\b"); break;
            case '\f': m_Out.append("\\f"); break;
            case '\n': m_Out.append("\\n"); break;
            case '\r': m_Out.append("\\r"); break;
            case '\t': m_Out.append("\\t"); break;
            default:
                if (c < 0x20) {
                    // Other control characters are not allowed raw inside a
                    // JSON string; browsers would reject the whole reply.
                    static const char hex[] = "0123456789abcdef";
                    m_Out.append("\\u00");
                    m_Out.append(hex[c >> 4]);
                    m_Out.append(hex[c & 0xF]);
                }
            }
        }
        m_Out.append(run, int(end - run));
        m_Out.append('"');
    }

    template <class TInteger>
    void writeInteger(TInteger number)
    {
        char buffer[24];
        const auto res = std::to_chars(buffer, buffer + sizeof(buffer), number);
        m_Out.append(buffer, int(res.ptr - buffer));
    }

    // Qt's ISO form with milliseconds. Replies carry many UTC times, which
    // are written here directly in the same form; others go through Qt.
    void writeDateTime(const QDateTime& time)
    {
        if (!time.isValid()) {
            writeString(QString());
            return;
        }
        const QDate date = time.date();
        if (time.timeSpec() != Qt::UTC || date.year() < 0 || date.year() > 9999) {
            writeString(time.toString(Qt::ISODateWithMs));
            return;
        }
        const QTime clock = time.time();
        char buffer[64];
        const int length = std::snprintf(buffer, sizeof(buffer), "\"%04d-%02d-%02dT%02d:%02d:%02d.%03dZ\"", date.year(),
                                         date.month(), date.day(), clock.hour(), clock.minute(), clock.second(),
                                         clock.msec());
        m_Out.append(buffer, length);
    }

    void writeDouble(double d)
    {
        if (!std::isfinite(d)) {
            m_Ok = false;
            return;
        }
        // std::to_chars is the "%.20g" of the C locale whatever the process
        // locale says, so a German desktop still writes a decimal point.
        char buffer[64];
        const auto res = std::to_chars(buffer, buffer + sizeof(buffer), d, std::chars_format::general, 20);
        const QByteArray text(buffer, int(res.ptr - buffer));
        m_Out.append(text);
        if (!text.contains('.') && !text.contains('e'))
            m_Out.append(".0");
    }

    // A QMap keeps its keys in the order the written object wants them.
    void writeObject(const QVariantMap& map)
    {
        if (map.isEmpty()) {
            m_Out.append("{  }");
            return;
        }
        m_Out.append("{ ");
        for (auto it = map.constBegin(); it != map.constEnd(); ++it) {
            if (it != map.constBegin())
                m_Out.append(", ");
            writeString(it.key());
            m_Out.append(" : ");
            writeValue(it.value());
            if (!m_Ok)
                return;
        }
        m_Out.append(" }");
    }

    template <class TMap>
    void writeObject(const TMap& map)
    {
        if (map.isEmpty()) {
            m_Out.append("{  }");
            return;
        }
        QStringList keys = map.keys();
        std::sort(keys.begin(), keys.end());
        m_Out.append("{ ");
        bool first = true;
        for (const QString& key : qAsConst(keys)) {
            if (!first)
                m_Out.append(", ");
            first = false;
            writeString(key);
            m_Out.append(" : ");
            writeValue(map.value(key));
            if (!m_Ok)
                return;
        }
        m_Out.append(" }");
    }

    template <class TList>
    void writeArray(const TList& list)
    {
        if (list.isEmpty()) {
            m_Out.append("[  ]");
            return;
        }
        m_Out.append("[ ");
        bool first = true;
        for (const auto& item : list) {
            if (!first)
                m_Out.append(", ");
            first = false;
            writeValue(QVariant(item));
            if (!m_Ok)
                return;
        }
        m_Out.append(" ]");
    }

    void writeValue(const QVariant& value)
    {
        if (!m_Ok)
            return;
        if (!value.isValid()) {
            m_Out.append("null");
            return;
        }
        const int type = value.userType();
        switch (type) {
        case QMetaType::Nullptr:
            m_Out.append("null");
            return;
        case QMetaType::Bool:
            m_Out.append(value.toBool() ? "true" : "false");
            return;
        case QMetaType::Int:
        case QMetaType::Long:
        case QMetaType::LongLong:
        case QMetaType::Short:
        case QMetaType::Char:
        case QMetaType::SChar:
            writeInteger(value.toLongLong());
            return;
        case QMetaType::UInt:
        case QMetaType::ULong:
        case QMetaType::ULongLong:
        case QMetaType::UShort:
        case QMetaType::UChar:
            writeInteger(value.toULongLong());
            return;
        case QMetaType::Double:
        case QMetaType::Float:
            writeDouble(value.toDouble());
            return;
        case QMetaType::QVariantMap:
            writeObject(value.toMap());
            return;
        case QMetaType::QVariantHash:
            writeObject(value.toHash());
            return;
        case QMetaType::QVariantList:
            writeArray(value.toList());
            return;
        case QMetaType::QStringList:
            writeArray(value.toStringList());
            return;
        case QMetaType::QByteArrayList:
            writeArray(value.value<QByteArrayList>());
            return;
        case QMetaType::QString:
            writeString(value.toString());
            return;
        case QMetaType::QByteArray:
            writeString(QString::fromUtf8(value.toByteArray()));
            return;
        case QMetaType::QDateTime:
            writeDateTime(value.toDateTime());
            return;
        case QMetaType::QJsonValue:
            writeValue(value.toJsonValue().toVariant());
            return;
        case QMetaType::QJsonObject:
            writeObject(value.toJsonObject().toVariantMap());
            return;
        case QMetaType::QJsonArray:
            writeArray(value.toJsonArray().toVariantList());
            return;
        case QMetaType::QJsonDocument:
            writeValue(value.toJsonDocument().toVariant());
            return;
        default:
            break;
        }
        if (type >= QMetaType::User) {
            if (type == qMetaTypeId<CJsonText>()) {
                m_Out.append(value.value<CJsonText>().m_Text);
                return;
            }
            // Registered containers (QList<int>, QMap<QString, T>, ...)
            // are written like the variant containers.
            if (value.canConvert<QVariantList>()) {
                writeArray(value.value<QVariantList>());
                return;
            }
            if (value.canConvert<QVariantMap>()) {
                writeObject(value.value<QVariantMap>());
                return;
            }
        }
        writeString(value.toString());
    }

    bool m_Ok = true;
};

} // namespace

QVariant CJson::parse(const QString& text, bool* ok)
{
    QVariant result;
    CJsonReader reader(text);
    const bool success = reader.read(result);
    if (ok)
        *ok = success;
    return success ? result : QVariant();
}

QVariant CJson::parse(const QByteArray& text, bool* ok)
{
    return parse(QString::fromUtf8(text), ok);
}

QVariant CJson::parseKeepingLoneSurrogates(const QString& text, bool* ok, bool* loneSurrogates)
{
    QVariant result;
    CJsonReader reader(text, true);
    const bool success = reader.read(result);
    if (ok)
        *ok = success;
    if (loneSurrogates)
        *loneSurrogates = success && reader.m_SawLoneSurrogate;
    return success ? result : QVariant();
}

bool CJson::hasLoneSurrogate(const QString& text)
{
    const int size = text.size();
    for (int i = 0; i < size; ++i) {
        const QChar c = text.at(i);
        if (c.isHighSurrogate()) {
            if (i + 1 >= size || !text.at(i + 1).isLowSurrogate())
                return true;
            ++i;
        } else if (c.isLowSurrogate()) {
            return true;
        }
    }
    return false;
}

QVariant CJson::withoutLoneSurrogates(const QVariant& value)
{
    return variantWithoutLoneSurrogates(value);
}

QByteArray CJson::serialize(const QVariant& value, bool* ok)
{
    CJsonWriter writer;
    const bool success = writer.write(value);
    if (ok)
        *ok = success;
    return success ? writer.m_Out : QByteArray();
}
