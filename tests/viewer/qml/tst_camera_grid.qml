// The composition grid drawn over a red picture: where each grid puts its
// white marks (opacity 0.6 over red blends to about (255, 153, 153)) and
// where the picture stays red.
import QtQuick
import QtTest

Item {
    id: root
    width: 400
    height: 300

    Rectangle {
        id: picture
        x: 20
        y: 10
        width: 300
        height: 240
        color: "red"

        Loader {
            id: loader
            anchors.fill: parent
            source: "qrc:/components/CameraGridTool.qml"
        }
    }

    WaitingTestCase {
        name: "CameraGrid"
        when: windowShown

        // The picture's colour at (x, y) as [r, g, b] in 0..255.
        function rgb(image, x, y) {
            const c = image.pixel(Math.round(x), Math.round(y))
            return [Math.round(c.r * 255), Math.round(c.g * 255), Math.round(c.b * 255)]
        }

        function near(actual, expected, where) {
            for (let i = 0; i < 3; ++i)
                verify(Math.abs(actual[i] - expected[i]) <= 3,
                       where + ": (" + actual + "), expected about (" + expected + ")")
        }

        function test_marks_data() {
            const w = 300, h = 240
            const gr = 1.618 / 4.236, gr2 = 2.618 / 4.236
            const side = Math.min(w, h), left = (w - side) / 2
            return [
                { tag: "none", tool: 0, white: [], red: [[w / 3 + 1, h / 2], [w / 2, h / 2], [left + 1, h / 2]] },
                { tag: "rule of thirds", tool: 1,
                  white: [[w / 3 + 1, 5], [2 * w / 3 + 1, h - 5], [5, h / 3 + 1], [w - 5, 2 * h / 3 + 1]],
                  red: [[w / 3 - 2, 5], [w / 3 + 5, 5], [w / 2, h / 2], [5, h / 3 - 2]] },
                { tag: "golden ratio", tool: 2,
                  white: [[w * gr + 1, 5], [w * gr2 + 1, h - 5], [5, h * gr + 1], [w - 5, h * gr2 + 1]],
                  red: [[w / 3 + 1, 5], [w * gr - 2, 5], [w / 2, h / 2]] },
                { tag: "crosshairs", tool: 3,
                  white: [[w / 2, 2], [w / 2, h - 2], [2, h / 2], [w - 2, h / 2]],
                  red: [[w / 2 - 4, 2], [2, h / 2 - 4], [w / 3 + 1, 5]] },
                { tag: "square", tool: 4,
                  white: [[left + 1, h / 2], [left + side - 2, h / 2], [w / 2, 1], [w / 2, h - 2]],
                  red: [[left - 2, h / 2], [left + 5, h / 2], [w / 2, h / 2], [w / 2, 5]] },
            ]
        }
        function test_marks(data) {
            const grid = loader.item
            verify(grid, "the grid did not load")
            grid.tool = data.tool
            grid.imageWidth = picture.width
            grid.imageHeight = picture.height
            waitForRendering(picture)
            const image = grabImage(picture)
            for (const point of data.white)
                near(rgb(image, point[0], point[1]), [255, 153, 153], "mark at " + point)
            for (const point of data.red)
                near(rgb(image, point[0], point[1]), [255, 0, 0], "picture at " + point)
        }

        // The marks stay inside a centred rectangle of the image's size.
        function test_marksFollowTheImageSize() {
            const grid = loader.item
            grid.tool = 3
            grid.imageWidth = 100
            grid.imageHeight = 80
            waitForRendering(picture)
            const image = grabImage(picture)
            // Where the two lines cross, each lets 0.4 of the red through.
            near(rgb(image, 150, 120), [255, 214, 214], "centre")
            near(rgb(image, 150, 120 - 40 + 2), [255, 153, 153], "top of the vertical line")
            near(rgb(image, 150, 120 - 40 - 3), [255, 0, 0], "above the image")
            near(rgb(image, 150 - 50 - 3, 120), [255, 0, 0], "left of the image")
        }
    }
}
