// Invisible handles along the edges and corners of a frameless window that
// start the platform's own resize on press. Hidden while the window is
// maximised or `disable` is true.
import QtQuick
import QtQuick.Window

Item {
    id: tool

    signal widthReleased()
    signal heightReleased()
    signal cornerReleased()

    required property var targetWindow
    property bool disable: false
    property bool isWidthHold: false
    property bool isHeightHold: false
    property bool isCornerHold: false
    readonly property bool handlesShown: !tool.disable && tool.targetWindow.visibility !== Window.Maximized

    anchors.fill: parent

    component Handle: MouseArea {
        // "width", "height" or "corner"
        required property string hold
        required property int edges

        visible: tool.handlesShown
        pressAndHoldInterval: 0
        onPressed: {
            forceActiveFocus()
            tool.setHold(hold, true)
            tool.targetWindow.startSystemResize(edges)
        }
        onReleased: {
            tool.setHold(hold, false)
            if (hold === "width")
                tool.widthReleased()
            else if (hold === "height")
                tool.heightReleased()
            else
                tool.cornerReleased()
        }
    }

    function setHold(hold, on) {
        if (hold === "width")
            isWidthHold = on
        else if (hold === "height")
            isHeightHold = on
        else
            isCornerHold = on
    }

    Handle {
        hold: "width"; edges: Qt.LeftEdge; cursorShape: Qt.SizeHorCursor
        x: 0; y: 10; width: 5; height: tool.height - 20
    }
    Handle {
        hold: "width"; edges: Qt.RightEdge; cursorShape: Qt.SizeHorCursor
        x: tool.width - 5; y: 10; width: 5; height: tool.height - 20
    }
    Handle {
        hold: "height"; edges: Qt.BottomEdge; cursorShape: Qt.SizeVerCursor
        x: 10; y: tool.height - 4; width: tool.width - 20; height: 4
    }
    Handle {
        hold: "height"; edges: Qt.TopEdge; cursorShape: Qt.SizeVerCursor
        x: 10; y: 0; width: tool.width - 20; height: 4
        enabled: Qt.platform.os !== "osx"
        visible: tool.handlesShown && enabled
    }
    Handle {
        hold: "corner"; edges: Qt.TopEdge | Qt.LeftEdge; cursorShape: Qt.SizeFDiagCursor
        x: 0; y: 0; width: 10; height: 10
    }
    Handle {
        hold: "corner"; edges: Qt.TopEdge | Qt.RightEdge; cursorShape: Qt.SizeBDiagCursor
        x: tool.width - 10; y: 0; width: 10; height: 10
    }
    Handle {
        hold: "corner"; edges: Qt.BottomEdge | Qt.LeftEdge; cursorShape: Qt.SizeBDiagCursor
        x: 0; y: tool.height - 10; width: 10; height: 10
    }
    Handle {
        hold: "corner"; edges: Qt.BottomEdge | Qt.RightEdge; cursorShape: Qt.SizeFDiagCursor
        x: tool.width - 10; y: tool.height - 10; width: 10; height: 10
    }
}
