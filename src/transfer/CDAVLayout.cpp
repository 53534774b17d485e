#include "transfer/CDAVLayout.h"

#include "kernel/CGlobal.h"

#include <QRegularExpression>

namespace NDAVLayout {

CTransferUrl createLogUrl(const CTransferUrl& spaceUrl, qint64 page, qint64 message, CTransferTypes::Type type)
{
    CTransferPath path = spaceUrl.getPath();
    path.setIsDir(true);
    const QString log = type == CTransferTypes::DB_TRANSFERIN_MESSAGE ? QStringLiteral("log")
                                                                       : QStringLiteral("snapshot");
    path.append(CTransferPath(QStringLiteral("/%1/%2L/%3M").arg(log).arg(page).arg(message)));
    CTransferUrl result = spaceUrl;
    result.setPath(path);
    return result;
}

CTransferUrl createBlobUrl(const CTransferUrl& spaceUrl, const QString& blobName)
{
    CTransferPath path = spaceUrl.getPath();
    path.setIsDir(true);
    path.appendDir(CTransferPath(QStringLiteral("data/")));
    // The name is one component whatever it holds; callers check it first.
    QStringList components = path.components();
    components.append(blobName);
    CTransferPath file(QStringLiteral("/") + components.join(QLatin1Char('/')));
    CTransferUrl result = spaceUrl;
    result.setPath(file);
    return result;
}

unsigned int logOrMessagePosToInt(const QString& name, bool& ok)
{
    static const QRegularExpression pattern(QStringLiteral("^([0-9]+)[LM]$"));
    const QRegularExpressionMatch match = pattern.match(name);
    if (!match.hasMatch()) {
        ok = true;
        return 0;
    }
    const unsigned int number = match.captured(1).toUInt(&ok, 10);
    return ok ? number : 0;
}

quint64 getLogMessageNumber(const CTransferUrl& messageUrl)
{
    const QStringList components = messageUrl.getPath().components();
    if (components.size() < 2) {
        klPrintAssert("path.size() == 2", __FILE__, __LINE__);
        return 0;
    }
    bool logPageOk = false;
    bool logMessageOk = false;
    const unsigned int page = logOrMessagePosToInt(components.at(components.size() - 2), logPageOk);
    const unsigned int message = logOrMessagePosToInt(components.last(), logMessageOk);
    if (!logPageOk || !logMessageOk) {
        klPrintAssert("logPageOk && logMessageOk", __FILE__, __LINE__);
        return 0;
    }
    return quint64(page) | (quint64(message) << 32);
}

unsigned int getSlotAfterLog(const QList<unsigned int>& taken, unsigned int tried, unsigned int pageSize)
{
    unsigned int slot = tried;
    for (const unsigned int number : taken) {
        // Only a number below the page size is a slot of the page: any
        // other name is no position, and the one after the largest number
        // would wrap to 0.
        if (number < pageSize && number >= slot)
            slot = number + 1;
    }
    return slot;
}

bool isSlotName(const QString& name, unsigned int pageSize, unsigned int* number)
{
    static const QRegularExpression pattern(QStringLiteral("^(0|[1-9][0-9]*)M$"));
    const QRegularExpressionMatch match = pattern.match(name);
    if (!match.hasMatch())
        return false;
    bool ok = false;
    const unsigned int value = match.captured(1).toUInt(&ok, 10);
    if (!ok || value >= pageSize)
        return false;
    if (number)
        *number = value;
    return true;
}

bool isSafeComponent(const QString& name)
{
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
        return false;
    for (const QChar c : name) {
        if (c == QLatin1Char('/') || c == QLatin1Char('\\') || c.unicode() < 0x20 || c.unicode() == 0x7F)
            return false;
    }
    return true;
}

} // namespace NDAVLayout
