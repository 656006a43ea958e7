// Placeholder of this child window until it is built: its name, title and
// size.
import QtQuick
import "../components"

ChildWindow {
    objectName: "reportWindow"
    title: "Report issue"
    width: 360
    height: 250
}
