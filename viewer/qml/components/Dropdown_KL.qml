// Combo box of the dark panels. `clicked` is raised only when the user picks
// an entry in the pop-up; an index set from code raises nothing, so owners
// can follow the controller without writing back to it.
import QtQuick
import QtQuick.Controls.Universal

ComboBox {
    id: control

    signal clicked(int idx)

    property bool bold: false
    property bool disable: false
    property bool counter: false
    property color backgroundColor: "transparent"
    property string placeholderText: ""

    // The look; the child-window variant changes these.
    property color textColor: Colors.secondary
    property color entryTextColor: Colors.secondary
    property color entryColor: Colors.primary
    property color lineColor: Colors.secondary
    property color popupColor: Colors.primary
    property bool showPlaceholder: true
    property bool rotateArrow: false
    property url arrowNormalSource: "../assets/dropdown_blue_normal.svg"
    property url arrowHoverSource: "../assets/dropdown_blue_mouseover.svg"
    property url arrowPressSource: "../assets/dropdown_blue_click.svg"
    // Hides the shown text and the arrow (while an owner edits in place).
    property bool hideContent: false

    readonly property string shownText: {
        const placeholder = control.showPlaceholder ? control.placeholderText : ""
        if (control.currentIndex === -1)
            return placeholder
        return control.counter ? (control.currentIndex + 1) + ". " + control.currentText : control.currentText
    }

    font.family: "Arial"
    font.pixelSize: 13
    font.bold: control.bold
    implicitHeight: 28

    Keys.enabled: control.disable
    Keys.onPressed: (event) => event.accepted = event.key !== Qt.Key_Tab && event.key !== Qt.Key_Backtab
    Keys.onReleased: (event) => event.accepted = event.key !== Qt.Key_Tab && event.key !== Qt.Key_Backtab

    // The pop-up is still open while a pick in it is being accepted; keys and
    // the wheel on the closed control change the index without it.
    onActivated: (index) => {
        if (control.popup.visible)
            control.clicked(index)
    }

    delegate: ItemDelegate {
        id: entry
        required property int index
        required property var model
        width: ListView.view ? ListView.view.width - ListView.view.barRoom : control.width
        height: control.height
        // The style's item padding would leave a row as high as the control
        // no room for its text; the text places itself.
        padding: 0
        topPadding: 0
        bottomPadding: 0
        highlighted: control.highlightedIndex === index
        hoverEnabled: true

        contentItem: ElidedText {
            leftPadding: 9
            text: (control.counter ? (entry.index + 1) + ". " : "")
                  + (control.textRole ? entry.model[control.textRole] : entry.model.modelData)
            font: control.font
            pointerOver: entry.hovered
            color: entry.pressed || entry.hovered || entry.highlighted ? "#fff" : control.entryTextColor
            verticalAlignment: Text.AlignVCenter
        }

        background: Rectangle {
            color: entry.pressed ? "#D44A1A" : entry.hovered || entry.highlighted ? "#F46323" : control.entryColor

            Rectangle {
                anchors.bottom: parent.bottom
                width: parent.width
                height: 1
                color: control.disable ? Colors.disableGary : control.lineColor
            }
        }
    }

    indicator: Image {
        x: control.width - width - 10
        y: (control.height - height) / 2
        width: 14
        height: 14
        sourceSize: Qt.size(14, 14)
        visible: !control.hideContent
        rotation: control.rotateArrow && control.popup.visible ? 180 : 0
        source: control.disable ? "../assets/dropdown_gray_normal.svg"
                                : control.pressed ? control.arrowPressSource
                                                  : control.hovered ? control.arrowHoverSource : control.arrowNormalSource
    }

    contentItem: ElidedText {
        leftPadding: 10
        rightPadding: 30
        text: control.shownText
        visible: !control.hideContent
        font: control.font
        pointerOver: control.hovered && !control.popup.visible
        color: control.disable || control.currentIndex === -1 ? Colors.disableGary : control.textColor
        verticalAlignment: Text.AlignVCenter
    }

    background: Rectangle {
        implicitWidth: 220
        color: control.backgroundColor
        border.color: control.disable ? Colors.disableGary : control.lineColor
        border.width: control.visualFocus ? 2 : 1
    }

    // The list shows at least five rows (all of them when there are fewer):
    // below the control where they fit, else above it where they fit there,
    // else below it in a child window grown downwards for them (a window
    // that cannot grow shows it on the side with more room); longer lists
    // scroll, with their scroll bar shown.
    readonly property int leastRows: 5

    function placeList() {
        const rowHeight = control.height
        const count = control.count
        const whole = count * rowHeight + 2
        const least = Math.min(count, control.leastRows) * rowHeight + 2
        // The height of whole rows that fits in `room`, at most all of them.
        const fitting = (room) => Math.min(whole, Math.max(least, Math.floor((room - 2) / rowHeight) * rowHeight + 2))
        const host = control.Window.window
        if (!host || count === 0) {
            list.y = control.height
            list.height = whole
            return
        }
        const top = control.mapToItem(null, 0, 0).y
        const below = host.height - (host.listRoom || 0) - top - control.height
        const above = top
        const canGrow = typeof host.makeRoom === "function"
        if (below < least && (above >= least || (!canGrow && above > below))) {
            list.height = fitting(above)
            list.y = -list.height
            return
        }
        if (below < least && canGrow)
            host.makeRoom(least - below)
        list.height = fitting(Math.max(below, least))
        list.y = control.height
    }

    popup: Popup {
        id: list
        width: control.width
        padding: 1

        onAboutToShow: control.placeList()
        onClosed: {
            const host = control.Window.window
            if (host && typeof host.releaseRoom === "function")
                host.releaseRoom()
        }

        contentItem: ListView {
            id: rows
            clip: true
            implicitHeight: contentHeight
            model: control.popup.visible ? control.delegateModel : null
            currentIndex: control.highlightedIndex
            // The rows end left of the scroll bar while it shows.
            readonly property real barRoom: bar.visible ? bar.width + 2 : 0

            ScrollBar.vertical: ScrollBar {
                id: bar
                objectName: "listScrollBar"
                // Drawn beside the rows, over the list's frame.
                readonly property bool drawnOverlay: true
                policy: rows.contentHeight > rows.height + 1 ? ScrollBar.AlwaysOn : ScrollBar.AlwaysOff
                visible: policy === ScrollBar.AlwaysOn
                width: 7
                padding: 1
                contentItem: Rectangle {
                    objectName: "listScrollHandle"
                    implicitWidth: 5
                    radius: 2
                    color: bar.pressed ? Colors.tertiaryClick : bar.hovered ? Colors.tertiaryHover : control.lineColor
                }
                background: Rectangle {
                    radius: 2
                    color: control.popupColor
                }
            }
        }

        background: Rectangle {
            color: control.popupColor
            border.color: control.lineColor
        }
    }

    DisableCover { enabled: control.disable }
}
