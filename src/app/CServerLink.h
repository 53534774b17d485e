// Links that a server or a web page hands to the program (the pre-login's
// and the login's URL, the service's pages) go to the desktop only when they
// are web pages: http or https with a host. A local file, a program's own
// scheme or a link without a host is dropped, and the log names only its
// scheme: the rest of such a link may carry the account's secrets.
#pragma once

#include <QString>
#include <QUrl>

class CServerLink
{
public:
    static bool mayOpen(const QUrl& url);
    // The text parsed tolerantly, when it may be opened; else an empty URL,
    // with a warning that names where it came from and its scheme.
    static QUrl checked(const QString& text, const char* source);
};
