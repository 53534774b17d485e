// The address book as the list shows it: which entries give rows, in how
// many Spaces each person counts for the local user and whether the entry
// may be hidden, the text filter, the sort, and hiding entries one by one
// or as a selection, against a real database and Space manager.
#include "models/CAddressListModel.h"

#include "core/CUserManager.h"
#include "kernel/CKernel.h"
#include "kernel/CSwitchBoard.h"
#include "models/CAddressModelDataFetcher.h"

#include "support/CRecordingPresenter.h"
#include "support/CRoleShiftProxy.h"
#include "support/CTestDataModels.h"
#include "support/CTestSettings.h"
#include "support/CTestSpaces.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <memory>

namespace {

using AddressRows = CAddressListModel;

// Space 1: alice (local, may read the members), bob active, eve invited,
// frank inactive. Space 2, owned by olga: alice without the read right,
// eve invited again. Apart: hidden hank, the own account's entry zoe in no
// Space (not among the contacts of the whole book), and mia whose phone
// number alone holds "ann".
class AddressListTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The registration client installs its own account when it is
        // made (a fetch may make it): made first, the world's account is
        // the one every thread sees.
        CKernel::sRegServer();
        m_World = std::make_unique<CTestSpaces>();
        ASSERT_TRUE(m_World->isValid());
        m_World->account()->m_UserName = QStringLiteral("zoe");
        ASSERT_TRUE(m_World->addSpace(1, {{"SpaceOwner", 110}}));
        ASSERT_TRUE(m_World->addLocalMember(1, 110, QStringLiteral("alice"), 0x541));
        ASSERT_TRUE(member(1, 111, "bob", 0));
        ASSERT_TRUE(member(1, 112, "eve", 2));
        ASSERT_TRUE(member(1, 113, "frank", 4));
        ASSERT_TRUE(m_World->addSpace(2, {{"SpaceOwner", 214}}));
        ASSERT_TRUE(m_World->addLocalMember(2, 210, QStringLiteral("alice"), 0x000));
        ASSERT_TRUE(member(2, 212, "eve", 2));
        ASSERT_TRUE(member(2, 214, "olga", 0));
        ASSERT_TRUE(entry(901, "hank", 1));
        ASSERT_TRUE(entry(902, "zoe", 0));
        ASSERT_TRUE(entry(903, "mia", 0, "<Profile><Phone>0800 ANN</Phone></Profile>"));
        ASSERT_TRUE(CTestSpaces::exec(
            QStringLiteral("UPDATE tbl_addressbook SET RegEmail = 'annie@example.com' WHERE UserRegName = 'bob'")));
        CUserManager::instance()->clearAddressBook();
        ASSERT_TRUE(CUserManager::instance()->loadAddressBook(1));
        m_World->reload();
    }
    void TearDown() override
    {
        m_Contract.reset();
        m_Model.reset();
        CNativeDialogPresenterService::install(nullptr);
        m_World.reset();
    }
    bool member(quint32 space, quint32 id, const char* name, int status)
    {
        return m_World->addMember(space, id, QLatin1String(name), 0x541, 0, QString()) &&
               CTestSpaces::exec(QStringLiteral("UPDATE tbl_user SET UserStatus = ? WHERE ID = ?"), {status, id});
    }
    static bool entry(quint32 id, const char* name, int flags, const QString& profile = QString())
    {
        return CTestSpaces::exec(QStringLiteral("INSERT INTO tbl_addressbook (ID, RegistrationID, UserRegName, "
                                                "RegServerName, AddressFlags, UserProfile) VALUES (?, 1, ?, 'reg1', ?, ?)"),
                                 {id, QLatin1String(name), flags, profile});
    }
    static quint32 addressOf(const char* name)
    {
        return CTestSpaces::scalar(QStringLiteral("SELECT ID FROM tbl_addressbook WHERE UserRegName = ?"),
                                   {QLatin1String(name)})
            .toUInt();
    }
    static CFetchResult fetch(const QVariant& key)
    {
        CAddressModelDataFetcher fetcher;
        CFetchRequest request(CFetchInfo::FullFetch);
        request.setKey(key);
        return fetcher.fetch(request);
    }
    static QMap<QString, CModelData> byName(const CModelDataList& rows)
    {
        QMap<QString, CModelData> result;
        for (const CModelData& row : rows)
            result.insert(row.value(AddressRows::UserName).toString(), row);
        return result;
    }
    AddressRows& model()
    {
        if (!m_Model) {
            m_Model = std::make_unique<AddressRows>(false, CAbstractListModel::SSID_None, QStringLiteral("address"));
            m_Contract = std::make_unique<CModelContract>(m_Model.get());
        }
        return *m_Model;
    }
    bool load(const QVariant& key = QVariant())
    {
        QSignalSpy fetched(&model(), &CAbstractListModel::dataFetched);
        model().refresh(key);
        return fetched.wait(10000);
    }
    QStringList shown(int role = AddressRows::UserName)
    {
        QStringList names;
        for (int row = 0; row < model().rowCount(); ++row)
            names.append(model().getModelData(row).value(role).toString());
        return names;
    }

    CTestSettings m_Settings;
    std::unique_ptr<CTestSpaces> m_World;
    CTestDataModels m_Started;
    std::shared_ptr<CRecordingPresenter> m_Presenter = CRecordingPresenter::install();
    std::unique_ptr<AddressRows> m_Model;
    std::unique_ptr<CModelContract> m_Contract;
};

} // namespace

