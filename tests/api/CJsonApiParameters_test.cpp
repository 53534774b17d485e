// The typed readers of JSON API parameters: where a parameter is taken from
// (a JSON object body hides the query) and how its text or JSON value turns
// into the handler's type, absent when it cannot.
#include "api/CJsonApiParameters.h"

#include "platform/json/CJson.h"

#include <QUrl>
#include <QUrlQuery>

#include <gtest/gtest.h>

namespace {

// Parameters as the dispatcher fills them: a body that looks like JSON is
// the JSON body, any other text is the query.
CJsonApiParameters parametersOf(const QByteArray& bodyOrQuery)
{
    CJsonApiParameters parameters;
    parameters.setFromBody(bodyOrQuery);
    return parameters;
}

// The reader's answer as text: "-" for absent, else the value.
template <typename T>
QString shown(const COptional<T>& value)
{
    return value ? QVariant::fromValue(*value).toString() : QStringLiteral("-");
}

template <typename T>
QString shownList(const COptional<QList<T>>& value)
{
    if (!value)
        return QStringLiteral("-");
    QStringList parts;
    for (const T& v : *value)
        parts.append(QVariant::fromValue(v).toString());
    return QLatin1Char('[') + parts.join(QLatin1Char('|')) + QLatin1Char(']');
}

QString read(const CJsonApiParameters& p, const QString& reader, const QString& name)
{
    if (reader == QLatin1String("bool"))
        return shown(p.getBoolParameter(name));
    if (reader == QLatin1String("string"))
        return shown(p.getStringParameter(name));
    if (reader == QLatin1String("generic string"))
        return shown(p.getParameter<QString>(name));
    if (reader == QLatin1String("uint"))
        return shown(p.getParameter<unsigned int>(name));
    if (reader == QLatin1String("int"))
        return shown(p.getParameter<int>(name));
    if (reader == QLatin1String("longlong"))
        return shown(p.getParameter<long long>(name));
    if (reader == QLatin1String("ulonglong"))
        return shown(p.getParameter<unsigned long long>(name));
    if (reader == QLatin1String("datetime")) {
        const COptional<QDateTime> value = p.getParameter<QDateTime>(name);
        return !value ? QStringLiteral("-") : value->isValid() ? value->toString(Qt::ISODate) : QStringLiteral("invalid");
    }
    if (reader == QLatin1String("datetime text")) {
        const COptional<QDateTime> value = p.getDateTimeParameter(name);
        return !value ? QStringLiteral("-") : value->isValid() ? value->toString(Qt::ISODate) : QStringLiteral("invalid");
    }
    if (reader == QLatin1String("alert"))
        return shown(p.getParameter<CDontShowAgainAlerts::AlertType>(name).isPresent()
                         ? COptional<int>(static_cast<int>(*p.getParameter<CDontShowAgainAlerts::AlertType>(name)))
                         : COptional<int>());
    if (reader == QLatin1String("uint list"))
        return shownList(p.getListParameter<unsigned int>(name));
    if (reader == QLatin1String("string list"))
        return shownList(p.getListParameter<QString>(name));
    ADD_FAILURE() << "no reader " << reader.toStdString();
    return QString();
}

} // namespace

