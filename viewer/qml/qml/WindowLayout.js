// Layout rules of the main window.
.pragma library

// Width given to the video area: the whole window when it is maximised in
// preview mode, else what the left panel leaves.
function viewerWidth(windowWidth, panelWidth, maximized, previewMode) {
    return maximized && previewMode ? windowWidth : windowWidth - panelWidth
}

// Under 800 px the video area and the logos take their small variants.
function isSmall(viewerWidth) {
    return viewerWidth < 800
}

// Which of the eight tiles show for a split of 1, 2, 4 or 8; any other split
// leaves `current` as it is.
function visibleTiles(split, current) {
    if (split !== 1 && split !== 2 && split !== 4 && split !== 8)
        return current
    const tiles = []
    for (let i = 0; i < 8; ++i)
        tiles.push(i < split)
    return tiles
}

// The manifest text (a string, or the bytes of a QByteArray) parsed as JSON;
// text that does not parse leaves `current` in place.
function parseManifest(bytes, current) {
    try {
        return JSON.parse(typeof bytes === "string" ? bytes : bytes.toString())
    } catch (notJson) {
        return current
    }
}
