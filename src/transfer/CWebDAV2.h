// The network side of the WebDAV storage: request graphs of WebDAV steps,
// built once, one request at a time.
//
// A message upload keeps the log consistent without help from the server:
// the message goes to a temporary name in its page folder, then is moved
// onto the first free message name without overwriting, the free-slot
// search moving it on when the slot is taken or when a slot behind it shows
// the target to be a hole (readers may have passed it), always behind the
// page's last taken slot, and the moved file is compared
// with what was sent. Servers (Apache's mod_dav_fs among them) do not refuse
// the second of two concurrent MOVEs onto one new name atomically, so the
// upload also holds a write lock on the page folder(s) from just before the
// MOVE until the comparison passed, and gives it back on every way out.
#pragma once

#include "transfer/CHttpProtocol.h"
#include "transfer/CWebDAVSteps.h"

#include <QByteArray>
#include <QIODevice>
#include <QMap>

class CWebDAV2 : public CHttpProtocol
{
    Q_OBJECT

public:
    enum ERequestType {
        eUploadBlob = 0,
        eUploadMessage = 1,
        eMove = 2,
        eDelete = 3,
        eCreateDirectory = 4,
        eCreateSpace = 5,
        eDownloadMessages = 6
    };
    Q_ENUM(ERequestType)

    CWebDAV2();
    ~CWebDAV2() override;

    void uploadBlob(QIODevice* src, const CTransferUrl& dest);
    void uploadBlob(const QByteArray& src, const CTransferUrl& dest);
    void uploadMessage(QIODevice* src, const CTransferUrl& dest, const CTransferUrl& temp, unsigned int logPageSize);
    // With checkEnd, the page is listed after the MOVE to tell whether the
    // slot was a hole; the message is then written again at the log's end
    // (on a server without locks, the page is listed before the MOVE
    // instead). With fallbackDest, the message goes there (its temporary to
    // fallbackTemp) when the PUT into dest's page folder is refused: dest
    // came from a known end that a missing folder disproves.
    void uploadMessage(const QByteArray& src, const CTransferUrl& dest, const CTransferUrl& temp,
                       unsigned int logPageSize, bool checkEnd = true, const CTransferUrl& fallbackDest = {},
                       const CTransferUrl& fallbackTemp = {});
    // The last message upload went to its fallback.
    bool fellBack() const { return m_Locks.m_FellBack; }
    // A first slot found missing ends the download unless the log may go
    // on behind it: with lookPastMissing its page is listed at once to
    // judge that, else only when a small look finds the slot behind it
    // (without smallLook, no look is taken: the log ends there), lookDistance
    // slots behind it; with stampListing, the look is at the page folder's
    // stamp first, and stampListing tells whether what it saw has the page
    // listed (the look at a slot only when the folder gives no stamp). With
    // checkNextPage, a download that reads up to the last slot its page
    // names before the page's end lists the next page too. With
    // lookPastAbsentPage, a stamp look that finds the page folder absent
    // looks at the next page's folder, and the pages are listed when it is
    // there (a page deleted whole while the log goes on). With
    // stampsUnproven, a stamp look that has the page not listed is followed
    // by the look at a slot. With stampOfNextPage, the stamp look is at the
    // next page's folder (the first slot at its page's last).
    void downloadMessages(const CTransferUrl& src, QIODevice* dest, unsigned int logPageSize,
                          bool lookPastMissing = false, bool smallLook = true, unsigned int lookDistance = 1,
                          const std::function<bool(const CDavLogState::CFolderStamp&)>& stampListing = {},
                          bool checkNextPage = false, bool lookPastAbsentPage = false,
                          bool stampsUnproven = false, bool stampOfNextPage = false);
    // One GET of that slot alone, asking for the server's own answer: its
    // body as one record, or none when it is missing (the request fails
    // with the 404).
    void downloadOneSlot(const CTransferUrl& src, QIODevice* dest, unsigned int logPageSize);
    void move(const CTransferUrl& src, const CTransferUrl& dest);
    void del(const CTransferUrl& url);
    void createDirectory(const CTransferUrl& url);
    void createSpace(const CTransferUrl& url);

    // The page-folder locks held right now (none between requests).
    int heldLocks() const { return m_Locks.m_Held.size(); }
    // What the last message download learnt of its page.
    const CWebDavLogPage& logPage() const { return m_LogPage; }
    // For the reader's judgement of far names after the download.
    CWebDavLogPage& logPageToChange() { return m_LogPage; }
    // The last message upload put its temporary and neither moved it onto
    // a slot nor deleted it: it may still lie in its page folder.
    bool mayHaveLeftTemporary() const { return m_TemporaryLeft; }

private:
    void createTransferSteps();
    void createDeleteGraph();
    void createUploadBlobGraph();
    void createUploadMessageGraph();
    void createDirectoryGraph();
    void createMoveGraph();
    void createSpaceGraph();
    void createDownloadMessagesGraph();
    void initRequest(const CTransferUrl& url, const CTransferPath& source, const CTransferPath& target,
                     QIODevice* device, ERequestType type);
    // The same for a byte-array body.
    void initRequest(const CTransferUrl& url, const CTransferPath& source, const CTransferPath& target,
                     const QByteArray& data, ERequestType type);

    QMap<ERequestType, QState*> m_InitialStates;
    CWebDavLockState m_Locks;
    CWebDavLogPage m_LogPage;
    // A step of this request waited for another writer's lock in vain;
    // the answer it last had.
    bool m_LockedTooLong = false;
    CHTTPImpl::CStatus m_LockFailure;
    bool m_TemporaryLeft = false;
};
