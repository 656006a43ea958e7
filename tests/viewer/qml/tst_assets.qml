// Every picture of the bundle loads (the SVG plugin is there) and draws
// something: drawn over magenta, a colour no picture uses, some pixels
// change.
import QtQuick
import QtTest

Item {
    id: root
    width: 400
    height: 400

    Rectangle {
        id: backdrop
        width: picture.width
        height: picture.height
        color: "#FF00FF"

        Image {
            id: picture
            cache: false
        }
    }

    WaitingTestCase {
        name: "Assets"
        when: windowShown

        function test_everyAssetLoadsAndIsNotBlank_data() {
            return assetNames.map(name => ({ tag: name, name: name }))
        }
        function test_everyAssetLoadsAndIsNotBlank(data) {
            picture.source = ""
            picture.source = "qrc:/assets/" + data.name
            tryCompare(picture, "status", Image.Ready)
            verify(picture.implicitWidth > 0 && picture.implicitHeight > 0)
            picture.width = Math.min(picture.implicitWidth, root.width)
            picture.height = Math.min(picture.implicitHeight, root.height)
            waitForRendering(backdrop)
            const image = grabImage(backdrop)
            let drawn = 0
            for (let y = 0; y < image.height; ++y) {
                for (let x = 0; x < image.width; ++x) {
                    if (!Qt.colorEqual(image.pixel(x, y), "#FF00FF"))
                        ++drawn
                }
            }
            verify(drawn > 0, data.name + " is blank")
        }
    }
}
