.pragma library

// Return or Enter on the focused button does what Space does: Qt's buttons
// take only Space, and a person who moves with Tab expects both. Fields and
// lists handle Return themselves and are left alone. True when the key was
// used.
function activate(item) {
    if (!item || !item.enabled || !item.visible || item.checkable === undefined || item.clicked === undefined)
        return false
    if (item.checkable && !(item.autoExclusive && item.checked)) {
        item.toggle()
        item.toggled()
    }
    item.clicked()
    return true
}
