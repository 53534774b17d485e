// A message for the user, held as a phrase ID of the catalogue with an
// optional argument and count, and turned into text only when shown.
#pragma once

#include <QByteArray>
#include <QMetaType>
#include <QString>

// The phrase ID: the number of a catalogue entry (0 to 260); 0 is empty.
enum KLPhraseID : qint32 {
    KLPhrase_Empty = 0,
    KLPhrase_Last = 260,
};

// The phrase as handed to the login dialog's controls: the argument points to
// UTF-8 bytes owned by someone else (null allowed).
struct KLPhrase {
    KLPhraseID phraseID = KLPhrase_Empty;
    const char* argument = nullptr;
    qint32 count = 0;
    bool noDot = false;
};

class CPhrase
{
public:
    CPhrase() = default;
    // Takes an int so that callers may name a phrase by its catalogue number.
    explicit CPhrase(int phraseID, const QString& argument = QString(), qint32 count = 0, bool noDot = false);

    void clear();

    // The phrase's text in the user's language, with the full-stop rule.
    QString toString() const;

    // Stores the argument's UTF-8 bytes in buffer and returns a KLPhrase whose
    // argument points into it: valid while buffer lives unchanged.
    KLPhrase toPhrase(QByteArray& buffer) const;

    bool isEmpty() const { return m_PhraseID == KLPhrase_Empty; }

    KLPhraseID m_PhraseID = KLPhrase_Empty;
    QString m_Argument;
    qint32 m_Count = 0;
    bool m_NoDot = false;
};

Q_DECLARE_METATYPE(CPhrase)
