// The log messages a Space has taken in (tbl_appliedmessage): the IDs of
// each, by log, with the position it was read at. Anyone who can write a
// Space's log can copy an old message into a later slot; the copy is known by
// an ID at another position: the one in its header or, as a header is the
// copier's to change, one made of its content (see CMessageCrypter). The
// same message read again at its own position (a log read anew from an
// earlier point) is no copy.
#pragma once

#include "transfer/CTransferTypes.h"

#include <QByteArray>
#include <QString>

namespace CDBAppliedMessages {

// Whether the Space took in the message before, and at which position. False
// when the table could not be read.
bool find(unsigned int spaceID, CTransferTypes::Type type, const QByteArray& globalID, bool& found,
          QString& position);
// Records the message as taken in at the position; one taken in before keeps
// its first position.
bool insert(unsigned int spaceID, CTransferTypes::Type type, const QByteArray& globalID, const QString& position);

} // namespace CDBAppliedMessages
