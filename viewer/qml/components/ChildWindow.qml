// A child window of the main window: frameless, with maximise and minimise
// hints, centred on the main window when built, a 30 px title bar that drags
// the window, and its body in secondary.
import QtQuick
import QtQuick.Window

Window {
    id: child

    // The root window of the user interface; the child windows are built in
    // its context, where its id is `window`.
    property var mainWindow: typeof window !== "undefined" ? window : null
    property bool centred: true
    property alias titleBar: bar

    flags: Qt.Window | Qt.FramelessWindowHint | Qt.WindowMaximizeButtonHint | Qt.WindowMinimizeButtonHint
    color: Colors.secondary

    function centreOn(other) {
        if (!other)
            return
        child.x = other.x + other.width / 2 - child.width / 2
        child.y = other.y + other.height / 2 - child.height / 2
    }

    Component.onCompleted: if (child.centred) child.centreOn(child.mainWindow)

    ChildWindowTitleBar {
        id: bar
        objectName: "childTitleBar"
        window: child
        title: child.title
        width: child.width
        height: 30
        doubleClickResize: false
        dragWindow: true
    }
}
