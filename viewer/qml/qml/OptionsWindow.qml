// The options window: the language, the format a camera starts with, the
// photo format and the photo and video folders.
//
// The two format rows store the user's choices only: while a combo box is
// built its index passes through -1 or 0 before the stored value is set, so
// an index change is written only once the window is complete, and only
// when it names one of the four entries.
import QtQuick
import QtQuick.Dialogs
import "../components"
import "FilePaths.js" as FilePaths
import "ChildDialogs.js" as ChildDialogs

ChildWindow {
    id: options

    // True from the end of the window's construction on.
    property bool complete: false

    objectName: "optionsWindow"
    title: "Options"
    width: 400
    bodyHeight: rows.height + 60

    // Stores `index` in the controller property `name` when it is one of the
    // entries and the window is complete.
    function storeFormat(name, index) {
        if (options.complete && index >= 0 && index <= 3)
            optavoViewer[name] = index
    }

    Component.onCompleted: {
        preferredFormat.currentIndex = optavoViewer.preferredFormat
        imageFormat.currentIndex = optavoViewer.imageFormat
        options.complete = true
    }

    Column {
        id: rows
        x: 10
        y: 45
        spacing: 10

        OptionRow {
            label: "Language"

            ChildWindowDropdown_KL {
                objectName: "languageDropdown"
                anchors.verticalCenter: parent.verticalCenter
                width: 190
                height: 22
                model: ["English"]
            }
        }

        OptionRow {
            label: "Preferred format"

            ChildWindowDropdown_KL {
                id: preferredFormat
                objectName: "preferredFormatDropdown"
                anchors.verticalCenter: parent.verticalCenter
                width: 190
                height: 22
                model: ["MJPG", "UYVY", "YUY2", "NV12"]
                onCurrentIndexChanged: options.storeFormat("preferredFormat", currentIndex)
            }
        }

        OptionRow {
            label: "Image format"

            ChildWindowDropdown_KL {
                id: imageFormat
                objectName: "imageFormatDropdown"
                anchors.verticalCenter: parent.verticalCenter
                width: 190
                height: 22
                model: ["PNG", "JPG", "RAW", "BMP"]
                onCurrentIndexChanged: options.storeFormat("imageFormat", currentIndex)
            }
        }

        OptionRow {
            label: "Folder"
            height: 95

            Column {
                anchors.verticalCenter: parent.verticalCenter
                spacing: 10

                FolderLine {
                    objectName: "imageFolderLine"
                    childWindow: options
                    label: "Image"
                    read: () => optavoViewer.getImagePath()
                    write: (path) => optavoViewer.setImagePath(path)
                }

                FolderLine {
                    objectName: "videoFolderLine"
                    childWindow: options
                    label: "Video"
                    read: () => optavoViewer.getVideoPath()
                    write: (path) => optavoViewer.setVideoPath(path)
                }
            }
        }
    }

    // A 380 px row with a bordered secondary background, its bold label in a
    // 100 px column and its control beside it.
    component OptionRow: Rectangle {
        id: row

        required property string label
        default property alias content: control.data

        width: 380
        height: 40
        color: Colors.secondary
        border.width: 1
        border.color: Colors.primary

        // A label longer than its column takes a second line rather than
        // running into the list.
        Text {
            x: 10
            width: 95
            anchors.verticalCenter: parent.verticalCenter
            text: row.label
            wrapMode: Text.WordWrap
            textFormat: Text.PlainText
            font.family: "Arial"
            font.pixelSize: 13
            font.bold: true
            color: Colors.primary
        }

        Item {
            id: control
            x: 110
            width: 260
            height: row.height
        }
    }

    // One folder line: its label, the folder read back from the controller
    // and a button that opens a folder dialog starting in that folder.
    component FolderLine: Row {
        id: line

        // The window the line is in (the ids of the file are not seen from
        // here).
        required property var childWindow
        required property string label
        required property var read
        required property var write
        readonly property alias folderField: field
        readonly property alias folderDialog: dialog

        spacing: 6

        Text {
            width: 44
            anchors.verticalCenter: parent.verticalCenter
            text: line.label
            textFormat: Text.PlainText
            font.family: "Arial"
            font.pixelSize: 13
            color: Colors.primary
        }

        // The folder, read only: a long path is elided in its middle (its
        // start and its last folders stay readable) and shows whole in a
        // tool tip while the pointer is over it.
        Rectangle {
            id: field
            objectName: "folderField"

            property string text: line.read()
            readonly property bool readOnly: true

            width: 190
            height: 22
            color: Colors.secondary
            border.width: 1
            border.color: Colors.primary

            ElidedText {
                objectName: "folderText"
                anchors.fill: parent
                leftPadding: 5
                rightPadding: 5
                verticalAlignment: Text.AlignVCenter
                elide: Text.ElideMiddle
                text: field.text
                color: Colors.primary
            }
        }

        ImageButton {
            objectName: "folderButton"
            height: 22
            width: 22
            sourceSize: Qt.size(22, 22)
            normalSource: "../assets/folder_normal.svg"
            hoverSource: "../assets/folder_mouseover.svg"
            pressSource: "../assets/folder_click.svg"
            // The dialog starts in the folder shown, also after a change.
            onClicked: {
                dialog.currentFolder = line.childWindow.mainWindow.fileUrl + field.text
                dialog.open()
            }
        }

        FolderDialog {
            id: dialog
            objectName: "folderDialog"
            parentWindow: line.childWindow.mainWindow
            flags: Qt.Dialog | Qt.WindowStaysOnTopHint
            onVisibleChanged: ChildDialogs.dialogShown(line.childWindow, line.childWindow.mainWindow, visible)
            onAccepted: {
                line.write(FilePaths.localPath(selectedFolder, Qt.platform.os))
                field.text = line.read()
            }
        }
    }
}