TEST_F(AddressListTest, rowsCountTheSpacesWhereThePersonIsSeenAndOfferHidingOnlyOutsideThemAll)
{
    const CModelDataList rows = fetch(QVariant()).fullFetchResult();
    const QMap<QString, CModelData> book = byName(rows);
    EXPECT_EQ(book.keys(), (QStringList{"alice", "bob", "eve", "frank", "mia", "olga"}));
    struct Case
    {
        const char* name;
        int spaceCount;
        bool canBeHidden;
    };
    const Case cases[] = {
        {"alice", 2, false}, // her own member counts where she may not read the others
        {"bob", 1, false},
        {"eve", 1, false},   // invited in both, seen in one
        {"olga", 0, true},   // only where alice may not see the members
        {"frank", 0, true},  // has left
        {"mia", 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const CModelData row = book.value(QLatin1String(c.name));
        EXPECT_EQ(row.value(AddressRows::SpaceCount).toInt(), c.spaceCount);
        EXPECT_EQ(row.value(AddressRows::CanBeHidden).toBool(), c.canBeHidden);
        EXPECT_EQ(row.value(AddressRows::AddressID).toUInt(), addressOf(c.name));
        EXPECT_EQ(row.size(), 11);
    }
    EXPECT_EQ(book.value("mia").value(AddressRows::TelephoneNumber).toString(), QStringLiteral("0800 ANN"));
    EXPECT_EQ(book.value("bob").value(AddressRows::Initials).toString(), QStringLiteral("bo"));
    EXPECT_EQ(book.value("mia").value(AddressRows::ProfilePicture).toUrl(), QUrl());

    // A Space's members with an entry; a Space ID that does not exist gives
    // an invalid result, while 0 or text asks for the whole book.
    EXPECT_EQ(byName(fetch(2u).fullFetchResult()).keys(), (QStringList{"alice", "eve", "olga"}));
    EXPECT_FALSE(fetch(77u).isValid());
    EXPECT_EQ(fetch(0u).fullFetchResult().size(), rows.size());
    EXPECT_EQ(fetch(QStringLiteral("x")).fullFetchResult().size(), rows.size());
}

TEST_F(AddressListTest, theTextFilterSearchesNamesMailAndInitialsButNotPhones)
{
    ASSERT_TRUE(load());
    model().filterBySearchString(QStringLiteral("ANN"));
    EXPECT_EQ(shown(), QStringList{"bob"}); // by e-mail; mia's phone does not count
    model().filterBySearchString(QStringLiteral("OL"));
    EXPECT_EQ(shown(), QStringList{"olga"});
    model().filterBySearchString(QString());
    EXPECT_EQ(shown().size(), 6);
    // Sorted by name, or by address ID for a numerical sort.
    EXPECT_EQ(shown(), (QStringList{"alice", "bob", "eve", "frank", "mia", "olga"}));
    model().sort(CAbstractListModel::NumericalDesc, false);
    const QStringList byID = shown(AddressRows::AddressID);
    for (int i = 1; i < byID.size(); ++i)
        EXPECT_GT(byID.at(i - 1).toUInt(), byID.at(i).toUInt());
}

TEST_F(AddressListTest, hidingTakesOnlyHideableEntriesOutOfTheList)
{
    ASSERT_TRUE(load());
    const CModelData bob = model().getModelDataByIDRole(addressOf("bob"));
    model().hideAddress(bob);
    CModelData noFlag = model().getModelDataByIDRole(addressOf("olga"));
    noFlag.remove(AddressRows::CanBeHidden);
    model().hideAddress(noFlag);
    ASSERT_TRUE(drainFetch());
    EXPECT_FALSE(CUserManager::instance()->getAddress(addressOf("bob")).getFlags().testFlag(CUserAddress::A_Invisible));

    QSignalSpy fetched(&model(), &CAbstractListModel::dataFetched);
    model().hideAddress(model().getModelDataByIDRole(addressOf("frank")));
    ASSERT_TRUE(fetched.wait(10000));
    EXPECT_FALSE(shown().contains(QStringLiteral("frank")));
    EXPECT_TRUE(CUserManager::instance()->getAddress(addressOf("frank")).getFlags().testFlag(CUserAddress::A_Invisible));
}

TEST_F(AddressListTest, aSelectionIsHiddenWhenTheQuestionIsAnsweredWithRemove)
{
    ASSERT_TRUE(load());
    const CModelDataList selection{model().getModelDataByIDRole(addressOf("olga")),
                                   model().getModelDataByIDRole(addressOf("mia"))};
    model().selectionDone(selection);
    ASSERT_TRUE(m_Presenter->waitForChoices(1));
    EXPECT_EQ(CRecordingPresenter::buttonsOf(m_Presenter->choices()[0].request),
              (QList<QPair<int, QString>>{{0, "0x10000000"}, {1, "0x1000000"}}));
    m_Presenter->answerChoice(0);
    ASSERT_TRUE(drainFetch());
    EXPECT_EQ(shown().size(), 6);

    model().selectionDone(selection);
    ASSERT_TRUE(m_Presenter->waitForChoices(2));
    m_Presenter->answerChoice(AddressRows::ChoiceHide);
    ASSERT_TRUE(modelsWaitUntil([this]() { return shown().size() == 4; }));
    EXPECT_FALSE(shown().contains(QStringLiteral("olga")));
    EXPECT_FALSE(shown().contains(QStringLiteral("mia")));
}
