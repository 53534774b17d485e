// The support request of the settings' support page ("CSupportPage" in
// QML): the request sender with its slow steps on FETCH.
//
// The page may close at any moment while FETCH gathers the Space addresses
// or zips the logs. So FETCH never works on the page: the zip is made by a
// job of its own (a second sender holding a copy of the page's fields),
// owned jointly by the page and the work posted to FETCH, and the page
// only takes the results back on the GUI thread while it exists. A page
// that is gone uploads nothing.
#pragma once

#include "core/CSendLogFiles.h"

#include <QSharedPointer>

class CSupportPage : public CSendLogFiles
{
    Q_OBJECT

public:
    explicit CSupportPage(QObject* parent = nullptr);
    ~CSupportPage() override;

public slots:
    // Zips on FETCH, then uploads here; the page's state follows the job's.
    void send();

private:
    QSharedPointer<CSendLogFiles> m_Job;
};
