// The alert window: its buttons and keys, the drawn mark of the focused
// button, and that only "Confirm" raises `clicked`.
import QtQuick
import QtTest
import "drawn.js" as Drawn

Item {
    id: root
    width: 200
    height: 200

    SignalSpy {
        id: spy
        signalName: "clicked"
    }

    WaitingTestCase {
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

        // Keys as a user presses them on the open alert: Enter and Return
        // press the focused button (the default one at first), Esc closes
        // without confirming; Tab moves the focus to another button first.
        function test_keys_data() {
            return [
                { tag: "not optional: Enter presses OK", optional: false, keys: [Qt.Key_Enter], clicked: 0 },
                { tag: "not optional: Return presses OK", optional: false, keys: [Qt.Key_Return], clicked: 0 },
                { tag: "not optional: Esc closes", optional: false, keys: [Qt.Key_Escape], clicked: 0 },
                { tag: "optional: Return confirms", optional: true, keys: [Qt.Key_Return], clicked: 1 },
                { tag: "optional: Enter confirms", optional: true, keys: [Qt.Key_Enter], clicked: 1 },
                { tag: "optional: Esc cancels", optional: true, keys: [Qt.Key_Escape], clicked: 0 },
                { tag: "optional: Return on Cancel cancels", optional: true, toCancel: true, keys: [Qt.Key_Return],
                  clicked: 0 },
            ]
        }
        function test_keys(data) {
            const alert = openAlert({ titleText: "Alert", content: "Are you sure you want to update?",
                                      isOptional: data.optional })
            alert.requestActivate()
            tryVerify(() => alert.active)
            const first = findChild(alert.contentItem, data.optional ? "confirmButton" : "okButton")
            tryVerify(() => first.activeFocus, 2000, "the default button has no focus")
            if (data.toCancel) {
                const cancel = findChild(alert.contentItem, "cancelButton")
                for (let i = 0; i < 6 && !cancel.activeFocus; ++i)
                    keyClick(Qt.Key_Backtab, Qt.ShiftModifier)
                verify(cancel.activeFocus, "Shift+Tab never reached Cancel")
            }
            for (const key of data.keys)
                keyClick(key)
            // Closed, and maybe deleted already.
            tryVerify(() => alert.visible !== true)
            compare(spy.count, data.clicked)
            waitDestroyed(alert)
        }

        // The focused button is marked on screen: around it, on every side,
        // pixels that stand out from the same pixels without the focus by
        // 3:1 or more.
        function test_focusIsDrawn_data() {
            return [
                { tag: "OK", optional: false, button: "okButton" },
                { tag: "Confirm", optional: true, button: "confirmButton" },
            ]
        }
        function test_focusIsDrawn(data) {
            const alert = openAlert({ titleText: "Alert", content: "Unable to load the OptavoSDK.",
                                      isOptional: data.optional })
            alert.requestActivate()
            tryVerify(() => alert.active)
            const button = findChild(alert.contentItem, data.button)
            tryVerify(() => button.activeFocus)
            waitForRendering(alert.contentItem)
            const focused = grabImage(alert.contentItem)
            // The same pixels once the button has lost the focus.
            button.focus = false
            tryVerify(() => !button.activeFocus)
            waitForRendering(alert.contentItem)
            const plain = grabImage(alert.contentItem)
            const box = button.mapToItem(alert.contentItem, 0, 0, button.width, button.height)
            const sides = {
                "top": (d) => [[box.x + box.width / 2, box.y - d]],
                "bottom": (d) => [[box.x + box.width / 2, box.y + box.height - 1 + d]],
                "left": (d) => [[box.x - d, box.y + box.height / 2]],
                "right": (d) => [[box.x + box.width - 1 + d, box.y + box.height / 2]],
            }
            for (const side in sides) {
                let best = 1
                for (let d = 1; d <= 6; ++d) {
                    const [x, y] = sides[side](d)[0]
                    best = Math.max(best, Drawn.contrast(focused.pixel(Math.round(x), Math.round(y)),
                                                         plain.pixel(Math.round(x), Math.round(y))))
                }
                verify(best >= 3, "the focus mark on the " + side + " stands out by " + best.toFixed(2) + ":1 only")
            }
            alert.close()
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
