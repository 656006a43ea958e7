// The header reader (Ctrl+H): the focused camera's module header, its first
// line as the header version and every further line in a text area.
import QtQuick
import "../components"

ChildWindow {
    id: reader

    property var header: window.header

    objectName: "headerReaderWindow"
    title: "HeaderReader"
    width: 410
    bodyHeight: 380
    centred: false

    function showHeader() {
        const lines = reader.header ? Array.from(reader.header) : []
        headerVersion.text = lines.length > 0 ? "Header Version: " + lines[0] : ""
        headerLines.text = lines.slice(1).map(line => line + "\n").join("")
    }

    onHeaderChanged: reader.showHeader()
    Component.onCompleted: reader.showHeader()

    Text {
        id: headerVersion
        objectName: "headerVersion"
        x: 10
        y: 40
        textFormat: Text.PlainText
        font.family: "Arial"
        font.pixelSize: 13
        color: Colors.primary
    }

    ScrollView_KL {
        objectName: "headerScroll"
        x: 10
        y: 60
        width: 390
        height: 310

        TextArea_KL {
            id: headerLines
            objectName: "headerLines"
            font.pixelSize: 12
            wrapMode: TextEdit.NoWrap
        }
    }
}
