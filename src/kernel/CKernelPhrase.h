// Turns phrases of the catalogue into text in the user's language. Its class
// name is the translation context of most phrases.
#pragma once

#include "kernel/CPhrase.h"

#include <QObject>

class CKernelPhrase : public QObject
{
    Q_OBJECT

public:
    explicit CKernelPhrase(QObject* parent = nullptr);

    // The catalogue text of a phrase ID with its placeholders filled: an empty
    // text for ID 0, a null text for an ID the catalogue does not know.
    QString translate(KLPhraseID phraseID, const QString& argument, int count) const;
    // The same for a phrase named by its catalogue number.
    QString translate(int phraseID, const QString& argument, int count) const
    {
        return translate(static_cast<KLPhraseID>(phraseID), argument, count);
    }

    // The same with the full-stop rule: a final "." is dropped when noDot is
    // set and added where missing otherwise (except for the empty phrase).
    QString translate(const CPhrase& phrase) const;
    QString translate(const KLPhrase& phrase) const;

private:
    QString withFullStopRule(KLPhraseID phraseID, QString text, bool noDot) const;
};
