// Placeholder of this child window until it is built: its name, title and
// size.
import QtQuick
import "../components"

ChildWindow {
    objectName: "aboutWindow"
    title: "OptavoViewer"
    width: 400
    height: 230
}
