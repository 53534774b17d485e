#include "cryptography/dude/CSAsymKey.h"

#include "cryptography/dude/CSOwned.h"

#include <cstdlib>
#include <cstring>

namespace {

// The key block's markers are put together from three pieces.
const char c_MarkerOpen[] = "-----BEGIN DUDE ";
const char c_MarkerEndOpen[] = "-----END DUDE ";
const char c_MarkerClose[] = " KEY BLOCK-----";
const char c_Public[] = "PUBLIC";
const char c_Private[] = "PRIVATE";
const char c_MessageBegin[] = "-----BEGIN DUDE MESSAGE-----";
const char c_MessageEnd[] = "-----END DUDE MESSAGE-----";
const char c_EndMark[] = "-----END";
// Only this version of Diffie-Hellman keys is announced as 1.0.
const char c_FirstKeyVersion[] = "1.0/DH-256/AES-256";
constexpr int c_LineLength = 76;

// The part of text behind its first empty line and before the first END
// marker: the Base64 body of a key block or message.
CSVarchar bodyOf(const char* text)
{
    CSVarchar body;
    if (!body.setCString(text))
        return CSVarchar();
    if (!body.setRight("\r\n\r\n") || !body.setLeft(c_EndMark)) {
        body.setNull(false);
        return CSVarchar();
    }
    return body;
}

QByteArray takeBytes(CSVarchar& text, bool wipe)
{
    QByteArray bytes = text.copyAsByteArray();
    text.setNull(wipe);
    return bytes;
}

} // namespace

CSAsymKey::~CSAsymKey()
{
    m_KeyCode.setNull(false);
    m_Name.setNull(false);
    m_Comment.setNull(false);
    m_DeviceName.setNull(false);
}

QString CSAsymKey::textOf(const CSVarchar& text)
{
    return text.isNull() ? QString() : QString::fromUtf8(text.getCString(), text.getSize());
}

QString CSAsymKey::getDeviceID() const
{
    return textOf(m_DeviceName);
}

QString CSAsymKey::getKeyCode() const
{
    return textOf(m_KeyCode);
}

QString CSAsymKey::getName() const
{
    return textOf(m_Name);
}

QString CSAsymKey::getComment() const
{
    return textOf(m_Comment);
}

bool CSAsymKey::setText(CSVarchar& field, const char* text)
{
    if (!field.setCString(text)) {
        m_Error.setOutOfMemory("ASYM");
        return false;
    }
    return true;
}

bool CSAsymKey::setText(CSVarchar& field, const QString& text)
{
    return setText(field, text.toUtf8().constData());
}

bool CSAsymKey::checkPrepared()
{
    if (m_KeyType == KT_DUDE || m_KeyType == KT_RSA)
        return true;
    m_Error.setError(E_KeyInformation, "Key not initialized");
    return false;
}

bool CSAsymKey::setKeyCode(const QString& keyCode)
{
    return setText(m_KeyCode, keyCode) && setText(m_Name, QStringLiteral("Keldarine Key ") + keyCode);
}

bool CSAsymKey::generate(KeyType type, int bits, const QString& keyCode, const QString& deviceName)
{
    m_KeyType = type;
    if (!setText(m_KeyCode, keyCode) || !setText(m_Name, QStringLiteral("Keldarine Key ") + keyCode) ||
        !setText(m_Comment, "This key was created by your Keldarine software") || !setText(m_DeviceName, deviceName))
        return false;
    if (type == KT_RSA)
        return pemGenerate(bits) && setVersionText(pemGetVersionString());
    if (type != KT_DUDE) {
        m_KeyType = KT_None;
        return checkPrepared();
    }
    if (!dudeCheckVersion(1, bits, 256) || !dudeGenerate(1, bits, 256))
        return false;
    CSOwned<CSVarchar> version(dudeGetVersionString(), false);
    return !version->isNull() && setVersionText(version->getCString());
}

