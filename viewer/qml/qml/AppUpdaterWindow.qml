// Placeholder of this child window until it is built: its name, title and
// size.
import QtQuick
import "../components"

ChildWindow {
    objectName: "appUpdaterWindow"
    title: "App Updater"
    width: 500
    height: 400
}
