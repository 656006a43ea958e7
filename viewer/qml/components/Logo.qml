// The maker's and the product's wordmarks, in a small size under narrow
// video areas.
import QtQuick

Row {
    id: logo

    property bool isSmallSize: false

    spacing: 10
    height: bar.height

    Image {
        anchors.bottom: parent.bottom
        anchors.bottomMargin: logo.isSmallSize ? 3 : 4
        sourceSize.height: logo.isSmallSize ? 15 : 18
        source: "../assets/logo_Korvalin.svg"
    }

    Rectangle {
        id: bar
        width: 2
        height: logo.isSmallSize ? 26 : 33
        color: "white"
    }

    Image {
        anchors.bottom: parent.bottom
        anchors.bottomMargin: logo.isSmallSize ? 3 : 4
        sourceSize.height: logo.isSmallSize ? 12 : 14
        source: "../assets/logo_OptavoViewer.svg"
    }
}