unsigned int CSAsymKey::getKeyVersion(const char* text)
{
    const char* at = text ? std::strstr(text, "Version:") : nullptr;
    if (!at)
        return 1000;
    at += std::strlen("Version:");
    while (*at && (*at < '0' || *at > '9'))
        ++at;
    char digits[21] = {};
    int count = 0;
    for (; *at && count < 20; ++at) {
        if (*at >= '0' && *at <= '9')
            digits[count++] = *at;
        else if (*at != '.')
            break;
    }
    auto v = static_cast<unsigned int>(std::strtoul(digits, nullptr, 10));
    if (v <= 99)
        v *= 100;
    if (v <= 999)
        v *= 10;
    return v;
}

CSVarchar CSAsymKey::packageKey(std::function<bool()> isRunnable, const char* passPhrase, CSVarchar keyData,
                                bool isPublic)
{
    if (keyData.isNull())
        return CSVarchar();
    CSOwned<CSVarchar> package;
    if (!package->append("version=", m_Version.getCString(), "\r\n") ||
        !package->append("key-code=", m_KeyCode.getCString(), "\r\n") ||
        !package->append("name=", m_Name.getCString(), "\r\n") ||
        !package->append("comment=", m_Comment.getCString(), "\r\n") ||
        !package->append("devicename=", m_DeviceName.getCString(), "\r\n") ||
        !package->appendData(keyData.getData(), keyData.getSize())) {
        m_Error.setOutOfMemory("ASYM");
        return CSVarchar();
    }

    CSOwned<CSVarbin> sealed(
        sealWithPassPhrase(std::move(isRunnable), passPhrase, package->getData(), package->getSize(), "ASYM"), false);
    if (sealed->isNull())
        return CSVarchar();
    CSOwned<CSVarchar> body(b64Encode(sealed.get(), c_LineLength), false);
    if (body->isNull())
        return CSVarchar();

    const char* kind = isPublic ? c_Public : c_Private;
    const char* version = m_Version.getCString();
    const bool first = version && std::strcmp(version, c_FirstKeyVersion) == 0;
    CSOwned<CSVarchar> block(CSVarchar(), false);
    if (!block->append(c_MarkerOpen, kind, c_MarkerClose, "\r\n") ||
        !block->append(first ? "Version: 1.0\r\n\r\n" : "Version: 2.0\r\n\r\n") ||
        !block->append(body->getCString(), "\r\n") || !block->append(c_MarkerEndOpen, kind, c_MarkerClose)) {
        m_Error.setOutOfMemory("ASYM");
        return CSVarchar();
    }
    return block.release();
}

CSVarchar CSAsymKey::unpackKey(std::function<bool()> isRunnable, const char* passPhrase, const char* keyBlock)
{
    if (!keyBlock || !*keyBlock) {
        m_Error.setError(E_KeyInformation, "Unable to unpack key, input is empty");
        return CSVarchar();
    }
    CSOwned<CSVarchar> body(bodyOf(keyBlock), false);
    if (body->isNull()) {
        m_Error.setOutOfMemory("ASYM");
        return CSVarchar();
    }
    m_Error.setError(0, "");
    CSOwned<CSVarbin> sealed(b64Decode(body.get()), false);
    if (sealed->isNull() && m_Error.getCode() != 0)
        return CSVarchar();

    CSOwned<CSVarchar> package(openWithPassPhrase(std::move(isRunnable), passPhrase, sealed.get(), "ASYM"));
    if (package->isNull())
        return CSVarchar();

    struct Line
    {
        const char* name;
        CSVarchar* field;
    };
    const Line lines[] = {{"version", &m_Version},
                          {"key-code", &m_KeyCode},
                          {"name", &m_Name},
                          {"comment", &m_Comment},
                          {"devicename", &m_DeviceName}};
    for (const Line& line : lines) {
        CSOwned<CSVarchar> value(getValue(package.get(), line.name, true), false);
        if (value->isNull() || !setText(*line.field, value->getCString()))
            return CSVarchar();
    }
    return package.release();
}

bool CSAsymKey::importKey(std::function<bool()> isRunnable, const QByteArray& packagePassPhrase,
                          const QByteArray& keyBlock, bool publicOnly, const QByteArray& keyPassPhrase)
{
    CSOwned<CSVarchar> package(unpackKey(isRunnable, packagePassPhrase.constData(), keyBlock.constData()));
    if (package->isNull())
        return false;
    const char* version = m_Version.getCString();
    if (version && std::strstr(version, "PEM")) {
        m_KeyType = KT_RSA;
        return pemImportKey(package.get(), keyPassPhrase.constData());
    }
    m_KeyType = KT_DUDE;
    if (!dudeImportKey(package.get(), publicOnly))
        return false;
    return publicOnly || dudeSetPassPhrase(std::move(isRunnable), keyPassPhrase.constData());
}

