// Placeholder of this child window until it is built: its name, title and
// size.
import QtQuick
import "../components"

ChildWindow {
    objectName: "softwareUpdateWindow"
    title: "Software Update Manager"
    width: 500
    height: 300
}
