// The kinds of change a member sends through a Space's log, each as the plain
// message of one event of bob's device, and the encrypted message a log slot
// holds for a plain message under the test Space key (or an old client's). The replay tests copy
// such messages into later slots under other header IDs.
#pragma once

#include "cryptography/CEVPCrypter.h"
#include "cryptography/CKeyAES.h"
#include "cryptography/CSAESWrapper.h"
#include "events/CEvent.h"
#include "transfer/CMessageFormat.h"
#include "CTransferTestValues.h"

#include <QDataStream>
#include <QDateTime>
#include <QList>

#include <gtest/gtest.h>

struct CMemberEventMessage
{
    const char* kind;
    QByteArray plain;
};

inline CEvent memberEvent(CEventType::EventType type, const QDateTime& time)
{
    CEvent event(type);
    event.setUserGlobalID("DEV-BOB");
    event.setUserName(QStringLiteral("bob"));
    event.setEventTimeStamp(time);
    event.m_Header.setEventGroupGlobalID(QByteArray("G").repeated(32));
    return event;
}

// New version, set current version, rename, move, trash, deletion of a
// version and of a folder, user data: one message each, stamped at time.
inline QList<CMemberEventMessage> memberEventMessages(const QDateTime& time)
{
    const QByteArray file = QByteArray("F").repeated(32);
    const QByteArray version = QByteArray("V").repeated(32);
    QList<CMemberEventMessage> messages;

    CEvent created = memberEvent(CEventType::ET_NewFileVersion, time);
    CCreateFileVersionEvent& v = created.m_CreateFileVersionEvent;
    v.setPath(QStringLiteral("/"));
    v.setName(QStringLiteral("first.txt"));
    v.setFileGlobalID(file);
    v.setVersionGlobalID(version);
    v.setSize(500);
    v.setFingerPrint(QByteArray(16, '\x5a'));
    v.setFileCreateTime(time);
    v.setVersionCreateTime(time);
    v.setFileCreatorID("DEV-BOB");
    v.setVersionCreatorID("DEV-BOB");
    messages.append({"new version", created.storeForWeb()});

    CEvent current = memberEvent(CEventType::ET_SetCurrentFileVersion, time);
    current.m_SetCurrentFileVersionEvent.setVersionGlobalID(version);
    current.m_SetCurrentFileVersionEvent.setChangeTime(time);
    messages.append({"set current version", current.storeForWeb()});

    const auto move = [&](const char* kind, const QString& newPath, const QString& newName, bool trash) {
        CEvent event = memberEvent(CEventType::ET_MoveFile, time);
        CMoveFileEvent& m = event.m_MoveFileEvent;
        m.setMoveTime(time);
        m.setPath(QStringLiteral("/"));
        m.setName(QStringLiteral("r.txt"));
        m.setNewPath(newPath);
        m.setNewName(newName);
        m.setFileGlobalID(file);
        if (trash) {
            m.setTargetTrashed(true);
            m.setFileTrashTime(time);
            m.setFileTrasherID("DEV-BOB");
        }
        messages.append({kind, event.storeForWeb()});
    };
    move("rename", QStringLiteral("/"), QStringLiteral("r2.txt"), false);
    move("move", QStringLiteral("/docs/"), QStringLiteral("r.txt"), false);
    move("trash", QStringLiteral("/"), QStringLiteral("r.txt"), true);

    CEvent deletion = memberEvent(CEventType::ET_DeleteFileVersion, time);
    deletion.m_DeleteFileVersionEvent.setVersionGlobalID(version);
    deletion.m_DeleteFileVersionEvent.setVersionDeleteTime(time);
    deletion.m_DeleteFileVersionEvent.setVersionDeleterID("DEV-BOB");
    messages.append({"delete version", deletion.storeForWeb()});

    CEvent folder = memberEvent(CEventType::ET_DeleteDirectory, time);
    folder.m_DeleteDirectoryEvent.setPath(QStringLiteral("/"));
    folder.m_DeleteDirectoryEvent.setName(QStringLiteral("docs"));
    folder.m_DeleteDirectoryEvent.setIsRecursive(true);
    messages.append({"delete folder", folder.storeForWeb()});

    CEvent user = memberEvent(CEventType::ET_SetUserData, time);
    user.m_SetUserDataEvent.setUserName(QStringLiteral("carol"));
    user.m_SetUserDataEvent.setUserRights(CRightFlags(QFlag(0x541)));
    messages.append({"user data", user.storeForWeb()});
    return messages;
}

// What a log slot holds for the plain message: the version word and the
// container under the test Space key.
inline QByteArray encryptedLogMessage(const QByteArray& plain)
{
    QByteArray container;
    EXPECT_TRUE(CSAESWrapper::encryptWithKey([] { return true; }, 1, CSAES::CryptType(0), plain,
                                             CKeyAES::fromBase64(QString::fromLatin1(kKeyBytes.toBase64())),
                                             &container));
    return le32(CMessageFormat::encodeVersion(1)) + container;
}

// The same in the legacy container an old client wrote (a serialised
// initial vector and AES-CBC cipher text): read as a message still, but with
// no check of its own.
inline QByteArray legacyLogMessage(const QByteArray& plain, const QByteArray& iv = QByteArray(16, 'i'))
{
    CEVPCrypter crypter(CKeyAES::fromBase64(QString::fromLatin1(kKeyBytes.toBase64())), iv, true);
    QByteArray head;
    QByteArray tail;
    EXPECT_TRUE(crypter.update(plain, &head) && crypter.final(&tail));
    QByteArray payload;
    QDataStream stream(&payload, QIODevice::WriteOnly);
    stream << iv << head + tail;
    return le32(CMessageFormat::encodeVersion(1)) + payload;
}
