// The application-updater window ("App Updater"): the new version's release
// notes and the choice to update, to be reminded later or to skip the
// version. On Windows "Update" downloads the update with a progress bar; on
// other systems it opens the downloads page in the browser.
import QtQuick
import QtQuick.Controls.Universal
import "../components"
import "AppUpdate.js" as AppUpdate

ChildWindow {
    id: appUpdater

    property int progress: 0
    property bool isWindows: Qt.platform.os === "windows"
    // The manifest record of this platform, chosen when the window is built.
    readonly property string recordKey: AppUpdate.platformRecord(Qt.platform.os, version)
    readonly property var record: updateInfo ? updateInfo[recordKey] : undefined
    readonly property string offeredVersion: record && record.version !== undefined ? String(record.version) : ""
    property bool downloading: false
    property bool failed: false
    property alias updateButton: updateButton

    objectName: "appUpdaterWindow"
    title: "App Updater"
    width: 460
    bodyHeight: column.height + 55

    Connections {
        target: optavoViewer

        function onUpdaterReplyProgress(progress) {
            appUpdater.progress = parseInt(progress, 10) || 0
        }

        function onUpdaterFailed() {
            appUpdater.progress = 0
            appUpdater.failed = true
            appUpdater.downloading = false
        }
    }

    Column {
        id: column
        objectName: "updaterColumn"
        x: 17
        y: 45
        spacing: 10
        opacity: appUpdater.downloading || appUpdater.failed ? 0 : 1

        Row {
            Text {
                text: "Update available: Version "
                font.family: "Arial"
                font.pixelSize: 13
                color: Colors.primary
            }

            TextEdit {
                objectName: "offeredVersion"
                text: appUpdater.offeredVersion
                textFormat: TextEdit.PlainText
                readOnly: true
                selectByMouse: true
                font.family: "Arial"
                font.pixelSize: 13
                font.bold: true
                color: Colors.primary
            }
        }

        Text {
            text: "Tools > Help > Software Update > Pop-up notifications"
            font.family: "Arial"
            font.pixelSize: 10
            color: Colors.disableGary
        }

        ScrollView_KL {
            width: 430
            height: 95

            TextArea_KL {
                objectName: "releaseNotes"
                font.pixelSize: 12
                wrapMode: TextEdit.NoWrap
                text: AppUpdate.releaseNotes(appUpdater.offeredVersion,
                                             appUpdater.record ? appUpdater.record.description : [])
            }
        }

        Row {
            spacing: 10

            Button_KL {
                objectName: "remindButton"
                // At least 70 px, and as wide as the label needs.
                width: Math.max(70, implicitWidth)
                height: 25
                text: "Remind me later"
                onClicked: appUpdater.close()
            }

            Button_KL {
                objectName: "skipButton"
                // At least 70 px, and as wide as the label needs.
                width: Math.max(70, implicitWidth)
                height: 25
                text: "Skip this version"
                onClicked: {
                    optavoViewer.setSkipVersion()
                    appUpdater.close()
                }
            }

            Item {
                width: 127 - 10
                height: 1
            }

            Button_KL {
                id: updateButton
                objectName: "updateButton"
                width: 70
                height: 25
                text: "Update"
                onClicked: {
                    if (!appUpdater.isWindows) {
                        Qt.openUrlExternally(optavoViewer.getSettingValue("linuxDownloadsPageAddress"))
                        return
                    }
                    appUpdater.failed = false
                    appUpdater.downloading = true
                    optavoViewer.runAppUpdater()
                }
            }
        }
    }

    // While the download runs nothing under it takes a click.
    MouseArea {
        objectName: "downloadCover"
        anchors.fill: parent
        z: 5
        visible: appUpdater.downloading
        hoverEnabled: true
        acceptedButtons: Qt.AllButtons
        preventStealing: true
        onWheel: (wheel) => wheel.accepted = true
    }

    Text {
        objectName: "downloadText"
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.bottom: progressBar.top
        anchors.bottomMargin: 10
        visible: progressBar.visible
        text: appUpdater.failed ? "Download failed" : "Downloading ..."
        font.family: "Arial"
        font.pixelSize: 16
        color: Colors.primary
    }

    Rectangle {
        id: progressBar
        objectName: "progressBar"
        x: 3
        y: column.y + column.height / 2 - height / 2
        width: appUpdater.width - 6
        height: 35
        color: "white"
        visible: appUpdater.downloading || appUpdater.failed

        Rectangle {
            objectName: "progressInner"
            x: 2
            y: 2
            height: 31
            // A failed download shows the whole bar red (its progress is 0).
            width: (progressBar.width - 4) * (appUpdater.failed ? 1 : Math.max(0, Math.min(100, appUpdater.progress)) / 100)
            color: appUpdater.failed ? Colors.alert : Colors.tertiary
        }

        Text {
            objectName: "progressText"
            anchors.centerIn: parent
            text: appUpdater.progress + "%"
            font.family: "Arial"
            font.pixelSize: 13
            color: Colors.primary
        }
    }
}
