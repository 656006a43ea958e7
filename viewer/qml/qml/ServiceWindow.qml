// Placeholder of this child window until it is built: its name, title and
// size.
import QtQuick
import "../components"

ChildWindow {
    objectName: "serviceWindow"
    title: "RescueTool"
    width: 600
    height: 600
}
