// The process-wide object through which the window hands file versions to
// other places. A screen names an export target and the versions to export;
// the object keeps one entry (CFileExportInfo) per version, prepares a
// readable local file for each on FETCH (the offline copy, the Space-folder
// file, or a download asked for), tells the screen when every file of the
// target is ready, copies them into an extern folder of its own and
// remembers which exported version may come back to be imported. It also
// shares URLs (clipboard, mail), keeps files handed to the program for
// upload, and carries the read confirmations that exports cause.
//
// Lives in the main thread; QML reaches it as "nativeFileExport". What
// depends on the desktop sits in the private part: this Linux one offers
// no export target of its own and composes mail through a mailto: URL.
#pragma once

#include "gui/CChoiceRequest.h"
#include "misc/CPath.h"

#include <QByteArray>
#include <QFlags>
#include <QList>
#include <QMetaType>
#include <QObject>
#include <QRectF>
#include <QString>
#include <QUrl>
#include <QVariantList>

class CDBVersion;
class CFileExportInfo;
class CNativeFileExportPrivate;

class CNativeFileExport : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QRectF origin READ origin WRITE setOrigin)
    Q_PROPERTY(bool importAvailable READ importAvailable NOTIFY importAvailableChanged)
    Q_PROPERTY(bool allExportsAvailable READ allExportsAvailable NOTIFY allExportsAvailableChanged)
    Q_PROPERTY(ExportTarget exportTarget READ exportTarget NOTIFY exportTargetChanged)

public:
    enum ExportTarget {
        NoTarget = 0,
        Email = 1,
        Printer = 2,
        ExternalApplication = 4,
        PhotoStorageLocation = 8,
        Share = 16,
        SmartOffice = 32,
        ExternalLocation = 64,
        Preview = 128
    };
    Q_ENUM(ExportTarget)
    Q_DECLARE_FLAGS(ExportTargets, ExportTarget)
    Q_FLAG(ExportTargets)

    enum ShareURLType { Publish = 0, Inbox = 1 };
    Q_ENUM(ShareURLType)

    // Made on the first call, in the application object's thread; null once
    // released (by the entry, or at the latest at process exit).
    static CNativeFileExport* instance();
    static bool exists();
    static bool isDestroyed();
    static void release();

    QRectF origin() const;
    void setOrigin(const QRectF& origin);
    bool importAvailable() const;
    bool allExportsAvailable() const;
    ExportTarget exportTarget() const;

    // ---- Targets and entries ----

    Q_INVOKABLE static bool multipleExportsSupported(CNativeFileExport::ExportTarget target);
    Q_INVOKABLE void resetExportTarget();
    // The version's entry, made on first use and prepared while not
    // available; null (nothing changed) for an ID 0, NoTarget or an inbox
    // user. The entry stays owned here.
    Q_INVOKABLE CFileExportInfo* addExport(uint spaceID, uint fileID, uint versionID,
                                           CNativeFileExport::ExportTarget target);
    Q_INVOKABLE CFileExportInfo* getInfo(uint versionID) const;
    Q_INVOKABLE void removeExport(uint versionID, CNativeFileExport::ExportTarget target);
    Q_INVOKABLE void removeExports(CNativeFileExport::ExportTarget target);
    Q_INVOKABLE void removeAllExports();
    Q_INVOKABLE void exportTo(CNativeFileExport::ExportTarget target);
    Q_INVOKABLE bool allExportsAvailable(CNativeFileExport::ExportTarget target) const;
    Q_INVOKABLE CNativeFileExport::ExportTargets supportedExportTargets(const QString& fileName,
                                                                       qint64 size = -1) const;
    Q_INVOKABLE CNativeFileExport::ExportTargets supportedExportTargets(const QUrl& fileUrl) const;
    Q_INVOKABLE bool smartOfficeSupported(const QString& fileName, uint fileID) const;

    bool canPrintData(const QByteArray& data) const;
    void sendToPrinter(const QByteArray& data, const QString& name);
    void smartOfficeClosing(uint fileID);

    // The extern folder (below the client's marked temporary export folder,
    // "extern", then subFolder when given), made when create is set. Empty
    // when there is no marked folder, or when the extern folder would lie at
    // or around a Space root: copies there would be synced to every member.
    static CPath externalExportPath(const QString& subFolder, bool create);

    // ---- Read confirmations ----

    Q_INVOKABLE void addVersionToBeReadConfirmed(uint versionID);
    Q_INVOKABLE void addVersionsToBeReadConfirmed(const QList<quint32>& versionIDs);
    Q_INVOKABLE void setReadConfirmations(bool askUser = true);
    // The versions waiting to be confirmed, in the order added, each once.
    QList<unsigned int> versionsToBeReadConfirmed() const;
    // What the lists' "confirm read" does: the versions join the waiting
    // ones and are confirmed without a question. An empty list is reported.
    static void confirmReadWithoutQuestion(const QList<unsigned int>& versionIDs);
    // The version IDs of a QML list; when one element is no number the list
    // is reported with the given text and nothing is taken.
    static QList<unsigned int> versionIDsOf(const QVariantList& versionIDs, const char* refusal);

    // ---- Sharing, incoming files and import back ----

    Q_INVOKABLE bool canSendMail() const;
    Q_INVOKABLE void showShareActivities(CNativeFileExport::ShareURLType type, const QString& name, const QUrl& url);
    Q_INVOKABLE QList<QUrl> getImportUrls() const;
    // The names of the waiting files, cut short with "..." once long.
    Q_INVOKABLE QString getImportFileName() const;
    Q_INVOKABLE void clearImports();
    Q_INVOKABLE bool deleteFileAfterImport(const QUrl& url) const;
    Q_INVOKABLE bool smartOfficeSaveAs(const QUrl& url);
    Q_INVOKABLE void smartOfficeCancelSaveAs();
    Q_INVOKABLE bool smartOfficeSaveAsRequested() const;

    // Keeps the existing files of urls for upload (after the waiting ones
    // when append is set); signals a change of the list's size.
    void setFileUrlsToImport(const QList<QUrl>& urls, bool append);
    // Imports the file handed back for the version as its new version (on
    // FETCH).
    void importBack(uint versionID);

