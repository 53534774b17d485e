#include "kernel/CKernelPhrase.h"

#include "kernel/CKernelPhraseTable.h"

#include "core/CNotificationManager.h"

#include <QCoreApplication>

CKernelPhrase::CKernelPhrase(QObject* parent)
    : QObject(parent)
{
}

QString CKernelPhrase::translate(KLPhraseID phraseID, const QString& argument, int count) const
{
    if (phraseID == KLPhrase_Empty)
        return QLatin1String("");

    const KernelPhraseTable::SEntry* entry = KernelPhraseTable::entry(phraseID);
    if (!entry || !entry->context)
        return QString();

    const char* disambiguation = entry->text.comment && *entry->text.comment ? entry->text.comment : nullptr;
    const int n = (entry->flags & KernelPhraseTable::Plural) ? count : -1;
    // Phrases of our own context go through tr() so that they are found
    // under this class; the others carry their context in the table.
    const QString text = qstrcmp(entry->context, staticMetaObject.className()) == 0
        ? tr(entry->text.source, disambiguation, n)
        : QCoreApplication::translate(entry->context, entry->text.source, disambiguation, n);

    if (entry->flags & KernelPhraseTable::RichText) {
        // The text is shown as rich text; an argument such as a user's e-mail
        // address must not be able to add markup of its own.
        return text.arg(argument.toHtmlEscaped());
    }
    if (entry->flags & KernelPhraseTable::Argument)
        return text.arg(argument);
    // The daily e-mail report's window; the phrase's own argument plays no
    // part in it.
    if (entry->flags & KernelPhraseTable::EmailTimes)
        return text.arg(CNotificationManager::getMinEmailSendTimeString(),
                        CNotificationManager::getMaxEmailSendTimeString());
    return text;
}

QString CKernelPhrase::translate(const CPhrase& phrase) const
{
    return withFullStopRule(phrase.m_PhraseID, translate(phrase.m_PhraseID, phrase.m_Argument, phrase.m_Count),
                            phrase.m_NoDot);
}

QString CKernelPhrase::translate(const KLPhrase& phrase) const
{
    const QString argument = phrase.argument ? QString::fromUtf8(phrase.argument) : QString();
    return withFullStopRule(phrase.phraseID, translate(phrase.phraseID, argument, phrase.count), phrase.noDot);
}

QString CKernelPhrase::withFullStopRule(KLPhraseID phraseID, QString text, bool noDot) const
{
    const QChar dot = QLatin1Char('.');
    if (noDot) {
        if (text.endsWith(dot))
            text.chop(1);
    } else if (phraseID != KLPhrase_Empty && !text.endsWith(dot)) {
        text.append(dot);
    }
    return text;
}
