#include "transfer/CKL2Protocol.h"

CKL2Protocol::CKL2LogPos::CKL2LogPos(const QString& text)
{
    const int colon = text.indexOf(QLatin1Char(':'));
    const QString position = colon < 0 ? text : text.left(colon);
    if (colon >= 0) {
        m_HasExtra = true;
        m_Extra = text.mid(colon + 1).trimmed().toLongLong();
    }
    const int underscore = position.indexOf(QLatin1Char('_'));
    const qint64 page = (underscore < 0 ? position : position.left(underscore)).trimmed().toLongLong();
    const qint64 offset = underscore < 0 ? 0 : position.mid(underscore + 1).trimmed().toLongLong();
    setPosition(page, offset);
}

QString CKL2Protocol::CKL2LogPos::toString() const
{
    QString text = QStringLiteral("%1_%2").arg(getLogPage()).arg(getLogOffset());
    if (m_HasExtra)
        text += QStringLiteral(":%1").arg(m_Extra);
    return text;
}
