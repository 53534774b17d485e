import QtQuick 2.15

// The place of the service's pages on the web page. It offers what the dialog
// binds: the address, the load signals, the cache and the page's fields. The
// embedded web view takes this place with the same names.
Item {
    id: root
    property url url: "about:blank"
    // The values of the shown page's named fields.
    property var fields: ({})

    signal loadFinished(bool success)

    function clearCache() { return true }
    // The page the fields belong to.
    function elementsUrl() { return url }
    function getElementValue(name) { return fields[name] !== undefined ? String(fields[name]) : "" }
}
