// The rules of the image-control panel's fields and choice lists.
.pragma library

// The value a slider row takes from the text typed into its field.
// Whole-number rows (decimals 0) take the text's integer part, limit it to
// the range and round it to the nearest multiple of the step counted from 0
// (a step of 0 counts as 1), kept inside the range: the nearest multiple
// that lies in it, or the limited value when no multiple does. Rows with
// decimals take the number itself, limited to the range and rounded to that
// many decimals. Text that is not a number counts 0.
function fieldValue(text, from, to, step, decimals) {
    if (decimals > 0) {
        const number = clamp(toNumber(text, parseFloat), from, to)
        return Number(number.toFixed(decimals))
    }
    const value = clamp(toNumber(text, parseInt), from, to)
    const unit = Math.abs(step) > 0 ? Math.abs(step) : 1
    const lowest = Math.ceil(from / unit) * unit
    const highest = Math.floor(to / unit) * unit
    if (lowest > highest)
        return value
    return clamp(Math.round(value / unit) * unit, lowest, highest)
}

// The text a field shows for a value of a row with that many decimals.
function valueText(value, decimals) {
    return Number(value).toFixed(decimals)
}

// The slider step for a step the camera reports (0 counts as 1).
function sliderStep(step) {
    return step === 0 ? 1 : step
}

function clamp(value, from, to) {
    return Math.min(Math.max(value, from), to)
}

function toNumber(text, parse) {
    const number = parse(String(text).trim(), 10)
    return isNaN(number) ? 0 : number
}

// The choice lists whose rows stand for camera values: the row of a value
// (-1 when no row stands for it).
const filterValues = [0, 3, 6, 7, 15]
const flickValues = [0, 12801, 15361, 14]

function rowOfValue(values, value) {
    return values.indexOf(value)
}

// The ISP exposure mode of the radios: 1 automatic, 2 automatic gain (AGC),
// anything else manual (0).
function exposureModeOf(aeMode) {
    return aeMode === 1 || aeMode === 2 ? aeMode : 0
}

// The exposure time a number shown in one unit becomes in the other:
// microseconds to milliseconds keep the integer part of the quotient, up to
// 1000; milliseconds to microseconds multiply, up to 1000000.
function convertExposure(number, toMilliseconds) {
    if (toMilliseconds)
        return Math.min(Math.floor(number / 1000), 1000)
    return Math.min(number * 1000, 1000000)
}

// True when the AGC exposure mode is offered: not on a MIPI camera that is
// not a QAMS one, on a USB camera only after the USB-controller firmware
// "24.07.03.00" and on a QAMS camera only after the sensor firmware
// "24.07.01.00". isGreater is the shell's version compare.
function agcAllowed(isMipi, isQAMS, uvcVersion, ispVersion, isGreater) {
    if (isMipi && !isQAMS)
        return false
    if (!isMipi && !isGreater(uvcVersion, "24.07.03.00"))
        return false
    if (isQAMS && !isGreater(ispVersion, "24.07.01.00"))
        return false
    return true
}
