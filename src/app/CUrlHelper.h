// URLs for the QML screens and the GUI code: opening a URL with the
// desktop's programs, converting between local file URLs and path texts, and
// relaying URLs handed to the program from outside.
//
// The QML set-up gives one to QML as "_urlhelper". The conversions and
// openUrl use no member state; openUrl may be called from any thread.
#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>

class CUrlHelper : public QObject
{
    Q_OBJECT

public:
    explicit CUrlHelper(QObject* parent = nullptr);

    // Hands the URL to the desktop's launcher. The launcher runs without
    // the LD_LIBRARY_PATH and LD_PRELOAD of our own start; our environment
    // stays untouched. True when the launcher was started.
    Q_INVOKABLE static bool openUrl(QUrl url);
    // Whether a browser can open a page here at all: only in a desktop
    // session (X11 or Wayland). Without one a launcher finds no browser and
    // prints its search into the console instead.
    static bool hasDesktopSession();
    Q_INVOKABLE static QString toFullyEncodedString(QUrl url);
    // The local path of a file URL; "" for anything else.
    Q_INVOKABLE static QString localFileUrlToString(QUrl url);
    // The same path for display: native separators, none at the end.
    Q_INVOKABLE static QString localFileUrlToGuiString(QUrl url);
    Q_INVOKABLE static QStringList localFileUrlsToString(QList<QUrl> urls);
    // A file URL of a path; an empty URL for an empty text.
    Q_INVOKABLE static QUrl localFileUrlFromString(QString str);
    // The user's documents folder as a file URL; empty when there is none.
    Q_INVOKABLE static QUrl getDocumentsFolder();

signals:
    void incomingUrlReceived(QUrl url);

public slots:
    void handleUrl(QUrl url);
};
