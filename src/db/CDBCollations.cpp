#include "db/CDBCollations.h"

#include <QString>

#include <sqlite3.h>

#include <cstring>

namespace {
int collateUtf16(void*, int la, const void* a, int lb, const void* b)
{
    return CDBCollations::compareUtf16(la, a, lb, b);
}
int collateUtf16CI(void*, int la, const void* a, int lb, const void* b)
{
    return CDBCollations::compareUtf16CI(la, a, lb, b);
}
} // namespace

namespace CDBCollations {

// SQLite hands over its buffers without promising 2-byte alignment; such a
// text is copied before it is read as UTF-16.
class Utf16Text
{
public:
    Utf16Text(const void* data, int bytes)
    {
        const int units = bytes / 2;
        if ((reinterpret_cast<quintptr>(data) & 1) == 0) {
            m_View = QStringView(static_cast<const char16_t*>(data), units);
        } else {
            m_Copy.resize(units);
            std::memcpy(m_Copy.data(), data, size_t(units) * 2);
            m_View = QStringView(m_Copy);
        }
    }
    QStringView view() const { return m_View; }

private:
    QString m_Copy;
    QStringView m_View;
};

int compareUtf16(int lengthA, const void* a, int lengthB, const void* b)
{
    // Lengths are in bytes.
    const Utf16Text ta(a, lengthA);
    const Utf16Text tb(b, lengthB);
    const QStringView x = ta.view();
    const QStringView y = tb.view();
    const qsizetype n = qMin(x.size(), y.size());
    for (qsizetype i = 0; i < n; ++i) {
        const ushort ux = x.at(i).unicode();
        const ushort uy = y.at(i).unicode();
        if (ux != uy)
            return ux < uy ? -1 : 1;
    }
    return x.size() == y.size() ? 0 : (x.size() < y.size() ? -1 : 1);
}

int compareUtf16CI(int lengthA, const void* a, int lengthB, const void* b)
{
    const Utf16Text ta(a, lengthA);
    const Utf16Text tb(b, lengthB);
    const int r = ta.view().compare(tb.view(), Qt::CaseInsensitive);
    return r < 0 ? -1 : (r > 0 ? 1 : 0);
}

bool registerOn(sqlite3* handle)
{
    if (!handle)
        return false;
    static const char16_t utf16Name[] = u"UTF16";
    static const char16_t utf16ciName[] = u"UTF16CI";
    const int r1 = sqlite3_create_collation16(handle, utf16Name, SQLITE_UTF16, nullptr, &collateUtf16);
    const int r2 = sqlite3_create_collation16(handle, utf16ciName, SQLITE_UTF16, nullptr, &collateUtf16CI);
    return r1 == SQLITE_OK && r2 == SQLITE_OK;
}

} // namespace CDBCollations
