// Version texts of the application and the firmware.
.pragma library

// True when newVer is a later dotted version than oldVer. "-beta" is ignored;
// the parts of newVer are compared in order as integers (a missing or
// non-numeric part counts 0); parts of oldVer beyond newVer's are not read.
function isGreater(newVer, oldVer) {
    const newParts = String(newVer).replace("-beta", "").split(".")
    const oldParts = String(oldVer).replace("-beta", "").split(".")
    for (let i = 0; i < newParts.length; ++i) {
        const a = toPart(newParts[i])
        const b = toPart(oldParts[i])
        if (a > b)
            return true
        if (a < b)
            return false
    }
    return false
}

function toPart(text) {
    const value = parseInt(text, 10)
    return isNaN(value) ? 0 : value
}
