// The branding media that the registration server hands out for a
// distributor and language: a "main" and a "wizard" item, each a file with an
// HTML companion, written into a folder the caller names when their MD5
// digests match.
#include "RegServerCom/CRegistration.h"

#include "IniFile/CXMLReader.h"
#include "RegServerCom/DumpFile.h"
#include "cryptography/CHashMd5.h"
#include "kernel/CGlobal.h"

#include <QDomElement>

namespace {

struct CMediaItem
{
    QString name;
    QByteArray file;
    QByteArray md5;
    QByteArray html;
    QByteArray md5html;
};

// The first element of that name in the reply; a missing one gives empty
// values.
CMediaItem mediaItem(CXMLReader& reader, const QString& tag)
{
    CMediaItem item;
    const QDomElement element = reader.getNodeByTagName(tag).toElement();
    if (element.isNull())
        return item;
    auto child = [&element](const char* name) {
        return element.firstChildElement(QLatin1String(name)).text();
    };
    item.name = child("name");
    item.file = child("file").toUtf8();
    item.md5 = child("md5").toUtf8();
    item.html = child("html").toUtf8();
    item.md5html = child("md5html").toUtf8();
    return item;
}

// A name from the server names a file of the folder, and nothing else: one
// valid file name, no separator, not "." or "..".
bool isSingleFileName(const QString& name)
{
    return !name.isEmpty() && !CPath::isFileNameInvalid(name, true);
}

CPath inFolder(const CPath& folder, const QString& name)
{
    CPath path = folder;
    path.append(CPath(QStringList{name}));
    return path;
}

} // namespace

CRegResult::Code CRegistration::requestMediaUpdate(unsigned long long deviceID, const CPath& folder,
                                                   const QString& distributor, const QString& language)
{
    QByteArray body = "<enduser>";
    uintTag(body, QStringLiteral("deviceid"), deviceID);
    body += versionTag(QStringLiteral("clientversion"));
    dataTag(body, QStringLiteral("distrib"), distributor);
    dataTag(body, QStringLiteral("language"), language);
    body += "</enduser>";
    CXMLReader reader;
    const CRegResult::Code code = m_Access.sendRequest("getMediaUpdate", body, nullptr, &reader, 0);
    if (code != CRegResult::eRegOK)
        return code;
    for (const QString& tag : {QStringLiteral("main"), QStringLiteral("wizard")}) {
        CMediaItem item = mediaItem(reader, tag);
        if (item.file.isEmpty() && item.html.isEmpty())
            continue;
        const QString htmlName = item.name.section(QLatin1Char('.'), 0, 0) + QStringLiteral(".html");
        if (!isSingleFileName(item.name) || !isSingleFileName(htmlName)) {
            KL_CRITICAL << "Could not write banner " << tag << ": the server's name is no file name of"
                        << folder.absolutePathAndName();
            continue;
        }
        writeFileToDisk(item.file, inFolder(folder, item.name), item.md5);
        writeFileToDisk(item.html, inFolder(folder, htmlName), item.md5html);
    }
    return CRegResult::eRegOK;
}

void CRegistration::writeFileToDisk(QByteArray& base64Data, CPath path, QByteArray md5)
{
    if (base64Data.isEmpty())
        return;
    const QByteArray data = QByteArray::fromBase64(base64Data);
    const QString expected = QString::fromLatin1(md5).toUpper();
    const QString actual = QString::fromLatin1(CHashMd5::hash(data).toHex()).toUpper();
    if (expected.isEmpty() || expected != actual) {
        KL_CRITICAL << "Could not write banner " << path.absolutePathAndName();
        return;
    }
    DumpFile file(path);
    CSErrorBuffer errors;
    if (!file.writeFile(data, errors))
        KL_CRITICAL << "Error writing media file to disk: " << errors.getCode() << ":" << errors.getMessage();
}
