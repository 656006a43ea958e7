// Rules of the application update windows: the manifest record a platform
// reads and the comparison of versions by their keys.
.pragma library
.import "ManifestText.js" as ManifestText

const stableRecord = "optavoviewer_windows_x64"
const betaRecord = "optavoviewer_windows_x64_beta"
const linuxRecord = "optavoviewer_linux_x86"

// The comparison key of a version: its first four dot-separated parts, each
// without its non-digits and padded with leading zeros to two digits (a
// missing part is "00"), in one number text: "24.11.1" gives "24110100",
// and so does "24.11.1-beta".
function versionKey(version) {
    const parts = String(version === undefined || version === null ? "" : version).split(".")
    let key = ""
    for (let i = 0; i < 4; ++i) {
        const digits = i < parts.length ? parts[i].replace(/[^0-9]/g, "") : ""
        key += digits.length >= 2 ? digits : ("00" + digits).slice(-2)
    }
    return key
}

function isBeta(version) {
    return String(version).indexOf("beta") !== -1
}

// The manifest record the application-update window shows on `os` for the
// running `version`.
function platformRecord(os, version) {
    if (os !== "windows")
        return linuxRecord
    return isBeta(version) ? betaRecord : stableRecord
}

// Whether the software-update window offers an update: the server's version
// (of the beta record for a running beta, else of the stable one) has a
// greater key than the running version, or the beta preference differs from
// whether the running version is a beta. `isGreater` compares two keys.
function hasNewVersion(manifest, version, betaPreference, isGreater) {
    const record = manifest ? manifest[isBeta(version) ? betaRecord : stableRecord] : undefined
    const serverKey = versionKey(record ? record.version : "")
    return isGreater(serverKey, versionKey(version)) || isBeta(version) !== betaPreference
}

// The release notes as the application-update window shows them: a heading,
// an empty line and the numbered entries.
function releaseNotes(version, description) {
    let text = "OptavoViewer " + version + " includes the following improvements and bug fixes:" + "\n"
    const entries = Array.isArray(description) ? description : []
    for (let i = 0; i < entries.length; ++i)
        text += "\n" + "  " + (i + 1) + ". " + entries[i]
    return ManifestText.bounded(text)
}
