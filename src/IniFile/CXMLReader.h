// One parsed XML document and the questions the program asks of server
// replies and stored XML files: the text of the first element with a tag,
// typed with a default, its attributes, and the elements under an element.
#pragma once

#include <QDateTime>
#include <QDomDocument>
#include <QDomElement>
#include <QDomNode>
#include <QMap>
#include <QString>

class CXMLReader
{
public:
    CXMLReader() = default;
    virtual ~CXMLReader() = default;

    // Each load replaces the document; a failed load leaves none.
    bool loadInXMLByString(const QString& text);
    bool loadInXMLByByteArray(const QByteArray& bytes);
    bool loadInXML(QString path);
    bool loadInXML();

    QString getStringValue(const QString& tag, const QString& defaultValue, bool* ok = nullptr) const;
    QString getValueDefNull(const QString& tag, bool* ok = nullptr) const;
    bool hasValue(const QString& tag) const;
    // The numbers fall back to the default when the element is missing or
    // its text is no number of the type.
    unsigned int getUIntValue(QString tag, unsigned int defaultValue) const;
    int getIntValue(QString tag, int defaultValue) const;
    long long getLongLongValue(QString tag, int defaultValue) const;
    unsigned long long getULongLongValue(QString tag, int defaultValue) const;
    // "true" or "false" as the whole trimmed text; anything else gives the
    // default with *ok false.
    bool getBoolValue(const QString& tag, bool defaultValue, bool* ok = nullptr) const;
    QDateTime getDateTimeValue(QString tag, QString format) const;
    QDomNode getNodeByTagName(const QString& tag);
    bool getAttribute(const QString& tag, const QString& name, QString& value);
    bool getAttributes(const QString& tag, QMap<QString, QString>& attributes);
    QMap<QString, QDomElement> getRootElements();
    static QMap<QString, QDomElement> getElements(QDomElement parent);
    QDomDocument getDocument(bool* ok = nullptr);
    QString toString();

    bool isLoaded() const { return m_IsLoaded; }

    // Whether bytes from outside are UTF-8 through and through, so that a
    // look at their raw bytes (for a document type, say) sees what the parser
    // will: no NUL (UTF-16 and UTF-32 text has them), no invalid sequence, and
    // no declaration of another encoding.
    static bool isPlainUtf8(const QByteArray& bytes);

private:
    // The first element with the tag of a loaded document; reports why not.
    bool firstLoadedElement(const QString& tag, QDomNode& node) const;
    bool parsed(bool ok, const char* what, int size, const QString& error, int line, int column);

    mutable QDomDocument m_DomDocument;
    mutable bool m_IsLoaded = false;
    QString m_FilePath;
};
