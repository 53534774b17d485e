// Answers "/zip...": a folder of a Space as one zip archive, built by a
// background job that the web client drives over one URL. POST with
// "zipRecursive" (with subfolders) or another word starting with "zip" (the
// folder's files only) starts the job, GET with "zipProgress" polls it, GET
// with another word downloads the finished archive, DELETE cancels the job
// and removes its archive.
//
// Jobs belong to the web session that started them (requests with Basic
// authorization only share one owner); another session knows nothing of
// them. The archives hold decrypted copies, so a job is cancelled and its
// archive removed as soon as its session has ended, and when the program
// quits.
#pragma once

#include "api/CFilesApi.h"

#include <QByteArray>
#include <QString>
#include <QVariantMap>

class CDirZipJob;

class CZipApi : public CFilesApi
{
    Q_OBJECT

public:
    CZipApi(CHttpServerRequest* request, CHttpServerResponse* response, CHttpApi* api);

    void handleRequest() override;

    // The key of a folder's job: lower-case hex MD5 of the folder's stored
    // path, name and Space ID, each framed by its length so that no two
    // folders share a key.
    static QString jobKey(const QString& path, const QString& name, quint32 spaceID);

    // How often ended sessions are looked for while jobs exist; 0 or less
    // restores the default. Lets tests see the clean-up without waiting.
    static void setSessionSweepIntervalMs(int milliseconds);
    // Cancels every job and removes its archive now (the program quits).
    static void cancelAllJobs();
    // The number of jobs held for all sessions.
    static int jobCount();

private:
    Cont<Unit> startZipJob(const CDBFile& folder, bool recursive);
    QVariantMap getProgress(CDirZipJob* job);
    Cont<Unit> downloadArchive(CDirZipJob* job);
    // The request's web session of the API, or empty for Basic
    // authorization.
    QByteArray jobOwner() const;

    QByteArray m_Owner;
    QString m_JobKey;
};
