// Rules of the capture buttons: whether a camera can be recorded and the
// text of the recording clock.
.pragma library

// Uncompressed frames above this many pixels (9 x 1024 x 1024) are too large
// to record; MJPG frames of any size can be.
var largestRawRecording = 9 * 1024 * 1024

function hasDevices(devList) {
    return !!devList && !!devList.name && devList.name.length > 0
}

function canRecord(streaming, devices, format, width, height) {
    if (!streaming || !devices)
        return false
    return format === "MJPG" || width * height <= largestRawRecording
}

function twoDigits(value) {
    return value < 10 ? "0" + value : String(value)
}

// "hh:mm:ss" of a number of seconds; the hours are not capped.
function clockText(seconds) {
    const hours = Math.floor(seconds / 3600)
    const minutes = Math.floor(seconds / 60) % 60
    return [hours, minutes, seconds % 60].map(twoDigits).join(":")
}