QByteArray CSAsymKey::exportPublicKey(std::function<bool()> isRunnable, const QByteArray& packagePassPhrase)
{
    if (!checkPrepared())
        return QByteArray();
    CSOwned<CSVarchar> keyData(m_KeyType == KT_RSA ? pemExportPublicKey() : dudeExportKey(isRunnable, nullptr),
                               false);
    CSVarchar block = packageKey(std::move(isRunnable), packagePassPhrase.constData(), keyData.get(), true);
    return takeBytes(block, false);
}

QByteArray CSAsymKey::exportPrivateKey(std::function<bool()> isRunnable, const QByteArray& packagePassPhrase,
                                       const QByteArray& keyPassPhrase)
{
    if (!checkPrepared())
        return QByteArray();
    CSOwned<CSVarchar> keyData(m_KeyType == KT_RSA ? pemExportPrivateKey(keyPassPhrase.constData())
                                                   : dudeExportKey(isRunnable, keyPassPhrase.constData()));
    CSVarchar block = packageKey(std::move(isRunnable), packagePassPhrase.constData(), keyData.get(), false);
    return takeBytes(block, false);
}

CSVarchar CSAsymKey::packMessage(CSVarchar payload)
{
    CSOwned<CSVarchar> text(CSVarchar(), false);
    if (!text->append("version=", m_Version.getCString(), "\r\n") ||
        !text->append("key-code=", m_KeyCode.getCString(), "\r\n") ||
        !text->appendData(payload.getData(), payload.getSize())) {
        m_Error.setOutOfMemory("ASYM");
        return CSVarchar();
    }
    CSOwned<CSVarchar> body(b64Encode(text.get(), c_LineLength), false);
    if (body->isNull())
        return CSVarchar();
    CSOwned<CSVarchar> message(CSVarchar(), false);
    if (!message->append(c_MessageBegin, "\r\nVersion: 1.0\r\n") ||
        !message->append("Key-Code: ", m_KeyCode.getCString(), "\r\n\r\n") ||
        !message->append(body->getCString(), "\r\n") || !message->append(c_MessageEnd, "\r\n")) {
        m_Error.setOutOfMemory("ASYM");
        return CSVarchar();
    }
    return message.release();
}

CSVarchar CSAsymKey::unpackMessage(const char* message)
{
    CSOwned<CSVarchar> body(bodyOf(message ? message : ""), false);
    if (body->isNull()) {
        m_Error.setOutOfMemory("ASYM");
        return CSVarchar();
    }
    m_Error.setError(0, "");
    CSVarbin text = b64Decode(body.get());
    if (text.isNull() && m_Error.getCode() == 0)
        m_Error.setError(E_KeyInformation, "Unable to unpack message, input is empty");
    return CSVarchar(text);
}

QByteArray CSAsymKey::encrypt(std::function<bool()> isRunnable, const QByteArray& data)
{
    if (!checkPrepared())
        return QByteArray();
    const auto* bytes = reinterpret_cast<const unsigned char*>(data.constData());
    CSOwned<CSVarchar> payload(m_KeyType == KT_RSA ? pemEncrypt(bytes, data.size())
                                                   : dudeEncrypt(std::move(isRunnable), bytes, data.size()),
                               false);
    if (!data.isEmpty() && payload->isNull())
        return QByteArray();
    CSVarchar message = packMessage(payload.get());
    return takeBytes(message, false);
}

QByteArray CSAsymKey::decrypt(std::function<bool()> isRunnable, const QByteArray& message)
{
    if (!checkPrepared())
        return QByteArray();
    CSOwned<CSVarchar> text(unpackMessage(message.constData()), false);
    if (text->isNull())
        return QByteArray();
    CSVarchar plain = m_KeyType == KT_RSA ? CSVarchar(pemDecrypt(text.get()))
                                          : dudeDecrypt(std::move(isRunnable), text.get());
    return takeBytes(plain, true);
}
