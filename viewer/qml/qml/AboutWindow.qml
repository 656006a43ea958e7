// The about window: the logos, the application's and the library's
// versions, the rights notice and the maker's web address.
import QtQuick
import "../components"

ChildWindow {
    id: about

    readonly property string makerAddress: optavoViewer.getSettingValue("makerWebAddress")

    objectName: "aboutWindow"
    title: "OptavoViewer"
    width: 400
    bodyHeight: 230

    Row {
        id: logos
        x: 15
        y: 45
        spacing: 10

        Image {
            anchors.bottom: parent.bottom
            anchors.bottomMargin: 5
            height: 22
            fillMode: Image.PreserveAspectFit
            sourceSize.height: 22
            source: "../assets/logo_Korvalin_blue.svg"
        }

        Rectangle {
            width: 2
            height: 35
            color: Colors.primary
        }

        Image {
            anchors.bottom: parent.bottom
            anchors.bottomMargin: 5
            height: 17
            fillMode: Image.PreserveAspectFit
            sourceSize.height: 17
            source: "../assets/logo_OptavoViewer_blue.svg"
        }
    }

    Column {
        x: 15
        y: logos.y + logos.height + 25

        AboutText {
            objectName: "aboutVersion"
            text: "Version " + window.version
        }

        AboutText {
            objectName: "aboutSdkVersion"
            text: "OptavoSDK " + window.sdkVersion
        }

        AboutText {
            objectName: "aboutRights"
            topPadding: 20
            text: "Copyright © Korvalin. All rights reserved. " + new Date().getFullYear()
        }

        AboutText {
            objectName: "aboutMakerAddress"
            text: about.makerAddress

            MouseArea {
                objectName: "aboutMakerLink"
                anchors.fill: parent
                cursorShape: Qt.PointingHandCursor
                onClicked: Qt.openUrlExternally(about.makerAddress)
            }
        }
    }

    component AboutText: Text {
        textFormat: Text.PlainText
        font.family: "Arial"
        font.pixelSize: 13
        color: Colors.primary
    }
}
