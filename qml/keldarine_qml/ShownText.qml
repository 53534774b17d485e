pragma Singleton
import QtQuick 2.15

// What another member, a server or the disk names, as the window draws it.
// The marks that steer the direction of text (embeddings, overrides,
// isolates and the plain direction marks) would draw a name in another
// order than it was typed: "invoice\u202Efdp.exe" would read as
// "invoiceexe.pdf". Each of them is shown as its code instead, so the
// characters stand in the order they were typed and nothing of a name turns
// the text beside it. Only the drawing changes: the models, the database and
// the API keep the name as given.
QtObject {
    function of(text) {
        if (text === undefined || text === null)
            return ""
        return String(text).replace(/[\u061C\u200E\u200F\u202A-\u202E\u2066-\u2069]/g, function(mark) {
            return "[U+" + ("000" + mark.charCodeAt(0).toString(16).toUpperCase()).slice(-4) + "]"
        })
    }
}
