// The phrase catalogue behind CKernelPhrase: one entry per phrase ID with the
// translation context, the English source text, its disambiguation and how
// its placeholders are filled.
#pragma once

namespace KernelPhraseTable {

enum Flag {
    NoFlags = 0x00,
    Plural = 0x01,     // the phrase's count selects the plural form
    Argument = 0x02,   // "%1" is replaced by the phrase's argument
    RichText = 0x04,   // the text is shown as rich text: the argument is HTML-escaped
    EmailTimes = 0x08, // "%1" and "%2" are the daily e-mail report's time window
};

// Layout of QT_TRANSLATE_NOOP3: the source text and its disambiguation.
struct SText {
    const char* source;
    const char* comment;
};

struct SEntry {
    const char* context; // null for IDs the catalogue leaves free
    SText text;
    int flags;
};

constexpr int LastPhraseID = 260;

// The entry of a phrase ID, or null when the ID is outside 0..LastPhraseID.
const SEntry* entry(int phraseID);

} // namespace KernelPhraseTable
