// Placeholder of this child window until it is built: its name, title and
// size.
import QtQuick
import "../components"

ChildWindow {
    objectName: "exportWindow"
    title: "Export Profile"
    width: 375
    height: 150
}
