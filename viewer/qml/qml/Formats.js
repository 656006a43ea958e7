// The settings panel's rules for the camera's format map and the stored
// profile list.
.pragma library

// Width and height of a resolution text "W x H"; [0, 0] unless both parts
// are there.
function splitResolution(text) {
    const parts = String(text).split(" x ")
    if (parts.length < 2 || parts[0] === "" || parts[1] === "")
        return [0, 0]
    return [parseInt(parts[0], 10) || 0, parseInt(parts[1], 10) || 0]
}

// The resolution texts of one format of the map, widest first and, among
// equal widths, tallest first.
function sortedResolutions(formatMap, format) {
    const resolutions = formatMap && formatMap[format] ? Object.keys(formatMap[format]) : []
    return resolutions.sort(function (a, b) {
        const sizeA = splitResolution(a)
        const sizeB = splitResolution(b)
        return sizeB[0] - sizeA[0] || sizeB[1] - sizeA[1]
    })
}

// The modes of one format and resolution as two parallel lists.
function frameRates(formatMap, format, resolution) {
    const modes = formatMap && formatMap[format] && formatMap[format][resolution]
        ? formatMap[format][resolution] : []
    return {
        "formatIdx": modes.map(function (mode) { return String(mode.formatIdx) }),
        "framerate": modes.map(function (mode) { return String(mode.framerate) })
    }
}

// The name proposed for a profile added to a list of `count` profiles. Names
// may repeat: the number counts the list, it does not look for a free name.
function newProfileName(count) {
    return "Profile_" + (count + 1)
}

// The row selected after deleting row `row` of `count` rows: the one before
// when the last row went (-1 after the only one), else the same row.
function rowAfterDelete(row, count) {
    return row === count - 1 ? row - 1 : row
}
