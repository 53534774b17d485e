// Reads text resources packed into the program for QML (the end-user
// agreement screens, say).
#pragma once

#include <QObject>
#include <QString>

class CQrcHelper : public QObject
{
    Q_OBJECT
public:
    explicit CQrcHelper(QObject* parent = nullptr) : QObject(parent) {}

    // The resource's text, read as UTF-8; the empty text for a resource that
    // does not exist. Only names inside the program's resources (":/…" or
    // "qrc:/…") are read: QML never gets to read the user's files this way.
    Q_INVOKABLE QString getResourceAsString(const QString& rc) const;
};
