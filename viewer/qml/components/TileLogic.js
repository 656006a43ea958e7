// Rules shared by the video tiles and their pop-out windows: the product-id
// messages, the frame-rate colour, the picture's place in its output, the
// pop-out's size and the marks of the composition grid.
.pragma library

// The two lines shown instead of a picture for a product id that names no
// usable camera; an empty list for a normal id.
function productIdLines(productId) {
    if (productId === "ffff" || productId === "FFFF")
        return ["Your Optavolink camera requires a newer firmware.", "Download the Optavolink Utility to upgrade."]
    if (productId === "0000")
        return ["Currently no camera is connected or detected.", "Turn off your system and connect a Optavolink camera."]
    return []
}

// The information panel's colour for a stream rate `fps` of a format of
// `formatRate` frames per second; `current` stays while the format's rate is
// unknown (0).
function frameRateColour(fps, formatRate, current) {
    const rate = Number(formatRate) || 0
    if (rate === 0)
        return current
    if (fps < 0.5 * rate)
        return "#fdd000"
    if (fps < 0.75 * rate)
        return "#f08300"
    return "transparent"
}

// Width over height of a camera format; 0 while either is missing.
function ratioOf(format) {
    const width = format ? parseInt(format.width) || 0 : 0
    const height = format ? parseInt(format.height) || 0 : 0
    return width > 0 && height > 0 ? width / height : 0
}

// The largest rectangle of `ratio` inside an output of `width` x `height`,
// centred; the whole output while the ratio is unknown.
function pictureRect(width, height, ratio) {
    if (!(ratio > 0))
        return { x: 0, y: 0, width: width, height: height }
    const w = Math.min(width, height * ratio)
    const h = Math.min(width / ratio, height)
    return { x: (width - w) / 2, y: (height - h) / 2, width: w, height: h }
}

// Where a tile's output sits: beside the information column in preview mode
// with one or four tiles, under the header in preview mode otherwise, else
// filling the tile less a 3 px margin.
function outputRect(tileWidth, tileHeight, previewMode, flatMode) {
    if (previewMode && flatMode)
        return { x: tileWidth - 2 - (tileWidth - 210), y: 2, width: tileWidth - 210, height: tileHeight - 4 }
    const width = tileWidth - 6
    const height = previewMode ? tileHeight - 140 : tileHeight - 6
    return { x: (tileWidth - width) / 2, y: (tileHeight - height) / 2, width: width, height: height }
}

// Height of a pop-out `width` wide for a picture of `ratio`: the picture and
// the 30 px title bar, at most `limit`.
function popOutHeight(width, ratio, limit) {
    return Math.min(width / ratio + 30, limit)
}

// Geometry of a new pop-out: as wide as the video area is high, as high as
// its picture needs (at most the screen less 60 px), centred on the main
// window and never above the screen's top.
function popOutGeometry(areaHeight, ratio, screenHeight, main) {
    const width = areaHeight
    const height = popOutHeight(width, ratio, screenHeight - 60)
    return {
        x: (main.width - width) / 2 + main.x,
        y: Math.max(0, (main.height - height) / 2 + main.y),
        width: width,
        height: height
    }
}

// The marks of the composition grid `tool` over an image of `width` x
// `height`, as rectangles {x, y, width, height, outline} inside the image.
function gridMarks(tool, width, height) {
    const thickness = 3
    const lines = function (first, second) {
        return [
            { x: width * first, y: 0, width: thickness, height: height, outline: false },
            { x: width * second, y: 0, width: thickness, height: height, outline: false },
            { x: 0, y: height * first, width: width, height: thickness, outline: false },
            { x: 0, y: height * second, width: width, height: thickness, outline: false }
        ]
    }
    switch (tool) {
    case 1:
        return lines(1 / 3, 2 / 3)
    case 2:
        return lines(1.618 / 4.236, 2.618 / 4.236)
    case 3:
        return [
            { x: (width - thickness) / 2, y: 0, width: thickness, height: height, outline: false },
            { x: 0, y: (height - thickness) / 2, width: width, height: thickness, outline: false }
        ]
    case 4: {
        const side = Math.min(width, height)
        return [{ x: (width - side) / 2, y: (height - side) / 2, width: side, height: side, outline: true }]
    }
    default:
        return []
    }
}