TEST(JsonApiParameters, readersTakeTheirSourceAndConvert)
{
    struct SCase {
        const char* source;
        const char* reader;
        const char* name;
        const char* expected;
    };
    const SCase cases[] = {
        // Truth values from the query: "no", "0" and "false" in any case are
        // false, everything else (nothing, a bare name) is true.
        {"flag=no", "bool", "flag", "false"},
        {"flag=NO", "bool", "flag", "false"},
        {"flag=0", "bool", "flag", "false"},
        {"flag=FALSE", "bool", "flag", "false"},
        {"flag=", "bool", "flag", "true"},
        {"flag", "bool", "flag", "true"},
        {"flag=yes", "bool", "flag", "true"},
        {"other=1", "bool", "flag", "-"},
        // From a JSON body; an unconvertible member falls back to the query.
        {"{\"flag\":\"FALSE\"}", "bool", "flag", "false"},
        {"{\"flag\":3}", "bool", "flag", "true"},
        {"{\"flag\":[1]}", "bool", "flag", "-"},
        // Texts: JSON values as text, a body without the member hides the
        // query, a query value is form-decoded only by the text reader.
        {"{\"name\":42}", "string", "name", "42"},
        {"{\"other\":1}", "string", "name", "-"},
        {"name=a+b%C3%A9", "string", "name", "a b\xC3\xA9"},
        {"name=a+b%C3%A9", "generic string", "name", "a b\xC3\xA9"},
        {"name=a+b%C3%A9", "uint", "name", "0"},
        // Numbers: a text that is no number is present 0; a JSON object
        // does not convert.
        {"id=7", "uint", "id", "7"},
        {"id=7abc", "uint", "id", "0"},
        {"id=", "uint", "id", "0"},
        {"id=7&id=8", "uint", "id", "7"},
        {"other=7", "uint", "id", "-"},
        {"{\"id\":\"12\"}", "uint", "id", "12"},
        {"{\"id\":12}", "uint", "id", "12"},
        {"{\"id\":{}}", "uint", "id", "-"},
        {"{\"id\":null}", "uint", "id", "-"},
        {"{\"id\":-5}", "int", "id", "-5"},
        {"{\"id\":9007199254740993}", "longlong", "id", "9007199254740993"},
        {"id=18446744073709551615", "ulonglong", "id", "18446744073709551615"},
        // Date-times in ISO form; a JSON number is none.
        {"t=2019-04-01T12:30:00", "datetime", "t", "2019-04-01T12:30:00"},
        {"t=yesterday", "datetime", "t", "invalid"},
        {"{\"t\":20190401}", "datetime", "t", "-"},
        {"{\"t\":\"2019-04-01T12:30:00\"}", "datetime text", "t", "2019-04-01T12:30:00"},
        {"t=nope", "datetime text", "t", "invalid"},
        // Alert types by number or name.
        {"featureId=100", "alert", "featureId", "100"},
        {"{\"featureId\":103}", "alert", "featureId", "103"},
        {"{\"featureId\":\"Inbox\"}", "alert", "featureId", "100"},
        // Lists: commas split a query text, empty parts dropped; a JSON body
        // must hold an array whose every element converts.
        {"ids=4,,7,", "uint list", "ids", "[4|7]"},
        {"ids=4,x", "uint list", "ids", "[4|0]"},
        {"ids=", "uint list", "ids", "[]"},
        {"{\"ids\":\"4,7\"}", "uint list", "ids", "-"},
        {"{\"ids\":[4,{}]}", "uint list", "ids", "-"},
        {"{\"ids\":[]}", "uint list", "ids", "[]"},
        {"{\"ids\":null}", "uint list", "ids", "-"},
        {"{\"ids\":[4,\"7\"]}", "uint list", "ids", "[4|7]"},
        {"names=a+b,c", "string list", "names", "[a+b|c]"},
        // A body that is an array hides nothing and gives nothing.
        {"[1,2]", "uint", "id", "-"},
        {"[1,2]", "bool", "flag", "-"},
        {"[1,2]", "string", "name", "-"},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(std::string(c.source) + " " + c.reader);
        EXPECT_EQ(read(parametersOf(c.source), QString::fromLatin1(c.reader), QString::fromLatin1(c.name)),
                  QString::fromUtf8(c.expected));
    }
}

TEST(JsonApiParameters, overlongListsAreRefusedWhole)
{
    for (const int size : {CJsonApiParameters::c_MaxListElements, CJsonApiParameters::c_MaxListElements + 1}) {
        QStringList items;
        for (int i = 0; i < size; ++i)
            items.append(QString::number(i));
        const CJsonApiParameters query = parametersOf("ids=" + items.join(QLatin1Char(',')).toLatin1());
        const CJsonApiParameters body = parametersOf("{\"ids\":[" + items.join(QLatin1Char(',')).toLatin1() + "]}");
        const bool accepted = size <= CJsonApiParameters::c_MaxListElements;
        EXPECT_EQ(query.getListParameter<unsigned int>(QStringLiteral("ids")).isPresent(), accepted) << size;
        EXPECT_EQ(body.getListParameter<unsigned int>(QStringLiteral("ids")).isPresent(), accepted) << size;
    }
}

