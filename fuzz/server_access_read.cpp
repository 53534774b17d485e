// Fuzzes the readers of server data that comes from outside: a server access
// document (as an access file or the registration server delivers it), the
// Server element of a backup file, and a change-server message of another
// member. What is read is written again and must read back the same.
// Seeds: an access document with type and credentials, a backup element, a
// change-server message.
//   build/test/fuzz/fuzz_server_access_read -max_total_time=600 fuzz/corpus/server_access_read
#include "FuzzSupport.h"
#include "RegServerCom/CChangeServerMessage.h"
#include "core/CServer.h"
#include "cryptography/CEncryptedXMLReader.h"
#include "cryptography/CEncryptedXMLWriter.h"
#include "cryptography/CSAES.h"
#include "cryptography/CXmlStreamWriter.h"

#include <QByteArray>
#include <QDomDocument>
#include <QString>

#include <cstdint>

namespace {

void readAccessDocument(const QByteArray& bytes)
{
    CEncryptedXMLReader reader;
    if (!reader.loadInXMLByByteArray(bytes))
        return;
    CServer server(0, CServer::None);
    if (!server.importServerFromXml(reader))
        return;
    // Written as a backup element, it stays a readable document.
    CEncryptedXMLWriter writer;
    writer.writeStartDocument();
    writer.writeStartElement(QStringLiteral("Server"));
    server.exportServerToXml(writer);
    writer.writeEndElement();
    writer.writeEndDocument();
    QDomDocument document;
    check(document.setContent(writer.getUnencrypted()));
    CServer again(0, CServer::None);
    (void)again.importServerFromXml(document.documentElement());
    check(again.getRepositoryID() == server.getRepositoryID());
}

void readBackupElement(const QByteArray& bytes)
{
    QDomDocument document;
    if (!document.setContent(bytes))
        return;
    CServer server(0, CServer::None);
    (void)server.importServerFromXml(document.documentElement());
}

void readChangeMessage(const QByteArray& bytes)
{
    CXMLReader reader;
    if (!reader.loadInXMLByByteArray(bytes))
        return;
    CChangeServerMessage message(0, 0);
    if (!message.readElements(reader))
        return;
    QString text;
    CXmlStreamWriter writer(&text);
    writer.writeStartElement(QStringLiteral("message"));
    message.writeElements(writer);
    writer.writeEndElement();
    CXMLReader written;
    check(written.loadInXMLByString(text));
    CChangeServerMessage again(0, 0);
    (void)again.readElements(written);
    check(again.m_AddressID == message.m_AddressID && again.m_PageSize == message.m_PageSize &&
          again.m_GlobalSpaceIDs == message.m_GlobalSpaceIDs);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    qInstallMessageHandler(quiet);
    const QByteArray stamp("fuzz_server_access_read");
    CSAES::aes_sead_openssl(stamp.constData(), stamp.size(), 0);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), int(size));
    readAccessDocument(bytes);
    readBackupElement(bytes);
    readChangeMessage(bytes);
    return 0;
}
