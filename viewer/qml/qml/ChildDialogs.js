// How a child window makes way for a file or folder dialog it opens.
.pragma library

// The dialog is drawn in the main window, and a window manager keeps a child
// window (transient for the main window) above it, so lowering the child
// would leave it over the dialog: while the dialog is open the child window
// hides and the main window is active; 100 ms after the dialog closes the
// child window shows again at the front and activates itself (unless it has
// gone meanwhile).
function dialogShown(child, main, shown) {
    if (shown) {
        child.awaitingDialog = true
        child.hide()
        main.requestActivate()
        return
    }
    main.delay(100, function () {
        if (child && child.awaitingDialog) {
            child.awaitingDialog = false
            child.show()
            child.raise()
            child.requestActivate()
        }
    })
}
