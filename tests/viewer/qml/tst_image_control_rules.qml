// The rules of the image-control panel's fields and choice lists, where
// the panel's own ranges do not reach them.
import QtQuick
import QtTest
import "qrc:/qml/ImageControls.js" as ImageControls

WaitingTestCase {
    name: "ImageControlRules"

    function test_fieldValue_data() {
        return [
            { tag: "no multiple of the step in the range: the limited value", text: "2805", from: 2801, to: 2809,
              step: 10, decimals: 0, value: 2805 },
            { tag: "negative range, rounded from 0", text: "-7", from: -10, to: 10, step: 5, decimals: 0, value: -5 },
            { tag: "step 0 counts 1", text: "17", from: 0, to: 48, step: 0, decimals: 0, value: 17 },
            { tag: "a fractional step", text: "0.26", from: 0, to: 1, step: 0.1, decimals: 1, value: 0.3 },
            { tag: "blank text counts 0", text: "", from: -2, to: 2, step: 0.1, decimals: 1, value: 0 },
        ]
    }
    function test_fieldValue(data) {
        compare(ImageControls.fieldValue(data.text, data.from, data.to, data.step, data.decimals), data.value)
    }

    function test_convertExposure_data() {
        return [
            { tag: "to ms keeps the integer part", number: 999, toMs: true, value: 0 },
            { tag: "to ms at most 1000", number: 1000000, toMs: true, value: 1000 },
            { tag: "to us at most 1000000", number: 1000, toMs: false, value: 1000000 },
        ]
    }
    function test_convertExposure(data) {
        compare(ImageControls.convertExposure(data.number, data.toMs), data.value)
    }
}
