#include "models/CFileCommentListModel.h"

#include "core/CGuiItemCache.h"
#include "db/CDBAPI.h"
#include "db/CDBQuery.h"
#include "gui/CScreenLockManager.h"
#include "kernel/CActionValidator.h"
#include "kernel/CGlobal.h"
#include "kernel/CSwitchBoard.h"
#include "models/CFileCommentModelDataFetcher.h"
#include "models/CModelDataFetcherController.h"
#include "models/CommentKey.h"
#include "sync/CGenerateEvent.h"

#include <QPointer>
#include <QStringList>

void CFileCommentListModel::registerMetaTypes()
{
    if (QMetaType::type("CommentKey") != QMetaType::UnknownType)
        return;
    qRegisterMetaType<CommentKey>("CommentKey");
    // Keys in a QVariant compare by value only with registered comparators.
    if (!QMetaType::hasRegisteredComparators<CommentKey>() && !QMetaType::registerComparators<CommentKey>())
        klPrintAssert("ok", __FILE__, __LINE__);
}

static CModelDataFetcher* makeRegisteredCommentFetcher()
{
    CFileCommentListModel::registerMetaTypes();
    return CModelDataFetcherController::registerFetcher(new CFileCommentModelDataFetcher());
}

CFileCommentListModel::CFileCommentListModel(CAbstractListModel::SortSettingsID sortSettingsID, const QString& scope,
                                             QObject* parent)
    : CDataListModel(scope, mkRoles<CFileCommentListModel>("Role", scope), makeRegisteredCommentFetcher(),
                     NumericalDesc, sortSettingsID, QVariant(), parent)
{
    if (CSwitchBoard* board = CSwitchBoard::instance()) {
        if (!connect(board, &CSwitchBoard::fileVersionCommented, this, &CFileCommentListModel::onFileVersionCommented))
            klPrintAssert("connect_result", __FILE__, __LINE__);
        if (!connect(board, &CSwitchBoard::fileVersionUncommented, this,
                     &CFileCommentListModel::onFileVersionUncommented))
            klPrintAssert("connect_result", __FILE__, __LINE__);
        if (!connect(board, &CSwitchBoard::fileCommentsDeleted, this, &CFileCommentListModel::onFileCommentsDeleted))
            klPrintAssert("connect_result", __FILE__, __LINE__);
        if (!connect(board, &CSwitchBoard::spaceCommented, this, &CFileCommentListModel::onSpaceCommented))
            klPrintAssert("connect_result", __FILE__, __LINE__);
        if (!connect(board, &CSwitchBoard::spaceUncommented, this, &CFileCommentListModel::onSpaceUncommented))
            klPrintAssert("connect_result", __FILE__, __LINE__);
        if (!connect(board, &CSwitchBoard::spaceCommentsDeleted, this, &CFileCommentListModel::onSpaceCommentsDeleted))
            klPrintAssert("connect_result", __FILE__, __LINE__);
        if (!connect(board, &CSwitchBoard::doSpaceModified, this, &CFileCommentListModel::onSpaceModified))
            klPrintAssert("connect_result", __FILE__, __LINE__);
    } else {
        klPrintAssert("connect_result", __FILE__, __LINE__);
    }
    if (!connect(CScreenLockManager::instance(), &CScreenLockManager::localInstallationEncryptedChanged, this,
                 &CFileCommentListModel::onRefresh))
        klPrintAssert("connect_result", __FILE__, __LINE__);
}

CFileCommentListModel::~CFileCommentListModel() = default;

int CFileCommentListModel::sortRole() const
{
    switch (getSortType()) {
    case AlphabeticalAsc:
    case AlphabeticalDesc:
        return CreatorDisplayName;
    case NumericalAsc:
    case NumericalDesc:
        return CreateTime;
    default:
        return 0;
    }
}

bool CFileCommentListModel::isNaturalStrCompareRole(int role) const
{
    return role == VersionDisplayNumber || role == CreatorDisplayName || role == DeleterDisplayName ||
           role == Comment || role == AuthorInit;
}

bool CFileCommentListModel::isNaturalStrCompareRole(const QString& roleKey) const
{
    static const QStringList s_Keys{QStringLiteral("VersionDisplayNumber"), QStringLiteral("CreatorDisplayName"),
                                    QStringLiteral("DeleterDisplayName"), QStringLiteral("Comment"),
                                    QStringLiteral("AuthorInit")};
    return s_Keys.contains(roleKey);
}

void CFileCommentListModel::setSpaceAndFileID(uint spaceID, uint fileID)
{
    m_SpaceID = spaceID;
    m_FileID = fileID;
    emit spaceIDChanged();
    emit fileIDChanged();
    updateCanComment();
    // Rows of the data set shown before never show under the new one.
    clear();
    refresh(fileID != 0 ? QVariant::fromValue(CommentKey(CommentKey::FileComments, fileID))
                        : QVariant::fromValue(CommentKey(CommentKey::SpaceComments, spaceID)));
}

