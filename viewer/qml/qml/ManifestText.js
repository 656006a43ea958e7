// Texts from the download server's manifests as the windows show them. The
// server writes them: a text longer than maxShown characters is cut there and
// ends with an ellipsis, so one entry cannot make a window lay out megabytes.
.pragma library

const maxShown = 4000

function bounded(text) {
    const shown = String(text)
    return shown.length > maxShown ? shown.slice(0, maxShown) + "\u2026" : shown
}
