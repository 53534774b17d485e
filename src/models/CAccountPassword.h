// The account password that guards deleting for good on the server in
// Spaces under data retention. Every list that deletes so asks through
// here, so that the typed text is compared one way only: hashed, in
// constant time, wiped afterwards and never logged.
#pragma once

#include "models/CAbstractListModel.h"

#include <QObject>
#include <QString>

#include <functional>

// True when the password hashes to the stored account hash (any letter
// case). The typed text is wiped whatever the answer.
bool accountPasswordMatches(QString& typed);

// Shows the password prompt with the title for the row. A wrong password
// invokes retrySlot (a slot taking the CModelData) on the receiver, queued,
// so the prompt comes back after the alerts already waiting; Cancel ends
// it; the right one runs onConfirmed with the row, while the receiver
// lives. An empty row is reported and asks nothing.
void askAccountPassword(QObject* receiver, const QString& title, const QString& text, const CModelData& item,
                        const char* retrySlot, const std::function<void(const CModelData&)>& onConfirmed);
