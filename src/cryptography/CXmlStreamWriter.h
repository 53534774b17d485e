// The program's XML writer: Qt's stream writer with unsigned elements and the
// copying of a document read elsewhere.
#pragma once

#include <QXmlStreamReader>
#include <QXmlStreamWriter>

class CXmlStreamWriter : public QXmlStreamWriter
{
public:
    CXmlStreamWriter() = default;
    explicit CXmlStreamWriter(QString* text) : QXmlStreamWriter(text) {}
    virtual ~CXmlStreamWriter() = default;

    void writeUIntElement(const QString& name, unsigned long long value);
    // Copies the rest of reader token by token, without its start and end of
    // document; false when the reader reports an error.
    bool writeXMLDocument(QXmlStreamReader& reader);
};
