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
    // The height of the window's own content; a window that sets this
    // instead of its height can grow below it while a drop-down list needs
    // the room (`makeRoom`).
    property real bodyHeight: 0
    // The height added for an open drop-down list.
    property real listRoom: 0
    // The content height the window was last centred for.
    property real centredBodyHeight: 0
    // The width a window of pages of other sizes last asked for (0: the
    // width as it stands); see `resizeBody`.
    property int wantedWidth: 0
    // The size last asked for. A window manager answers each request in
    // turn, so a report of an older size may come after a newer request: it
    // is not the window's size, and a move must not ask for it again.
    readonly property int wantedW: child.wantedWidth > 0 ? child.wantedWidth : child.width
    readonly property int wantedH: child.bodyHeight > 0 ? Math.trunc(child.bodyHeight + child.listRoom) : child.height

    // It belongs to the main window (a dialog-type window transient for it):
    // the window manager keeps it above that window. On X only this type
    // carries the transient parent to the window manager.
    flags: Qt.Dialog | Qt.FramelessWindowHint | Qt.WindowMaximizeButtonHint | Qt.WindowMinimizeButtonHint
    color: Colors.secondary
    transientParent: child.mainWindow
    height: child.bodyHeight + child.listRoom

    function centreOn(other) {
        if (!other)
            return
        child.centreTarget = other
        child.place(other.x + other.width / 2 - child.wantedW / 2, other.y + other.height / 2 - child.wantedH / 2)
    }

    // Moves the window with the size last asked for, in one request (a
    // place between pixels is cut to the pixel, as a window's x and y take
    // it).
    function place(x, y) {
        x = Math.trunc(x)
        y = Math.trunc(y)
        if (x !== child.x || y !== child.y || child.width !== child.wantedW || child.height !== child.wantedH)
            child.setGeometry(x, y, child.wantedW, child.wantedH)
    }

    // Gives the window a page's size: its width and its content height.
    function resizeBody(width, height) {
        child.wantedWidth = width
        child.bodyHeight = height
        child.width = width
    }

    // Whether the size the windowing system reported is the one last asked
    // for (else a newer report is on its way).
    function sizeIsCurrent() {
        return child.width === child.wantedW && child.height === child.wantedH
    }

    function recentre() {
        if (child.centreTarget && !child.movedByUser)
            child.centreOn(child.centreTarget)
        child.keepOnScreen()
    }

    // Moves the window in so that it lies whole on its screen (at the
    // screen's top-left corner when it is larger than the screen).
    function keepOnScreen() {
        const screen = child.screen
        if (!screen || screen.width <= 0 || screen.height <= 0 || child.visibility === Window.Maximized
                || child.visibility === Window.FullScreen)
            return
        const x = Math.max(screen.virtualX, Math.min(child.x, screen.virtualX + screen.width - child.wantedW))
        const y = Math.max(screen.virtualY, Math.min(child.y, screen.virtualY + screen.height - child.wantedH))
        if (x !== child.x || y !== child.y)
            child.place(x, y)
    }

    // A drop-down list of this window needs `extra` px more below the
    // window's bottom: the window grows downwards (its place stays, unless
    // that would leave the screen) until `releaseRoom`.
    function makeRoom(extra) {
        child.listRoom = Math.max(0, extra)
    }

    function releaseRoom() {
        child.listRoom = 0
    }

    Component.onCompleted: {
        if (child.centred)
            child.centreOn(child.mainWindow)
        child.keepOnScreen()
    }

    // A window that grows or shrinks (a page of other size) is centred
    // again until the user has moved it, and stays on its screen.
    // Room made for a list only keeps the window on its screen. (A shown
    // window takes a new size when the windowing system reports it, so the
    // height is looked at then; a report of an older size than the last
    // asked for is passed over.)
    onWidthChanged: if (child.sizeIsCurrent())
        child.recentre()
    onHeightChanged: {
        if (!child.sizeIsCurrent())
            return
        const body = child.height - child.listRoom
        if (body !== child.centredBodyHeight) {
            child.centredBodyHeight = body
            child.recentre()
        } else {
            child.keepOnScreen()
        }
    }
    onScreenChanged: child.keepOnScreen()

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
