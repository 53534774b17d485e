// The media picker of a desktop without a media back end: every answer is
// NotDetermined or empty, no request does anything and no signal fires;
// the albums and media models that a back end would fill keep the list
// models' contract with empty answers and sort as their roles say.
#include "gui/AlbumFetchKey.h"
#include "gui/CImageProvider.h"
#include "gui/CNativeAlbumsModel.h"
#include "gui/CNativeMediaModel.h"
#include "gui/CNativeMediaPicker.h"
#include "gui/MediaFetchKey.h"
#include "support/CLogCapture.h"
#include "support/CRoleShiftProxy.h"
#include "support/CTestDataModels.h"
#include "support/CTestSpaces.h"

#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

TEST(NativeMediaPicker, answersNotDeterminedOrNothingAndNeverSignals)
{
    CTestSpaces world;
    ASSERT_TRUE(world.isValid());
    ASSERT_TRUE(world.addSpace(3));
    world.reload();
    const QString countEvents = QStringLiteral("SELECT COUNT(*) FROM tbl_eventout");
    const QVariant eventsBefore = CTestSpaces::scalar(countEvents);
    ASSERT_TRUE(eventsBefore.isValid());

    CNativeMediaPicker picker;
    std::vector<std::unique_ptr<QSignalSpy>> spies;
    spies.emplace_back(new QSignalSpy(&picker, &CNativeMediaPicker::authorizationStatusChanged));
    spies.emplace_back(new QSignalSpy(&picker, &CNativeMediaPicker::authorized));
    spies.emplace_back(new QSignalSpy(&picker, &CNativeMediaPicker::denied));
    spies.emplace_back(new QSignalSpy(&picker, &CNativeMediaPicker::photoTaken));
    spies.emplace_back(new QSignalSpy(&picker, &CNativeMediaPicker::imageFetched));

    CLogCapture log;
    for (auto type : {CNativeMediaPicker::PhotoAlbum, CNativeMediaPicker::Camera}) {
        EXPECT_EQ(picker.authorizationStatus(type), CNativeMediaPicker::NotDetermined);
        EXPECT_EQ(picker.requestAuthorization(type), CNativeMediaPicker::NotDetermined);
    }
    picker.takePhoto();
    picker.clearTakenPhoto();
    EXPECT_TRUE(picker.getTakenPhoto().isNull());
    picker.fetchImage(QVariant(7));
    EXPECT_TRUE(picker.getFetchedImage(QVariant(7)).isNull());
    EXPECT_TRUE(picker.getFetchedImageAsPixmap(QVariant(7)).isNull());
    EXPECT_TRUE(picker.getPixmap(QVariant(7)).isNull());
    EXPECT_FALSE(picker.getAlbumRootID().isValid());
    EXPECT_EQ(picker.defaultThumbnailSize(), QSize(-1, -1));
    picker.setDefaultThumbnailSize(QSize(64, 48));
    EXPECT_EQ(picker.defaultThumbnailSize(), QSize(64, 48));

    // Without a back end there are no models; refreshing them fails nothing.
    EXPECT_EQ(picker.getAlbumModel(), nullptr);
    EXPECT_EQ(picker.getMediaModel(), nullptr);
    EXPECT_EQ(picker.getImageProvider(), nullptr);
    picker.refreshAlbums();
    picker.refreshMedia(QVariant(1), CNativeMediaPicker::Photo);
    picker.clearCache();

    // Every import returns at once and writes no event into the Space.
    picker.importSelectedMedia(3, QStringLiteral("/"));
    picker.importFromCamera(3, QStringLiteral("/"), CNativeMediaPicker::Video);
    picker.importFromFS(3, QStringLiteral("/docs"), 4);
    picker.importFromLocation(3, QStringLiteral("/"));
    picker.createBrightdeskFile(3, QStringLiteral("/"));
    QTest::qWait(50);
    EXPECT_EQ(CTestSpaces::scalar(countEvents), eventsBefore);
    for (const auto& spy : spies)
        EXPECT_EQ(spy->count(), 0) << spy->signal().constData();
    EXPECT_TRUE(log.records().isEmpty()) << log.messages().join('\n').toStdString();

    CImageProvider provider;
    EXPECT_EQ(provider.requestImageResponse(QStringLiteral("1"), QSize(10, 10)), nullptr);
}

