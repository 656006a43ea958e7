// Window actions shared by the title bars.
.pragma library

// Maximised windows return to normal, any other becomes maximised.
function toggleMaximized(window) {
    if (window.visibility === 4 /* Window.Maximized */)
        window.showNormal()
    else
        window.showMaximized()
}
