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
        width: ListView.view ? ListView.view.width : control.width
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

    popup: Popup {
        y: control.height
        width: control.width
        implicitHeight: contentItem.implicitHeight + 2
        padding: 1

        contentItem: ListView {
            clip: true
            implicitHeight: contentHeight
            model: control.popup.visible ? control.delegateModel : null
            currentIndex: control.highlightedIndex
            ScrollIndicator.vertical: ScrollIndicator {
                // Drawn over the rows' right edge on purpose.
                readonly property bool drawnOverlay: true
            }
        }

        background: Rectangle {
            color: control.popupColor
            border.color: control.lineColor
        }
    }

    DisableCover { enabled: control.disable }
}
