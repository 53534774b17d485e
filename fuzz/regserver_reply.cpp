// Fuzzes what the registration transport does with a reply of the
// registration server, which is outside bytes:
// - the reply checks (armoured replies offered to the key store, document
//   types refused, parsing, the exception search, the root check) and the
//   exception mapping on the parsed reply;
// - the server list carried in "regserverlist", unpacked strictly as a list
//   received from the server, and the whole input as such a list;
// - the key-block reader on the text of "publickey", as the server key is
//   installed from it;
// - the log redactor over the input and its first 500 bytes.
// Seeds: a server-key reply, an exception, a cut reply, an armoured reply and
// a reply with a server list.
//   build/test/fuzz/fuzz_regserver_reply -max_total_time=600 fuzz/corpus/regserver_reply
#include "FuzzSupport.h"
#include "IniFile/CXMLReader.h"
#include "RegServerCom/CRegLogRedactor.h"
#include "RegServerCom/CRegServerAccess.h"
#include "RegServerCom/CRegistrationData.h"
#include "cryptography/CSAES.h"
#include "cryptography/dude/CSAsymKey.h"
#include "db/CDBConnectOptions.h"

#include <QByteArray>
#include <QCoreApplication>

#include <cstdint>
#include <cstdlib>

namespace {

const QByteArray kPackagePass("fuzz store pass phrase");


QCoreApplication* s_App = nullptr;
CRegServerAccess* s_Access = nullptr;
CRegistrationData* s_Data = nullptr;

void readKeyBlock(const QByteArray& text)
{
    const QByteArray block = CRegServerAccess::keyBlockLineEnds(text);
    CSAsymKey key;
    if (!key.importKey([] { return true; }, kPackagePass, block, true, QByteArray()))
        check(key.getError()->getCode() != 0);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    qInstallMessageHandler(quiet);
    const QByteArray stamp("fuzz_regserver_reply");
    CSAES::aes_sead_openssl(stamp.constData(), stamp.size(), 0);
    s_App = new QCoreApplication(*argc, *argv);
    // The records may reach for the database: keep it in memory, so a run
    // leaves no file in the folder it was started from.
    CDBConnectOptions::setDefault(CDBConnection::QSQLITE, CDBConnectOptions(QStringLiteral(":memory:"), QString(),
                                                                            QString(), QString(), QString(), 0));
    s_Access = new CRegServerAccess;
    s_Data = new CRegistrationData;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray input(reinterpret_cast<const char*>(data), int(size));

    QByteArray reply = input;
    CXMLReader reader;
    QString text;
    const CRegResult::Code code = s_Access->checkReply("fuzz", reply, reader, &text);
    check(code <= 0);
    if (reader.isLoaded()) {
        CRegResult::Code mapped = CRegResult::eRegOK;
        if (CRegServerAccess::hasException(&reader, mapped))
            check(mapped <= 0);
        bool found = false;
        const QString list = reader.getValueDefNull(QStringLiteral("regserverlist"), &found);
        if (found)
            s_Data->unpackRegServerList(list.toUtf8(), QStringLiteral("TestReg"), QStringLiteral("fuzz"), false,
                                        false);
        const QString key = reader.getValueDefNull(QStringLiteral("publickey"), &found);
        if (found)
            readKeyBlock(key.toUtf8());
    }
    s_Data->unpackRegServerList(input, QStringLiteral("TestReg"), QStringLiteral("fuzz"), false, false);
    (void)CRegLogRedactor::reply(input);
    (void)CRegLogRedactor::reply(input.left(500));
    return 0;
}
