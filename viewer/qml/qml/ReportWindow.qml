// The report window: how to report an issue to support, with the report
// export and a new mail to the support address.
import QtQuick
import "../components"
import "ChildDialogs.js" as ChildDialogs
import "MailLink.js" as MailLink

ChildWindow {
    id: report

    readonly property string supportAddress: optavoViewer.getSettingValue("supportEmail")
    // The report's save dialog (the main window's, shared with the tools
    // panel) was opened from here: this window makes way for it while it is
    // open.
    property bool openedDialog: false

    objectName: "reportWindow"
    title: "Report issue"
    width: 360
    bodyHeight: column.height + 55

    function openMail() {
        Qt.openUrlExternally(MailLink.mailUrl(report.supportAddress, "OptavoViewer issue report",
                                              "Hi Support,\n\n<Please add camera model, log information and issue description here.>"))
    }

    Column {
        id: column
        x: 17
        y: 45
        width: report.width - 34
        spacing: 10

        Row {
            ReportText { text: "Please send mail to " }

            TextEdit {
                objectName: "supportAddress"
                text: report.supportAddress
                textFormat: TextEdit.PlainText
                readOnly: true
                selectByMouse: true
                font.family: "Arial"
                font.pixelSize: 13
                font.bold: true
                color: Colors.primary
                selectionColor: Colors.primaryHover
            }
        }

        Row {
            spacing: 10

            ReportText {
                anchors.verticalCenter: parent.verticalCenter
                leftPadding: 15
                text: "1. Export OptavoViewer report:"
            }

            Button_KL {
                objectName: "reportExportButton"
                width: 60
                height: 25
                text: "Export"
                onClicked: {
                    report.openedDialog = true
                    window.exportReportDialog.open()
                }
            }
        }

        ReportText {
            leftPadding: 15
            text: "2. Add the OptavoViewer report to the attached file"
        }

        ReportText {
            leftPadding: 15
            text: "3. Describe what issue have you encountered"
        }

        Item {
            width: parent.width
            height: mailButton.height

            Button_KL {
                id: mailButton
                objectName: "openMailButton"
                anchors.right: parent.right
                width: 110
                height: 25
                text: "Open Mail App"
                onClicked: report.openMail()
            }
        }
    }

    Connections {
        target: window.exportReportDialog
        function onVisibleChanged() {
            if (!report.openedDialog)
                return
            const shown = window.exportReportDialog.visible
            if (!shown)
                report.openedDialog = false
            ChildDialogs.dialogShown(report, window, shown)
        }
    }

    component ReportText: Text {
        textFormat: Text.PlainText
        font.family: "Arial"
        font.pixelSize: 13
        color: Colors.primary
    }
}
