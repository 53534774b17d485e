// The process-wide hub through which the local API asks the GUI to show
// something: the shell extension's context-menu actions emit these signals,
// the GUI (screen manager, QML screens) listens. The API itself has no
// access to the GUI.
#pragma once

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QVariantList>

class CHttpApiSignals : public QObject
{
    Q_OBJECT

public:
    // Created on first use, destroyed when the process exits; null once
    // destroyed.
    static CHttpApiSignals* instance();
    static bool exists();
    static bool isDestroyed();

signals:
    void createSpace(QString path, bool fromExistingFolder);
    void inviteMember(quint32 id);
    void showFileVersion(quint32 spaceID, bool isInactiveScreen, bool isInTrash, quint32 fileID, quint32 versionID,
                         QVariantList pathComponents);
    void showFileVersions(quint32 spaceID, bool isInactiveScreen, bool isInTrash, quint32 fileID,
                          QVariantList pathComponents);
    void publishRecentFileVersion(quint32 spaceID, bool isInactiveScreen, bool isInTrash, quint32 fileID,
                                  QVariantList pathComponents);
    void showFileVersionComment(quint32 spaceID, bool isInactiveScreen, bool isInTrash, quint32 fileID,
                                quint32 versionID, quint32 commentID, QVariantList pathComponents);
    void showFileVersionInformation(quint32 spaceID, bool isInactiveScreen, bool isInTrash, quint32 fileID,
                                    quint32 versionID, QVariantList pathComponents);
    void showFolderInboxInformation(quint32 spaceID, bool isInactiveScreen, quint32 fileID,
                                    QVariantList pathComponents);
    void showFileActivities(quint32 spaceID, QString spaceName, QDateTime spaceCreationTime, quint32 fileID,
                            QString path, QString name);
    void showActivities();
    void showInvitations();
    void showFileInfo(quint32 spaceID, bool isInactiveScreen, bool isInTrash, quint32 fileID,
                      QVariantList pathComponents);
    void showSpaceInfo(quint32 spaceID, bool isInactiveScreen, bool isInTrash);
    void showSpaceTrash(quint32 spaceID, bool isInactiveScreen);
    void showSpaceActivities(quint32 spaceID, QString spaceName, QDateTime spaceCreationTime);
    void exportSpaceActivities(quint32 spaceID, QString spaceName, QDateTime spaceCreationTime);
};
