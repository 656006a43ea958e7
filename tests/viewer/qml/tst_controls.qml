// The control library: user-only signals, the disabled state, the limits
// of the fields and the palette's colours as drawn.
import QtQuick
import QtTest
import "qrc:/components"

Item {
    id: root
    width: 700
    height: 500

    Rectangle {
        anchors.fill: parent
        color: Colors.primary
    }

    Component {
        id: dropdownComponent
        Dropdown_KL {
            width: 220
            height: 28
            model: ["Camera A", "Camera B", "Camera C"]
        }
    }

    Component {
        id: editableComponent
        Editable_Dropdown_KL {
            width: 220
            height: 28
            model: ["Indoor", "Outdoor"]
            currentIndex: 0
        }
    }

    Component {
        id: spinComponent
        SpinBox_KL {
            width: 110
        }
    }

    Component {
        id: numberComponent
        Number_TextField {}
    }

    Component {
        id: childExpanderComponent
        ChildWindowExpander {
            width: 300
            height: 30
            title: "Advanced"
        }
    }

    Component {
        id: buttonComponent
        Button_KL {
            width: 90
            height: 30
        }
    }

    Component {
        id: sliderComponent
        Slider_KL {
            width: 200
            height: 30
            from: 0
            to: 10
            stepSize: 1
            value: 5
        }
    }

    Component {
        id: checkComponent
        CheckBox_KL {
            checked: true
        }
    }

    Component {
        id: expanderItemComponent
        ExpanderItem {
            width: 200
            title: "Open Image Folder"
        }
    }

    SignalSpy {
        id: spy
    }

    WaitingTestCase {
        id: test
        name: "Controls"
        when: windowShown

        function init() {
            spy.clear()
            spy.target = null
        }

        function popupOf(dropdown) {
            return dropdown.popup
        }

        // A disabled dropdown neither opens nor changes nor raises `clicked`,
        // whatever the user does.
        function test_disabledDropdown_data() {
            return [
                { tag: "mouse" },
                { tag: "arrow keys" },
                { tag: "space" },
                { tag: "wheel" },
            ]
        }
        function test_disabledDropdown(data) {
            const dropdown = createTemporaryObject(dropdownComponent, root, { currentIndex: 1, disable: true })
            spy.target = dropdown
            spy.signalName = "clicked"
            dropdown.forceActiveFocus()
            if (data.tag === "mouse") {
                mouseClick(dropdown)
            } else if (data.tag === "arrow keys") {
                keyClick(Qt.Key_Down)
                keyClick(Qt.Key_Up)
                keyClick(Qt.Key_Up)
            } else if (data.tag === "space") {
                keyClick(Qt.Key_Space)
            } else {
                mouseWheel(dropdown, 20, 10, 0, -120)
                mouseWheel(dropdown, 20, 10, 0, 120)
            }
            wait(50)
            verify(!dropdown.popup.visible)
            compare(dropdown.currentIndex, 1)
            compare(spy.count, 0)
            // It keeps its place in the focus chain.
            verify(dropdown.activeFocus)
        }

        function test_indexFromCodeRaisesNothing() {
            const dropdown = createTemporaryObject(dropdownComponent, root)
            spy.target = dropdown
            spy.signalName = "clicked"
            dropdown.currentIndex = 2
            dropdown.currentIndex = -1
            compare(spy.count, 0)
            // Keys on the closed control change the index without a pick.
            dropdown.forceActiveFocus()
            keyClick(Qt.Key_Down)
            compare(dropdown.currentIndex, 0)
            compare(spy.count, 0)
        }

        function test_pickInThePopupRaisesClicked() {
            const dropdown = createTemporaryObject(dropdownComponent, root, { currentIndex: 0 })
            spy.target = dropdown
            spy.signalName = "clicked"
            mouseClick(dropdown)
            tryCompare(dropdown.popup, "opened", true)
            const list = dropdown.popup.contentItem
            list.forceLayout()
            const row = list.itemAtIndex(2)
            verify(row)
            mouseClick(row)
            compare(spy.count, 1)
            compare(spy.signalArguments[0][0], 2)
            compare(dropdown.currentIndex, 2)
            tryCompare(dropdown.popup, "visible", false)
        }

        function test_shownText_data() {
            return [
                { tag: "counter, third entry", counter: true, index: 2, text: "3. Camera C" },
                { tag: "counter, none selected", counter: true, index: -1, text: "Select Camera..." },
                { tag: "plain entry", counter: false, index: 1, text: "Camera B" },
                { tag: "plain, none selected", counter: false, index: -1, text: "Select Camera..." },
            ]
        }
        function test_shownText(data) {
            const dropdown = createTemporaryObject(dropdownComponent, root,
                                                   { counter: data.counter, placeholderText: "Select Camera..." })
            dropdown.currentIndex = data.index
            compare(dropdown.contentItem.text, data.text)
            compare(dropdown.contentItem.color, data.index === -1 ? Colors.disableGary : Colors.secondary)
        }

        function test_spinBoxAtItsLimitsKeepsItsValueButEmitsClicked_data() {
            return [
                { tag: "plus at to", button: "plusButton", value: 7, from: 0, to: 7, expected: 7 },
                { tag: "minus at from", button: "minusButton", value: 0, from: 0, to: 7, expected: 0 },
                { tag: "plus inside", button: "plusButton", value: 3, from: 0, to: 7, expected: 4 },
                { tag: "minus inside", button: "minusButton", value: 3, from: 0, to: 7, expected: 2 },
            ]
        }
        function test_spinBoxAtItsLimitsKeepsItsValueButEmitsClicked(data) {
            const spin = createTemporaryObject(spinComponent, root, { value: data.value, from: data.from, to: data.to })
            spy.target = spin
            spy.signalName = "clicked"
            mouseClick(findChild(spin, data.button))
            compare(spin.value, data.expected)
            compare(spin.text, String(data.expected))
            compare(spy.count, 1)
            compare(spy.signalArguments[0][0], data.expected)
        }

        function test_spinBoxHoldRepeatsEvery100ms() {
            const spin = createTemporaryObject(spinComponent, root, { value: 50 })
            const repeat = findChild(spin, "repeatTimer")
            const plus = findChild(spin, "plusButton")
            compare(repeat.interval, 100)
            const pressed = Date.now()
            mousePress(plus)
            wait(200)
            // Before the 350 ms hold only the press is seen (a wait that a
            // crowded machine stretched past the hold proves nothing here).
            if (Date.now() - pressed < 300) {
                compare(spin.value, 50)
                verify(!repeat.running)
            }
            tryCompare(repeat, "running", true, 20000)
            tryVerify(() => spin.value >= 53, 20000)
            mouseRelease(plus)
            verify(!repeat.running)
            const stopped = spin.value
            wait(250)
            compare(spin.value, stopped)
        }

        function test_disabledSpinBoxCannotBeChanged() {
            const spin = createTemporaryObject(spinComponent, root, { value: 4, disable: true })
            spy.target = spin
            spy.signalName = "clicked"
            mouseClick(findChild(spin, "plusButton"))
            const field = findChild(spin, "spinField")
            field.forceActiveFocus()
            keyClick(Qt.Key_9)
            compare(spin.value, 4)
            compare(spin.text, "4")
            compare(spy.count, 0)
        }

        function test_numberField_data() {
            return [
                { tag: "-1.5", text: "-1.5", complete: true },
                { tag: ".5", text: ".5", complete: true },
                { tag: "12", text: "12", complete: true },
                { tag: "0", text: "0", complete: true },
                { tag: "1.", text: "1.", complete: false },
                { tag: "1.2.3", text: "1.2.3", complete: false },
                { tag: "+3", text: "+3", complete: false },
                { tag: "blank", text: "", complete: false },
            ]
        }
        function test_numberField(data) {
            const field = createTemporaryObject(numberComponent, root)
            field.text = data.text
            compare(field.acceptableInput, data.complete)
        }

        function test_numberFieldTyping() {
            const field = createTemporaryObject(numberComponent, root, { text: "" })
            field.forceActiveFocus()
            keyClick("+")
            compare(field.text, "")
            keyClick("1")
            keyClick(".")
            compare(field.text, "1.")
            verify(!field.acceptableInput)
            keyClick(".")
            compare(field.text, "1.")
            keyClick("5")
            compare(field.text, "1.5")
            verify(field.acceptableInput)
        }

        function test_profileNameField() {
            const dropdown = createTemporaryObject(editableComponent, root)
            spy.target = dropdown
            spy.signalName = "editingFinished"
            mouseClick(findChild(dropdown, "editIcon"))
            verify(dropdown.isEditable)
            const field = findChild(dropdown, "profileNameField")
            verify(field.activeFocus)
            compare(field.text, "Indoor")
            field.selectAll()
            keyClick(Qt.Key_Delete)
            verify(!field.acceptableInput)
            for (const c of "my profile./x_1-2")
                keyClick(c)
            compare(field.text, "myprofilex_1-2")
            keyClick(Qt.Key_Return)
            verify(!dropdown.isEditable)
            compare(spy.count, 1)
            compare(spy.signalArguments[0][0], "myprofilex_1-2")
        }

        function test_editIconNeedsASelection() {
            const dropdown = createTemporaryObject(editableComponent, root, { currentIndex: -1 })
            mouseClick(findChild(dropdown, "editIcon"))
            verify(!dropdown.isEditable)
        }

        function test_childWindowExpander_data() {
            return [
                { tag: "can change", canChange: true, disable: false, expanded: true },
                { tag: "cannot change", canChange: false, disable: false, expanded: false },
                { tag: "disabled", canChange: true, disable: true, expanded: false },
            ]
        }
        function test_childWindowExpander(data) {
            const expander = createTemporaryObject(childExpanderComponent, root,
                                                   { canChangeExpand: data.canChange, disable: data.disable })
            mouseClick(expander, 50, 15)
            compare(expander.expand, data.expanded)
        }

        // Colours as drawn, at a point away from text and borders.
        function test_colours_data() {
            return [
                { tag: "resting Button_KL", component: buttonComponent, props: {}, x: 6, y: 6, colour: "#F46323" },
                { tag: "disabled Button_KL", component: buttonComponent, props: { enabled: false }, x: 6, y: 6,
                  colour: Qt.tint(Colors.primary, Qt.rgba(0x70 / 255, 0x7D / 255, 0x8E / 255, 0.3)) },
                { tag: "Slider_KL handle", component: sliderComponent, props: {}, x: 100, y: 15, colour: "#F46323" },
                { tag: "disabled Slider_KL handle", component: sliderComponent, props: { disable: true }, x: 100, y: 15,
                  colour: "#707D8E" },
                { tag: "CheckBox_KL mark", component: checkComponent, props: {}, x: -1, y: -1, colour: "#F46323" },
                { tag: "ExpanderItem at rest", component: expanderItemComponent, props: {}, x: 190, y: 15,
                  colour: "#003A66" },
            ]
        }
        function test_colours(data) {
            const item = createTemporaryObject(data.component, root, data.props)
            waitForRendering(item)
            const image = grabImage(item)
            let x = data.x
            let y = data.y
            if (x < 0) {
                // the centre of the check box's indicator
                x = item.indicator.x + item.indicator.width / 2
                y = item.indicator.y + item.indicator.height / 2
            }
            const pixel = image.pixel(x, y)
            verify(Qt.colorEqual(pixel, data.colour) || distance(pixel, data.colour) < 0.02,
                   "got " + pixel + ", expected " + data.colour)
        }

        function distance(a, b) {
            const c = Qt.color(b)
            return Math.max(Math.abs(a.r - c.r), Math.abs(a.g - c.g), Math.abs(a.b - c.b))
        }

        // Markup in a text is shown as it is, never rendered.
        function test_markupIsShownLiterally_data() {
            const markup = "<b>cam</b><img src=\"x\">"
            return [
                { tag: "Button_KL", component: buttonComponent, props: { text: markup }, text: item => item.contentItem },
                { tag: "Dropdown_KL", component: dropdownComponent,
                  props: { model: [markup], currentIndex: 0 }, text: item => item.contentItem },
                { tag: "CheckBox_KL", component: checkComponent, props: { text: markup }, text: item => item.contentItem },
                { tag: "ExpanderItem", component: expanderItemComponent, props: { title: markup },
                  text: item => item.children[0] },
            ].map(row => Object.assign(row, { markup: markup }))
        }
        function test_markupIsShownLiterally(data) {
            const item = createTemporaryObject(data.component, root, data.props)
            const label = data.text(item)
            compare(label.textFormat, Text.PlainText)
            compare(label.text, data.markup)
        }

        // A picture of the library for a person to look at.
        function test_zgallery() {
            const gallery = createTemporaryObject(galleryComponent, root)
            waitForRendering(gallery)
            grabImage(gallery).save("viewer_qml_controls.png")
        }
    }

    Component {
        id: galleryComponent
        Rectangle {
            width: root.width
            height: root.height
            color: Colors.primary

            Column {
                x: 10
                y: 10
                spacing: 12

                Row {
                    spacing: 10
                    Button_KL { text: "Confirm"; width: 90; height: 30 }
                    Button_KL { text: "Disabled"; width: 90; height: 30; enabled: false }
                    CheckBox_KL { text: "Auto"; checked: true }
                    CheckBox_KL { text: "Disabled"; disable: true; checked: true }
                    RadioButton_KL { text: "Radio"; checked: true }
                }
                Row {
                    spacing: 10
                    Dropdown_KL { width: 220; model: ["Camera A", "Camera B"]; counter: true; currentIndex: 1 }
                    Dropdown_KL { width: 220; model: ["A"]; placeholderText: "Select Profile..."; currentIndex: -1 }
                    Dropdown_KL { width: 200; model: ["Off"]; disable: true }
                }
                Row {
                    spacing: 10
                    Editable_Dropdown_KL { width: 220; model: ["Indoor"] }
                    SpinBox_KL { width: 110; value: 42 }
                    SpinBox_KL { width: 110; value: 7; disable: true }
                    Number_TextField { text: "-1.5" }
                }
                Row {
                    spacing: 10
                    Slider_KL { width: 265; from: 0; to: 10; value: 3 }
                    Slider_KL { width: 200; disable: true }
                    ToolTip { text: "(OSP) On Sensor Profile" }
                    Triangle { width: 20; height: 20; color: Colors.tertiary }
                }
                Row {
                    spacing: 10
                    Expander { width: 200; height: 30; title: "File" }
                    Expander { width: 200; height: 30; title: "Log"; expand: true; disable: true }
                    ExpanderItem { width: 200; height: 30; title: "Open Image Folder" }
                }
                Row {
                    spacing: 10
                    Rectangle {
                        width: 330; height: 110; color: Colors.secondary
                        Column {
                            x: 5; y: 5; spacing: 6
                            ChildWindowDropdown_KL { width: 190; height: 22; model: ["MJPG", "YUY2"] }
                            TextField_KL { width: 190; text: "/root/Pictures" }
                            ChildWindowExpander { width: 300; height: 30; title: "Beta"; subtitle: "(2 versions)" }
                        }
                    }
                    TextArea_KL { width: 150; height: 110; text: "Header Version: 3\nline two" }
                    ScrollView_KL {
                        width: 150; height: 110
                        TextArea_KL { text: "1\n2\n3\n4\n5\n6\n7\n8\n9\n10\n11" }
                    }
                }
                Row {
                    spacing: 10
                    NavBar {
                        spacing: 7
                        NavItem { text: "Setting"; selected: true }
                        NavItem { text: "Tools" }
                        NavItem { text: "Simulation"; disable: true }
                    }
                    Logo {}
                }
            }
        }
    }
}
