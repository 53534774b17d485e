#include "cryptography/CXmlStreamWriter.h"

void CXmlStreamWriter::writeUIntElement(const QString& name, unsigned long long value)
{
    writeTextElement(name, QString::number(value));
}

bool CXmlStreamWriter::writeXMLDocument(QXmlStreamReader& reader)
{
    while (!reader.atEnd()) {
        reader.readNext();
        if (reader.hasError())
            return false;
        if (reader.isStartDocument() || reader.isEndDocument())
            continue;
        writeCurrentToken(reader);
    }
    return !reader.hasError();
}
