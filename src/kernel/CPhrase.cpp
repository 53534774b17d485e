#include "kernel/CPhrase.h"

#include "kernel/CKernelPhrase.h"

#include <QGlobalStatic>

// The translator behind CPhrase::toString: one for the process, without parent.
Q_GLOBAL_STATIC(CKernelPhrase, kernelPhrase)

CPhrase::CPhrase(int phraseID, const QString& argument, qint32 count, bool noDot)
    : m_PhraseID(static_cast<KLPhraseID>(phraseID))
    , m_Argument(argument)
    , m_Count(count)
    , m_NoDot(noDot)
{
}

void CPhrase::clear()
{
    m_PhraseID = KLPhrase_Empty;
    m_Argument = QString();
    m_Count = 0;
    m_NoDot = false;
}

QString CPhrase::toString() const
{
    // At process exit the translator may already be gone; the untranslated
    // catalogue text is still better than nothing.
    if (kernelPhrase.isDestroyed())
        return CKernelPhrase(nullptr).translate(*this);
    return kernelPhrase()->translate(*this);
}

KLPhrase CPhrase::toPhrase(QByteArray& buffer) const
{
    buffer = m_Argument.toUtf8();
    KLPhrase phrase;
    phrase.phraseID = m_PhraseID;
    phrase.argument = m_Argument.isNull() ? nullptr : buffer.constData();
    phrase.count = m_Count;
    phrase.noDot = m_NoDot;
    return phrase;
}
