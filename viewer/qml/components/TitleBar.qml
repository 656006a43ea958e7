// Title bar of the main window: minimise, maximise/restore and close.
import QtQuick
import "WindowActions.js" as WindowActions

Item {
    id: bar

    required property var window
    property bool doubleClickResize: false
    property bool dragWindow: false
    // The maximise button shows its restore images while this is true.
    property alias zoomin: zoomButton.isSelected
    property alias minimizeItem: minimizeButton
    property alias zoomItem: zoomButton
    property alias closeItem: closeButton

    height: 37

    TapHandler {
        onDoubleTapped: if (bar.doubleClickResize) WindowActions.toggleMaximized(bar.window)
    }

    DragHandler {
        target: null
        onActiveChanged: if (active && bar.dragWindow) bar.window.startSystemMove()
    }

    Row {
        anchors.right: parent.right
        spacing: -1

        ImageButton {
            id: minimizeButton
            objectName: "minimizeButton"
            width: 32
            height: 32
            normalSource: "../assets/zoomout_normal.svg"
            hoverSource: "../assets/zoomout_mouseover.svg"
            pressSource: "../assets/zoomout_click.svg"
            onClicked: bar.window.showMinimized()
        }

        ImageButton {
            id: zoomButton
            objectName: "zoomButton"
            width: 32
            height: 32
            normalSource: "../assets/zoomin_normal.svg"
            hoverSource: "../assets/zoomin_mouseover.svg"
            pressSource: "../assets/zoomin_click.svg"
            selectedNormalSource: "../assets/maxwindow_normal.svg"
            selectedHoverSource: "../assets/maxwindow_mouseover.svg"
            selectedPressSource: "../assets/maxwindow_click.svg"
            onClicked: WindowActions.toggleMaximized(bar.window)
        }

        ImageButton {
            id: closeButton
            objectName: "closeButton"
            width: 32
            height: 32
            normalSource: "../assets/close_normal.svg"
            hoverSource: "../assets/close_mouseover.svg"
            pressSource: "../assets/close_click.svg"
            onClicked: bar.window.close()
        }
    }
}