signals:
    void importAvailableChanged(bool available);
    void allExportsAvailableChanged(bool on);
    void exportTargetChanged(CNativeFileExport::ExportTarget target);
    void exportFailed();
    void exportFinished();

public slots:
    void attachToEmail();
    void sendToPrinter();
    void openInApplication();
    void saveToPhotoStorageLocation();
    void share();
    void exportToExternalLocation();
    void openInSmartOffice();
    void onVersionEntryChanged(const CDBVersion& version);
    void onVersionArchivedChanged(const CDBVersion& version);
    void onVersionOfflineArchivedChanged(const CDBVersion& version);
    void createExternalExportCopies(CNativeFileExport::ExportTarget target);
    void deleteExternalExportCopies(uint versionID);

    void composeEmail(const QString& subject, const QString& body);
    void onFileUrlsToImport(const QList<QUrl>& urls);
    void onFileUrlToImport(const QUrl& url);
    void onIncomingUrlReceived(const QUrl& fileUrl);
    void onFileVersionImported(uint fileID, const QString& fileName, const QString& importPathAndName);

protected slots:
    // The export folders go: on every (re)start of the data models and when
    // the application quits.
    void cleanup();
    void onShareURLChoiceDone(CChoiceResponse response);
    void onImportBackConfirmationDone(CChoiceResponse response);

private slots:
    // Only a platform layer that exports by itself reports through these.
    void _q_exportFailed();
    void _q_exportFinished();

protected:
    CNativeFileExport();
    ~CNativeFileExport() override;

private:
    friend class CNativeFileExportPrivate;

    void setExportTarget(ExportTarget target);
    void setAllExportsAvailable(bool on);
    void prepareExportIfNotAvailable(const CDBVersion& version);
    void prepareExport(quint32 versionID, const CDBVersion& version);
    // The availability step, back in this thread.
    void onExportPrepared(const CDBVersion& version, const CPath& path, bool autoDelete);
    // Every preparation ends here, prepared or not.
    void onPreparationEnded(quint32 versionID);
    bool deleteExternalExportCopiesOf(uint versionID);

    CNativeFileExportPrivate* const d;
};

Q_DECLARE_OPERATORS_FOR_FLAGS(CNativeFileExport::ExportTargets)

// What a share choice is about; it rides in the choice's key.
struct ShareURLData
{
    CNativeFileExport::ShareURLType type = CNativeFileExport::Publish;
    QString name;
    QUrl url;
};
Q_DECLARE_METATYPE(ShareURLData)
