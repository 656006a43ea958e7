// Placeholder of this child window until it is built: its name, title and
// size.
import QtQuick
import "../components"

ChildWindow {
    objectName: "optionsWindow"
    title: "Options"
    width: 400
    height: 300
}
