#include "IniFile/CXMLReader.h"

#include "fs/CFile.h"
#include "kernel/CGlobal.h"

#include <QDomNodeList>
#include <QRegularExpression>
#include <QTextCodec>

bool CXMLReader::parsed(bool ok, const char* what, int size, const QString& error, int line, int column)
{
    if (ok) {
        m_IsLoaded = true;
        return true;
    }
    // A half-parsed document must not answer as if it were loaded. The text
    // itself stays out of the log: it may be decrypted account data.
    m_DomDocument.clear();
    m_IsLoaded = false;
    KL_CRITICAL << what << "size" << size << "error" << error << "line" << line << "column" << column;
    return false;
}

bool CXMLReader::loadInXMLByString(const QString& text)
{
    QString error;
    int line = 0;
    int column = 0;
    const bool ok = m_DomDocument.setContent(text, false, &error, &line, &column);
    return parsed(ok, "Failed to parse the file into a DOM tree:", text.size(), error, line, column);
}

bool CXMLReader::loadInXMLByByteArray(const QByteArray& bytes)
{
    QString error;
    int line = 0;
    int column = 0;
    const bool ok = m_DomDocument.setContent(bytes, false, &error, &line, &column);
    return parsed(ok, "Failed to parse the file into a DOM tree.", bytes.size(), error, line, column);
}

bool CXMLReader::loadInXML(QString path)
{
    m_FilePath = path;
    return loadInXML();
}

bool CXMLReader::loadInXML()
{
    if (m_FilePath.isEmpty()) {
        klPrintAssert("m_FilePath.length() > 0", __FILE__, __LINE__);
        m_DomDocument.clear();
        m_IsLoaded = false;
        return false;
    }
    m_DomDocument.clear();
    CFile file{CPath(m_FilePath)};
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        KL_CRITICAL << "Failed to open file for reading.";
        m_IsLoaded = false;
        return false;
    }
    QString error;
    int line = 0;
    int column = 0;
    const bool ok = m_DomDocument.setContent(&file, false, &error, &line, &column);
    const int size = static_cast<int>(file.size());
    file.close();
    return parsed(ok, "Failed to parse the file into a DOM tree.", size, error, line, column);
}

QString CXMLReader::getStringValue(const QString& tag, const QString& defaultValue, bool* ok) const
{
    if (ok)
        *ok = false;
    QString result = defaultValue;
    if (!m_IsLoaded)
        const_cast<CXMLReader*>(this)->loadInXML();
    const QDomNodeList list = m_DomDocument.elementsByTagName(tag);
    if (!list.isEmpty()) {
        const QDomElement element = list.item(0).toElement();
        if (!element.isNull())
            result = element.text();
        if (ok)
            *ok = true;
    }
    return result;
}

QString CXMLReader::getValueDefNull(const QString& tag, bool* ok) const
{
    return getStringValue(tag, QString(), ok);
}

bool CXMLReader::hasValue(const QString& tag) const
{
    bool ok = false;
    getValueDefNull(tag, &ok);
    return ok;
}

unsigned int CXMLReader::getUIntValue(QString tag, unsigned int defaultValue) const
{
    bool present = false;
    const QString text = getValueDefNull(tag, &present);
    bool ok = false;
    const unsigned int value = text.toUInt(&ok, 10);
    return present && ok ? value : defaultValue;
}

int CXMLReader::getIntValue(QString tag, int defaultValue) const
{
    bool present = false;
    const QString text = getValueDefNull(tag, &present);
    bool ok = false;
    const int value = text.toInt(&ok, 10);
    return present && ok ? value : defaultValue;
}

long long CXMLReader::getLongLongValue(QString tag, int defaultValue) const
{
    bool present = false;
    const QString text = getValueDefNull(tag, &present);
    bool ok = false;
    const long long value = text.toLongLong(&ok, 10);
    return present && ok ? value : defaultValue;
}

unsigned long long CXMLReader::getULongLongValue(QString tag, int defaultValue) const
{
    bool present = false;
    const QString text = getValueDefNull(tag, &present);
    bool ok = false;
    const unsigned long long value = text.toULongLong(&ok, 10);
    return present && ok ? value : static_cast<unsigned long long>(static_cast<long long>(defaultValue));
}