// A form body reads exactly as the same GET query; a body that looks like
// JSON but is not, or that is cut at a NUL, leaves nothing to read.
TEST(JsonApiParameters, bodiesReadLikeTheirQuery)
{
    CJsonApiParameters query;
    query.setQuery(QUrlQuery(QStringLiteral("username=a+b&password=p%25w")));
    CJsonApiParameters form;
    EXPECT_TRUE(form.setFromBody("username=a+b&password=p%25w"));
    for (const QString& name : {QStringLiteral("username"), QStringLiteral("password")})
        EXPECT_EQ(shown(form.getStringParameter(name)), shown(query.getStringParameter(name)));
    EXPECT_EQ(shown(form.getStringParameter(QStringLiteral("password"))), QStringLiteral("p%w"));

    CJsonApiParameters bad;
    bad.setQuery(QUrlQuery(QStringLiteral("id=3")));
    EXPECT_FALSE(bad.setFromBody("{bad"));
    EXPECT_FALSE(bad.getParameter<unsigned int>(QStringLiteral("id")).isPresent());
    EXPECT_FALSE(bad.getBoolParameter(QStringLiteral("id")).isPresent());

    CJsonApiParameters cut;
    EXPECT_TRUE(cut.setFromBody(QByteArray("a=1", 3) + QByteArray(1, '\0') + "&b=2"));
    EXPECT_EQ(shown(cut.getParameter<unsigned int>(QStringLiteral("a"))), QStringLiteral("1"));
    EXPECT_FALSE(cut.getParameter<unsigned int>(QStringLiteral("b")).isPresent());
}

// A parameter that came as something that is no text (a lone surrogate, a
// byte that is no UTF-8, in a JSON body or percent-encoded in a query) is
// told as such, while the string reader gives what it gave before (with
// replacement characters); text, U+FFFD itself and pairs are text.
TEST(JsonApiParameters, whatCameAsNoTextIsToldApartFromText)
{
    const QString replaced = QStringLiteral("x") + QChar(QChar::ReplacementCharacter) + QStringLiteral("y");
    const struct
    {
        const char* what;
        QByteArray source; // a JSON body or a query
        bool text;
        QString value;
    } cases[] = {
        {"a JSON lone surrogate", R"({"p":"x\udcffy","o":"fine"})", false, replaced},
        {"a raw byte in a JSON body", "{\"p\":\"x\xFFy\",\"o\":\"fine\"}", false, replaced},
        {"the replacement character sent as such", "{\"p\":\"x\xEF\xBF\xBDy\",\"o\":\"fine\"}", true, replaced},
        {"a pair in JSON", R"({"p":"\ud83d\ude00","o":"fine"})", true, QString::fromUtf8("\xF0\x9F\x98\x80")},
        {"a percent-encoded byte in a query", "p=x%FFy&o=fine", false, replaced},
        {"an encoded surrogate in a query", "p=x%ED%B3%BFy&o=fine", false, QString()},
        {"UTF-8 in a query", "p=%C3%BC&o=fine", true, QString::fromUtf8("\xC3\xBC")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const CJsonApiParameters parameters = parametersOf(c.source);
        EXPECT_EQ(parameters.isTextParameter(QStringLiteral("p")), c.text);
        EXPECT_TRUE(parameters.isTextParameter(QStringLiteral("o")));
        EXPECT_TRUE(parameters.isTextParameter(QStringLiteral("absent")));
        if (!c.value.isNull())
            EXPECT_EQ(shown(parameters.getStringParameter(QStringLiteral("p"))), c.value);
        EXPECT_EQ(shown(parameters.getStringParameter(QStringLiteral("o"))), QStringLiteral("fine"));
    }
    CJsonApiParameters fromUrl;
    fromUrl.setQuery(QUrlQuery(QUrl(QStringLiteral("http://h/api/getFiles?p=x%FFy")).query(QUrl::FullyEncoded)));
    EXPECT_FALSE(fromUrl.isTextParameter(QStringLiteral("p")));
}