void CFileCommentListModel::updateCanComment()
{
    m_CanComment = false;
    const QPointer<QObject> guard(this);
    const uint spaceID = m_SpaceID;
    CModelDataFetcherController::execAsync(guard, [guard, spaceID]() {
        const CSpaceActionValidator validator(spaceID);
        const bool allowed = CIsAllowed::fileFileAddComment(validator);
        CModelDataFetcherController::execCallback(guard, [guard, allowed]() {
            auto* model = qobject_cast<CFileCommentListModel*>(guard.data());
            if (!model)
                return;
            model->m_CanComment = allowed;
            emit model->canCommentChanged();
        });
    });
}

void CFileCommentListModel::newComment(const QString& message)
{
    const uint spaceID = m_SpaceID;
    const uint fileID = m_FileID;
    if (spaceID == 0 && fileID == 0)
        return;
    CModelDataFetcherController::execAsync(QPointer<QObject>(this), [spaceID, fileID, message]() {
        CGenerateEvent generator;
        if (fileID != 0) {
            CGuiItemCache* items = CGuiItemCache::instance();
            const CDBFile file = items ? items->getFile(fileID, true) : CDBFile();
            // A file's comment always belongs to its newest version.
            const CDBVersion version = items && file.isValid() ? items->getRecentVersion(file, true) : CDBVersion();
            if (!version.isValid(true))
                return;
            generator.addComment(version.getSpaceID(), version.getID(), message, QStringList());
        } else {
            generator.addComment(spaceID, 0, message, QStringList());
        }
        generator.queueEvents();
    });
}

void CFileCommentListModel::removeComment(int commentID)
{
    CModelDataFetcherController::execAsync(QPointer<QObject>(this), [commentID]() {
        // The generator asks only for the file-change right, which would let
        // any member remove everybody's comments: the list's own rule
        // decides first.
        CDBQuery comment = CDBAPI().getCommentByID(static_cast<unsigned int>(commentID));
        if (commentID <= 0 || !comment.isActive() || !comment.next()) {
            KL_WARNING << "comment" << commentID << "not found, not removed";
            return;
        }
        const unsigned int spaceID = comment.valueAsUInt(QStringLiteral("SpaceID"));
        const unsigned int creatorID = comment.valueAsUInt(QStringLiteral("CreatorID"));
        const unsigned int deleterID = comment.valueAsUInt(QStringLiteral("DeleterID"));
        if (!CFileCommentModelDataFetcher::canRemoveComment(spaceID, creatorID, deleterID)) {
            KL_WARNING << "comment" << commentID << "of Space" << spaceID << "may not be removed by the local user";
            return;
        }
        CGenerateEvent generator;
        generator.removeComment(static_cast<unsigned int>(commentID));
        generator.queueEvents();
    });
}

void CFileCommentListModel::markCommentsAsRead(uint spaceID)
{
    CModelDataFetcherController::execAsync(QPointer<QObject>(this), [spaceID]() {
        if (!CDBAPI().markCommentsAsRead(spaceID))
            KL_WARNING << "failed to mark comments as read" << spaceID;
    });
}

void CFileCommentListModel::markFileCommentsAsRead(uint fileID)
{
    CModelDataFetcherController::execAsync(QPointer<QObject>(this), [fileID]() {
        if (!CDBAPI().markFileCommentsAsRead(fileID))
            KL_WARNING << "failed to mark comments as read" << fileID;
    });
}

void CFileCommentListModel::refreshForFile(uint fileID)
{
    if (m_FileID != 0 && fileID == m_FileID)
        refresh();
}

void CFileCommentListModel::refreshForSpace(uint spaceID)
{
    if (m_SpaceID != 0 && spaceID == m_SpaceID)
        refresh();
}

void CFileCommentListModel::onFileVersionCommented(uint, uint fileID, uint, uint)
{
    refreshForFile(fileID);
}

void CFileCommentListModel::onFileVersionUncommented(uint, uint fileID, uint, uint)
{
    refreshForFile(fileID);
}

void CFileCommentListModel::onFileCommentsDeleted(uint, uint fileID)
{
    refreshForFile(fileID);
}

void CFileCommentListModel::onSpaceCommented(uint spaceID, uint)
{
    refreshForSpace(spaceID);
}

void CFileCommentListModel::onSpaceUncommented(uint spaceID, uint)
{
    refreshForSpace(spaceID);
}

void CFileCommentListModel::onSpaceCommentsDeleted(uint spaceID)
{
    refreshForSpace(spaceID);
}

void CFileCommentListModel::onSpaceModified(uint spaceID)
{
    if (m_SpaceID != 0 && spaceID == m_SpaceID)
        updateCanComment();
}

void CFileCommentListModel::onRefresh()
{
    if (m_SpaceID != 0 || m_FileID != 0)
        refresh();
}