bool CXMLReader::getBoolValue(const QString& tag, bool defaultValue, bool* ok) const
{
    const QString text = getStringValue(tag, QString(), nullptr).trimmed();
    if (ok)
        *ok = true;
    if (text == QLatin1String("true"))
        return true;
    if (text == QLatin1String("false"))
        return false;
    if (ok)
        *ok = false;
    return defaultValue;
}

QDateTime CXMLReader::getDateTimeValue(QString tag, QString format) const
{
    bool present = false;
    const QString text = getValueDefNull(tag, &present);
    if (!present)
        return QDateTime();
    return QDateTime::fromString(text, format);
}

QDomNode CXMLReader::getNodeByTagName(const QString& tag)
{
    if (!m_IsLoaded)
        loadInXML();
    const QDomNodeList list = m_DomDocument.elementsByTagName(tag);
    return list.isEmpty() ? QDomNode() : list.item(0);
}

bool CXMLReader::firstLoadedElement(const QString& tag, QDomNode& node) const
{
    if (!m_IsLoaded) {
        KL_CRITICAL << "no data supplied ...";
        return false;
    }
    const QDomNodeList list = m_DomDocument.elementsByTagName(tag);
    if (list.isEmpty()) {
        KL_CRITICAL << "tag" << QStringLiteral("\"%1\"").arg(tag) << "not found ...";
        return false;
    }
    node = list.item(0);
    return true;
}

bool CXMLReader::getAttribute(const QString& tag, const QString& name, QString& value)
{
    QDomNode node;
    if (!firstLoadedElement(tag, node))
        return false;
    const QDomElement element = node.toElement();
    if (!element.isNull())
        value = element.hasAttribute(name) ? element.attribute(name) : QString();
    return true;
}

bool CXMLReader::getAttributes(const QString& tag, QMap<QString, QString>& attributes)
{
    QDomNode node;
    if (!firstLoadedElement(tag, node))
        return false;
    const QDomNamedNodeMap map = node.attributes();
    for (int i = 0; i < map.count(); ++i) {
        const QDomAttr attr = map.item(i).toAttr();
        attributes.insert(attr.name(), attr.value());
    }
    return true;
}

QMap<QString, QDomElement> CXMLReader::getRootElements()
{
    return getElements(m_DomDocument.documentElement());
}

QMap<QString, QDomElement> CXMLReader::getElements(QDomElement parent)
{
    QMap<QString, QDomElement> elements;
    for (QDomNode n = parent.firstChild(); !n.isNull(); n = n.nextSibling()) {
        const QDomElement e = n.toElement();
        if (!e.isNull())
            elements.insert(e.tagName(), e);
    }
    return elements;
}

QDomDocument CXMLReader::getDocument(bool* ok)
{
    if (ok)
        *ok = m_IsLoaded;
    if (!m_IsLoaded) {
        KL_CRITICAL << "no data supplied ...";
        return QDomDocument();
    }
    return m_DomDocument;
}

QString CXMLReader::toString()
{
    return m_DomDocument.toString(1);
}

bool CXMLReader::isPlainUtf8(const QByteArray& bytes)
{
    if (bytes.contains('\0'))
        return false;
    QTextCodec* codec = QTextCodec::codecForName("UTF-8");
    QTextCodec::ConverterState state;
    codec->toUnicode(bytes.constData(), bytes.size(), &state);
    if (state.invalidChars != 0 || state.remainingChars != 0)
        return false;
    QByteArray head = bytes.left(512);
    if (head.startsWith("\xEF\xBB\xBF"))
        head = head.mid(3);
    head = head.trimmed();
    if (!head.startsWith("<?xml"))
        return true;
    const int end = head.indexOf("?>");
    if (end < 0)
        return false;
    static const QRegularExpression encoding(QStringLiteral("encoding\\s*=\\s*[\"']([^\"']*)[\"']"));
    const QRegularExpressionMatch match = encoding.match(QString::fromLatin1(head.left(end)));
    if (!match.hasMatch())
        return true;
    const QString name = match.captured(1).trimmed().toLower();
    return name == QLatin1String("utf-8") || name == QLatin1String("utf8");
}
