// The alert window: its buttons, and that only "Confirm" raises `clicked`.
import QtQuick
import QtTest

Item {
    id: root
    width: 200
    height: 200

    SignalSpy {
        id: spy
        signalName: "clicked"
    }

    TestCase {
        name: "Alert"
        when: windowShown

        function openAlert(properties) {
            const component = Qt.createComponent("qrc:/qml/Alert.qml")
            compare(component.status, Component.Ready, component.errorString())
            const alert = component.createObject(root, properties)
            spy.clear()
            spy.target = alert
            alert.show()
            tryCompare(alert, "visible", true)
            waitForRendering(alert.contentItem)
            return alert
        }

        function test_buttons_data() {
            return [
                { tag: "not optional: OK closes", optional: false, shown: ["okButton"], press: "okButton", clicked: 0 },
                { tag: "optional: Cancel closes", optional: true, shown: ["cancelButton", "confirmButton"],
                  press: "cancelButton", clicked: 0 },
                { tag: "optional: Confirm emits then closes", optional: true, shown: ["cancelButton", "confirmButton"],
                  press: "confirmButton", clicked: 1 },
                { tag: "title bar close emits nothing", optional: true, shown: ["cancelButton", "confirmButton"],
                  press: "closeButton", clicked: 0 },
            ]
        }
        function test_buttons(data) {
            const alert = openAlert({ titleText: "Alert", content: "Unable to load the OptavoSDK.",
                                      isOptional: data.optional })
            for (const name of ["okButton", "cancelButton", "confirmButton"])
                compare(findChild(alert.contentItem, name).visible, data.shown.indexOf(name) !== -1, name)
            let closedWhenClicked = null
            alert.clicked.connect(() => closedWhenClicked = !alert.visible)
            mouseClick(findChild(alert.contentItem, data.press))
            tryCompare(alert, "visible", false)
            compare(spy.count, data.clicked)
            if (data.clicked)
                compare(closedWhenClicked, false)
            waitDestroyed(alert)
        }

        // A closed alert goes away by itself (its properties read undefined
        // once the window is deleted).
        function waitDestroyed(alert) {
            tryVerify(() => alert.titleText === undefined, 20000)
        }

        function test_textsArePlain() {
            const alert = openAlert({ titleText: "<h1>T</h1>", content: "<a href=\"x\">camera</a>" })
            const title = findChild(alert.contentItem, "alertTitle")
            const content = findChild(alert.contentItem, "alertContent")
            compare(title.textFormat, Text.PlainText)
            compare(content.textFormat, Text.PlainText)
            compare(content.text, "<a href=\"x\">camera</a>")
            compare(alert.title, "")
            compare(alert.width, 530)
            alert.close()
            waitDestroyed(alert)
        }
    }
}
