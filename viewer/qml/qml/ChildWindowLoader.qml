// The loader of one child window. Its component is the window with visible
// true; the window's closing makes the loader inactive, which destroys it,
// so every opening builds a fresh window.
import QtQuick

Loader {
    id: loader

    active: false

    // Opens the window; one that is already open is replaced by a fresh one,
    // which is brought to the front.
    function open() {
        if (!loader.active) {
            loader.active = true
            return
        }
        loader.active = false
        loader.active = true
        loader.item.show()
        loader.item.raise()
        loader.item.requestActivate()
    }

    // Asks an open window to come to the front, then makes the loader active
    // (the keyboard shortcuts open their windows so).
    function activate() {
        if (loader.item)
            loader.item.requestActivate()
        loader.active = true
    }

    onLoaded: loader.item.closing.connect(function () {
        Qt.callLater(function () { loader.active = false })
    })
}
