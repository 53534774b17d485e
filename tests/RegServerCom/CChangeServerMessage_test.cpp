// The change-server message's elements, exactly as written, and back.
#include "RegServerCom/CChangeServerMessage.h"

#include "IniFile/CXMLReader.h"
#include "cryptography/CXmlStreamWriter.h"

#include <gtest/gtest.h>

TEST(CChangeServerMessage, writesItsFiveElementsAndReadsThemBack)
{
    CChangeServerMessage message(0, 0);
    message.m_ServerGlobalID = "SRV1";
    message.m_AddressID = 12;
    message.m_ServerUrl = QStringLiteral("kl2s://u:pw@host.example:443/base");
    message.m_PageSize = 50;
    message.m_GlobalSpaceIDs = {"SPA", "SPB"};

    QString text;
    CXmlStreamWriter writer(&text);
    writer.writeStartElement(QStringLiteral("message"));
    message.writeElements(writer);
    writer.writeEndElement();
    EXPECT_EQ(text, QStringLiteral("<message><svrServerGlobalID>SRV1</svrServerGlobalID><svrAddressID>12</svrAddressID>"
                                   "<srvUrl>kl2s://u:pw@host.example:443/base</srvUrl><srvPageSize>50</srvPageSize>"
                                   "<globalSpaceIds>SPA,SPB</globalSpaceIds></message>"));

    CXMLReader reader;
    ASSERT_TRUE(reader.loadInXMLByString(text));
    CChangeServerMessage read(0, 0);
    ASSERT_TRUE(read.readElements(reader));
    EXPECT_EQ(read.m_ServerGlobalID, message.m_ServerGlobalID);
    EXPECT_EQ(read.m_AddressID, 12u);
    EXPECT_EQ(read.m_ServerUrl, message.m_ServerUrl);
    EXPECT_EQ(read.m_PageSize, 50u);
    EXPECT_EQ(read.m_GlobalSpaceIDs, message.m_GlobalSpaceIDs);

    // Without server or address it is no change.
    CXMLReader empty;
    ASSERT_TRUE(empty.loadInXMLByString(QStringLiteral("<message><globalSpaceIds></globalSpaceIds></message>")));
    CChangeServerMessage none(0, 0);
    EXPECT_FALSE(none.readElements(empty));
    EXPECT_TRUE(none.m_GlobalSpaceIDs.isEmpty());

    // Control characters are no part of an ID or an address.
    CXMLReader control;
    ASSERT_TRUE(control.loadInXMLByByteArray(QByteArray("<message><svrServerGlobalID>SRV1</svrServerGlobalID>"
                                                        "<srvUrl>kl2s://h.example</srvUrl><globalSpaceIds>SPA,S\x11"
                                                        "</globalSpaceIds></message>")));
    CChangeServerMessage refused(0, 0);
    EXPECT_FALSE(refused.readElements(control));
    EXPECT_TRUE(refused.m_GlobalSpaceIDs.isEmpty());
}
