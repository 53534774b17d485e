#include "transfer/CMultipartFormData.h"

#include "support/QtPrinters.h"

#include <gtest/gtest.h>

TEST(CMultipartFormDataTest, fieldsThenFileByteForByte)
{
    CMultipartFormData form;
    form.appendFormInput(QStringLiteral("a"), QStringLiteral("1"));
    form.appendUnescapedFormInput(QStringLiteral("b"), QStringLiteral("x<y"));
    form.appendFile(QStringLiteral("f"), QStringLiteral("log.zip"), QStringLiteral("application/zip"), "PK");
    const QByteArray delimiter = "-----------------------------7da292a20dc";
    const QByteArray expected = delimiter + "\r\nContent-Disposition: form-data; name=\"a\"\r\n\r\n1\r\n" + delimiter +
                                "\r\nContent-Disposition: form-data; name=\"b\"\r\n\r\nx&lt;y\r\n" + delimiter +
                                "\r\nContent-Disposition: form-data; name=\"f\"; filename=\"log.zip\"\r\n"
                                "Content-Type: application/zip\r\n\r\nPK\r\n" +
                                delimiter + "--";
    EXPECT_EQ(form.data(), expected);
    EXPECT_EQ(CMultipartFormData::contentType(),
              QByteArray("multipart/form-data; boundary=---------------------------7da292a20dc"));
}

TEST(CMultipartFormDataTest, utf8AndEmptyValues)
{
    CMultipartFormData form;
    form.appendFormInput(QStringLiteral("n\u00e4me"), QString());
    EXPECT_TRUE(form.data().contains("name=\"n\xc3\xa4me\"\r\n\r\n\r\n"));
}
