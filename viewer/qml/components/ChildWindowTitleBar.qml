// Title bar of the child windows: the title and a close button. Releasing the
// close button emits `closed` and closes the window.
import QtQuick
import "WindowActions.js" as WindowActions

Rectangle {
    id: bar

    signal closed()
    // The user started dragging the window.
    signal moveStarted()

    required property var window
    property string title: ""
    property bool doubleClickResize: Qt.platform.os === "linux"
    property bool dragWindow: Qt.platform.os === "linux"
    property alias closeItem: closeButton

    implicitHeight: 30
    color: Colors.primary
    border.width: 1
    border.color: Colors.secondary

    TapHandler {
        onDoubleTapped: if (bar.doubleClickResize) WindowActions.toggleMaximized(bar.window)
    }

    DragHandler {
        target: null
        onActiveChanged: if (active && bar.dragWindow) {
            bar.moveStarted()
            bar.window.startSystemMove()
        }
    }

    Text {
        x: 10
        anchors.verticalCenter: parent.verticalCenter
        text: bar.title
        textFormat: Text.PlainText
        font.family: "Arial"
        font.pixelSize: 14
        font.bold: true
        color: Colors.secondary
    }

    ImageButton {
        id: closeButton
        objectName: "closeButton"
        anchors.right: parent.right
        height: bar.height
        width: height
        sourceSize: Qt.size(width, height)
        normalSource: "../assets/close_childwindow_normal.svg"
        hoverSource: "../assets/close_childwindow_mouseover.svg"
        pressSource: "../assets/close_childwindow_mouseover.svg"
        onReleased: {
            bar.closed()
            bar.window.close()
        }
    }
}
