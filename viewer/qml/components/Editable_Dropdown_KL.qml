// The profile dropdown: its current entry can be renamed in place. The new
// name may hold only letters, digits, underscores and hyphens.
import QtQuick

Dropdown_KL {
    id: control

    signal editingFinished(string text)

    property bool isEditable: false

    hideContent: control.isEditable

    ImageButton {
        objectName: "editIcon"
        anchors.right: parent.right
        anchors.rightMargin: 14 + 26
        anchors.verticalCenter: parent.verticalCenter
        width: 12
        height: 12
        sourceSize: Qt.size(12, 12)
        visible: !control.isEditable
        ignoreFocus: true
        disable: control.disable || control.currentIndex === -1
        normalSource: "../assets/edit_normal.svg"
        hoverSource: "../assets/edit_mouseover.svg"
        pressSource: "../assets/edit_click.svg"
        disableSource: "../assets/edit_disable.svg"
        onClicked: {
            editor.text = control.currentText
            control.isEditable = true
            editor.forceActiveFocus()
        }
    }

    TextField_KL {
        id: editor
        objectName: "profileNameField"
        anchors.fill: parent
        visible: control.isEditable
        backgroundColor: "transparent"
        color: Colors.secondary
        leftPadding: 10
        placeholderText: "Enter Profile Name"
        validator: RegularExpressionValidator { regularExpression: /[a-zA-Z0-9_-]+/ }

        // While the name is edited the keys stay here: a key the field
        // refuses (a blank) or passes on (Enter) would otherwise reach the
        // combo box underneath, open its pop-up and pick a profile there.
        // Escape ends the editing without renaming.
        Keys.priority: Keys.AfterItem
        Keys.onPressed: (event) => {
            if (event.key === Qt.Key_Escape && control.isEditable) {
                control.isEditable = false
                control.forceActiveFocus()
            }
            event.accepted = event.key !== Qt.Key_Tab && event.key !== Qt.Key_Backtab
        }
        Keys.onReleased: (event) => event.accepted = event.key !== Qt.Key_Tab && event.key !== Qt.Key_Backtab

        // Enter, or the focus leaving the field, renames; the focus leaving
        // after the editing ended (Enter, Escape) does not rename again.
        onEditingFinished: {
            if (!control.isEditable)
                return
            control.isEditable = false
            control.editingFinished(editor.text)
        }
    }
}
