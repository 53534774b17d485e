// The crypter keyed with the program's built-in master key.
#include "core/CTask.h"
#include "cryptography/CStaticMasterCrypter.h"
#include "cryptography/CSAESWrapper.h"

#include <gtest/gtest.h>

TEST(MasterCrypter, roundTripsInAVersionTwoContainerOfCryptTypeZero)
{
    CStaticMasterCrypter crypter;
    QByteArray encrypted, plain;
    ASSERT_TRUE(crypter.encrypt(&CTask::isApplicationRunning, "registration data", encrypted));
    EXPECT_EQ(encrypted.size(), 17 + 22);
    EXPECT_EQ(encrypted.at(0), 2);
    EXPECT_EQ(CSAESWrapper::getCryptType(encrypted), CSAES::CT_Default);
    ASSERT_TRUE(CStaticMasterCrypter().decrypt(&CTask::isApplicationRunning, encrypted, plain));
    EXPECT_EQ(plain, QByteArray("registration data"));
}

TEST(MasterCrypter, refusesWhatItDidNotEncrypt)
{
    QByteArray plain;
    EXPECT_FALSE(CStaticMasterCrypter().decrypt(&CTask::isApplicationRunning, "[Settings]\nk=v\n", plain));
    QByteArray encrypted;
    ASSERT_TRUE(CStaticMasterCrypter().encrypt(&CTask::isApplicationRunning, "abc", encrypted));
    encrypted[encrypted.size() - 1] = char(encrypted.at(encrypted.size() - 1) ^ 1);
    EXPECT_FALSE(CStaticMasterCrypter().decrypt(&CTask::isApplicationRunning, encrypted, plain));
}
