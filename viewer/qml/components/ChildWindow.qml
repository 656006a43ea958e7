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
    // The window this one is centred on, and whether the user has dragged it
    // since: until then it follows that window's moves and size changes (the
    // main window is maximised by the window manager only after the first
    // windows may have opened).
    property var centreTarget: null
    property bool movedByUser: false
    // Hidden while a file dialog it opened is open (see ChildDialogs.js).
    property bool awaitingDialog: false

    // It belongs to the main window (a dialog-type window transient for it):
    // the window manager keeps it above that window. On X only this type
    // carries the transient parent to the window manager.
    flags: Qt.Dialog | Qt.FramelessWindowHint | Qt.WindowMaximizeButtonHint | Qt.WindowMinimizeButtonHint
    color: Colors.secondary
    transientParent: child.mainWindow

    function centreOn(other) {
        if (!other)
            return
        child.centreTarget = other
        child.x = other.x + other.width / 2 - child.width / 2
        child.y = other.y + other.height / 2 - child.height / 2
    }

    function recentre() {
        if (child.centreTarget && !child.movedByUser)
            child.centreOn(child.centreTarget)
    }

    Component.onCompleted: if (child.centred) child.centreOn(child.mainWindow)

    // A window that opens comes to the front.
    onVisibleChanged: if (child.visible) {
        child.raise()
        child.requestActivate()
    }

    Connections {
        target: child.centreTarget
        ignoreUnknownSignals: true
        function onXChanged() { child.recentre() }
        function onYChanged() { child.recentre() }
        function onWidthChanged() { child.recentre() }
        function onHeightChanged() { child.recentre() }
    }

    ChildWindowTitleBar {
        id: bar
        objectName: "childTitleBar"
        window: child
        title: child.title
        width: child.width
        height: 30
        doubleClickResize: false
        dragWindow: true
        onMoveStarted: child.movedByUser = true
    }
}
