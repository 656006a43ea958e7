// Placeholder of this child window until it is built: its name, title and
// size.
import QtQuick
import "../components"

ChildWindow {
    objectName: "headerReaderWindow"
    title: "HeaderReader"
    width: 410
    height: 380
    centred: false
}
