// How a child window makes way for a file or folder dialog it opens.
.pragma library

// While the dialog is open the child window lowers itself and the main
// window is active; 100 ms after it closes the child window activates itself
// again (unless it has gone meanwhile).
function dialogShown(child, main, shown) {
    if (shown) {
        child.lower()
        main.requestActivate()
        return
    }
    main.delay(100, function () {
        if (child && child.visible) {
            child.raise()
            child.requestActivate()
        }
    })
}
