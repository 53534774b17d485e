// A scripted v3 host server for code that makes its runner through
// CHostTransfer::create(): while one of these lives, every runner made is a
// stand-in that records each request (command, IDs, URL, flags, restore ID,
// user name, data...) and answers with what the test chose, command by
// command. A command without a scripted answer succeeds with empty results.
//
//     CHostTransferDouble server;
//     server.answer("listsnap", CHostTransferDouble::failure());
//     ... act ...
//     EXPECT_EQ(server.commands(), QStringList({"listsnap"}));
//
// Thread-safe: tasks may make requests on their own threads.
#pragma once

#include "transfer/CHostTransfer.h"

#include <QList>
#include <QMap>
#include <QMutex>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QVariantHash>

class CHostTransferDouble
{
public:
    // One request as the runner received it; fields a command does not take
    // keep their defaults.
    struct Call
    {
        QString command;
        quint32 spaceId = 0;
        CTransferUrl url;
        CDBHostFlag::Flags flags;
        quint64 restoreId = 0;
        quint32 snapshotId = 0;
        QString userName;
        QString id;        // meta item id
        QByteArray data;   // meta item data or clean-up document
        int metaType = 0;  // CKLPv3SpaceMeta::ZODa3MetaType
        COptional<bool> enabled;
        COptional<qint64> first;  // modisnap: interval; getmeta: limit; optmeta: max age
        COptional<qint64> second; // modisnap: max age; getmeta: start ID
        CHostTransfer::ProgressFlags progressFlags;
        // create: the Space's name and the other arguments in call order
        // ("deviceID", "repositoryID", "contractNumber", "publicKeyID",
        // "email", "languageCode", "regServerUserID", "dataRetention").
        QString spaceName;
        QVariantHash arguments;
    };

    // The answer to one request.
    struct Answer
    {
        bool ok = true;
        // The runner's m_Result; a default one is a success (or, with ok
        // false, a host-server error) of the command's job.
        COptional<ATransfer> result;
        QPair<QString, QString> positions;                   // initclup
        QList<ATransfer::CSpacePITSnapshotData> snapshots;   // listsnap
        ATransfer::CSpacePITSnapshotData snapshot;           // newsnap
        QList<ATransfer::CSpaceChangesData> changes;         // listchng
        QList<ATransfer::CSpaceMetaData> metas;              // newmeta, addmeta, putmeta, getmeta
        COptional<bool> enabled;                             // optmeta
        COptional<qint64> maxAge;                            // optmeta
        CTransferUrl newSpaceUrl;                            // create
    };

    static Answer success() { return Answer(); }
    static Answer failure(ATransfer::HostServerErrorCode code = ATransfer::eHostServerErrorUnknownError);

    // Installs itself as the runner factory; the destructor puts the
    // previous factory back.
    CHostTransferDouble();
    ~CHostTransferDouble();
    CHostTransferDouble(const CHostTransferDouble&) = delete;
    CHostTransferDouble& operator=(const CHostTransferDouble&) = delete;

    // Queues an answer for the next request of the command; queued answers
    // are used in order, then the command's standing answer.
    void answer(const QString& command, const Answer& answer);
    // The answer of every request of the command with nothing queued.
    void setStandingAnswer(const QString& command, const Answer& answer);

    QList<Call> calls() const;
    QList<Call> calls(const QString& command) const;
    QStringList commands() const;
    void clearCalls();
    int runnersMade() const;

    // Used by the runners.
    Answer take(const Call& call);

private:
    mutable QMutex m_Mutex;
    QList<Call> m_Calls;
    QMap<QString, QList<Answer>> m_Queued;
    QMap<QString, Answer> m_Standing;
    int m_RunnersMade = 0;
    CHostTransfer::Factory m_Previous;
};