TEST(NativeMediaModels, emptyAnswersKeepTheContractAndSortByTheirRoles)
{
    CTestSpaces world;
    ASSERT_TRUE(world.isValid());
    CTestDataModels started;
    CNativeAlbumsModel albums(QStringLiteral("albums"));
    CNativeMediaModel media(QStringLiteral("media"));
    EXPECT_EQ(albums.roleNames().value(CNativeAlbumsModel::Title), QByteArray("albums_title"));
    EXPECT_EQ(media.roleNames().value(CNativeMediaModel::AssetUrl), QByteArray("media_assetUrl"));

    // One contract at a time: each holds the message handler while it lives.
    const QVariant keys[] = {QVariant::fromValue(AlbumFetchKey{CNativeMediaPicker::Photo}),
                             QVariant::fromValue(MediaFetchKey{CNativeMediaPicker::All})};
    CDataListModel* models[] = {&albums, &media};
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        CModelContract contract(models[i]);
        QSignalSpy fetched(models[i], &CAbstractListModel::dataFetched);
        models[i]->refresh(keys[i]);
        ASSERT_TRUE(fetched.wait(10000));
        EXPECT_EQ(models[i]->getCount(), 0);
        EXPECT_TRUE(contract.violations().isEmpty());
    }

    const struct
    {
        CAbstractListModel::SortType sortType;
        int albumsRole;
    } sorts[] = {{CAbstractListModel::AlphabeticalAsc, CNativeAlbumsModel::Title},
                 {CAbstractListModel::AlphabeticalDesc, CNativeAlbumsModel::Title},
                 {CAbstractListModel::NumericalAsc, CNativeAlbumsModel::ImageID},
                 {CAbstractListModel::NumericalDesc, CNativeAlbumsModel::ImageID}};
    for (const auto& s : sorts) {
        SCOPED_TRACE(int(s.sortType));
        albums.sort(s.sortType, false);
        media.sort(s.sortType, false);
        EXPECT_EQ(albums.sortRole(), s.albumsRole);
        EXPECT_EQ(media.sortRole(), 0);
    }

    for (int role = CNativeAlbumsModel::ID; role <= CNativeAlbumsModel::HasSubModel; ++role) {
        SCOPED_TRACE(role);
        EXPECT_EQ(albums.isNaturalStrCompareRole(role), role == CNativeAlbumsModel::Title);
        EXPECT_EQ(media.isNaturalStrCompareRole(role),
                  role == CNativeMediaModel::Name || role == CNativeMediaModel::SubText);
    }
    for (const char* name : {"Title", "Name", "SubText", "ImageID"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(albums.isNaturalStrCompareRole(QString::fromLatin1(name)), QByteArray(name) == "Title");
        EXPECT_EQ(media.isNaturalStrCompareRole(QString::fromLatin1(name)),
                  QByteArray(name) == "Name" || QByteArray(name) == "SubText");
    }

    // Rows keep the fetcher's order while no sort role is set.
    CModelDataList rows;
    for (const char* name : {"b", "a", "c"}) {
        CModelData row;
        row.insert(CNativeMediaModel::Name, QString::fromLatin1(name));
        rows.append(row);
    }
    CModelDataList kept = rows;
    media.dataSort(kept, 0, Qt::AscendingOrder);
    EXPECT_EQ(kept, rows);
    media.dataSort(kept, CNativeMediaModel::Name, Qt::AscendingOrder);
    EXPECT_EQ(kept.first().value(CNativeMediaModel::Name).toString(), "a");

    CLogCapture log;
    media.refreshDetails(CModelData());
    EXPECT_EQ(log.assertions("checkItem(item)"), 1);
}
