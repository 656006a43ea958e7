// The software-update window ("Software Update Manager"): whether a new
// version of the viewer is offered, the user's update preferences and a
// manual check. The tools panel offers it only on Windows.
import QtQuick
import "../components"
import "AppUpdate.js" as AppUpdate

ChildWindow {
    id: softwareUpdate

    property bool getBeta: optavoViewer.getBetaUpdate()
    property bool isWindows: Qt.platform.os === "windows"

    objectName: "softwareUpdateWindow"
    title: "Software Update Manager"
    width: 400
    bodyHeight: column.height + 60

    function offeredVersion() {
        if (!updateInfo)
            return ""
        const record = updateInfo[softwareUpdate.getBeta ? AppUpdate.betaRecord : AppUpdate.stableRecord]
        return record && record.version !== undefined ? String(record.version) : ""
    }

    Column {
        id: column
        x: 10
        y: 40
        spacing: 8

        Rectangle {
            width: 380
            height: 50
            color: "transparent"

            Row {
                anchors.verticalCenter: parent.verticalCenter
                spacing: 8

                Image {
                    objectName: "stateImage"
                    anchors.verticalCenter: parent.verticalCenter
                    height: 15
                    width: 15
                    sourceSize: Qt.size(15, 15)
                    source: appHasNewVersion ? "../assets/update_error.svg" : "../assets/update_successful.svg"
                }

                Text {
                    objectName: "stateText"
                    anchors.verticalCenter: parent.verticalCenter
                    text: appHasNewVersion ? "Update ready to download" : "You're up to date"
                    textFormat: Text.PlainText
                    font.family: "Arial"
                    font.pixelSize: 13
                    color: Colors.primary
                }
            }

            Button_KL {
                objectName: "updateButton"
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                text: "Update"
                visible: appHasNewVersion
                enabled: !appUpdaterLoader.active
                onClicked: {
                    if (softwareUpdate.isWindows) {
                        appUpdaterLoader.open()
                        appUpdaterLoader.item.updateButton.clicked()
                    } else {
                        Qt.openUrlExternally(optavoViewer.getSettingValue("downloadsPageAddress"))
                    }
                }
            }
        }

        Text {
            objectName: "versionText"
            width: 380
            wrapMode: Text.Wrap
            text: appHasNewVersion
                  ? "An update for OptavoViewer is available: Version " + softwareUpdate.offeredVersion()
                  : "OptavoViewer " + version + " is currently the newest version available"
            textFormat: Text.PlainText
            font.family: "Arial"
            font.pixelSize: 12
            color: Colors.primary
        }

        Rectangle {
            width: 380
            height: 150
            color: "transparent"
            border.width: 1
            border.color: Colors.primary

            Column {
                x: 10
                y: 10
                spacing: 10

                Text {
                    text: "Preferences"
                    font.family: "Arial"
                    font.pixelSize: 13
                    font.bold: true
                    color: Colors.primary
                }

                CheckBox_KL {
                    objectName: "autoCheckUpdate"
                    dark: true
                    text: "Automatically check for OptavoViewer updates"
                    checked: optavoViewer.getAutoCheckUpdate()
                    onClicked: optavoViewer.setAutoCheckUpdate(checked)
                }

                CheckBox_KL {
                    objectName: "popUpUpdate"
                    dark: true
                    text: "Pop-up notifications when OptavoViewer has updates"
                    checked: optavoViewer.getPopUpUpdate()
                    onClicked: optavoViewer.setPopUpUpdate(checked)
                }

                CheckBox_KL {
                    objectName: "betaUpdate"
                    dark: true
                    text: "OptavoViewer beta version"
                    checked: optavoViewer.getBetaUpdate()
                    onClicked: {
                        optavoViewer.setBetaUpdate(checked)
                        softwareUpdate.getBeta = checked
                        if (updateInfo)
                            window.appHasNewVersion = AppUpdate.hasNewVersion(updateInfo, version,
                                                                              optavoViewer.getBetaUpdate(),
                                                                              window.isGreater)
                    }
                }
            }
        }

        Button_KL {
            objectName: "checkUpdateButton"
            width: Math.max(120, implicitWidth)
            height: 22
            text: "Check for updates"
            onClicked: {
                window.isManualCheckUpdate = true
                optavoViewer.checkUpdate()
            }
        }
    }
}
