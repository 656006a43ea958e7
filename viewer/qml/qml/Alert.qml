// Alert window, created on demand from the whole user interface: a title, a
// text and either "OK" or "Cancel" and "Confirm". Only "Confirm" emits
// `clicked`; every other way of closing emits nothing.
// Keys: the default button ("OK", or "Confirm" for a question) has the
// keyboard focus when the window opens, marked by its focus frame; Tab moves
// it. Enter and Return press the button that has the focus; Esc closes the
// window as "Cancel" does.
import QtQuick
import "../components"

ChildWindow {
    id: alert

    signal clicked()

    property string titleText: ""
    property string content: ""
    property bool isOptional: false

    title: ""
    width: 530
    bodyHeight: column.height + 55

    // The button Enter presses while no button has the focus.
    readonly property Item defaultButton: alert.isOptional ? confirmButton : okButton

    onClosing: alert.destroy()

    // The default button takes the focus as if tabbed to, so that its focus
    // frame shows from the start.
    onVisibleChanged: if (alert.visible) alert.defaultButton.forceActiveFocus(Qt.TabFocusReason)

    function pressFocused() {
        const button = [okButton, cancelButton, confirmButton].find(shown => shown.visible && shown.activeFocus)
                       || alert.defaultButton
        button.clicked()
    }

    Shortcut {
        sequences: ["Return", "Enter"]
        onActivated: alert.pressFocused()
    }

    Shortcut {
        sequence: "Esc"
        onActivated: alert.close()
    }

    Column {
        id: column
        x: 17
        y: 45
        width: 500
        spacing: 10

        Image {
            anchors.horizontalCenter: parent.horizontalCenter
            height: 80
            width: 80
            sourceSize: Qt.size(80, 80)
            source: "../assets/update_error.svg"
        }

        Text {
            objectName: "alertTitle"
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            text: alert.titleText
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.family: "Arial"
            font.pixelSize: 16
            font.bold: true
            color: Colors.primary
        }

        Text {
            objectName: "alertContent"
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            text: alert.content
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.family: "Arial"
            font.pixelSize: 14
            color: Colors.primary
        }

        Row {
            anchors.horizontalCenter: parent.horizontalCenter
            spacing: 20

            Button_KL {
                id: okButton
                objectName: "okButton"
                visible: !alert.isOptional
                width: 70
                height: 30
                text: "OK"
                onClicked: alert.close()
            }

            Button_KL {
                id: cancelButton
                objectName: "cancelButton"
                visible: alert.isOptional
                width: 70
                height: 30
                text: "Cancel"
                onClicked: alert.close()
            }

            Button_KL {
                id: confirmButton
                objectName: "confirmButton"
                visible: alert.isOptional
                width: 70
                height: 30
                text: "Confirm"
                onClicked: {
                    alert.clicked()
                    alert.close()
                }
            }
        }
    }
}
