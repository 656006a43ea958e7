// The firmware manifest as the firmware windows read it: which lists a
// camera takes, the entries they name, the " (now)" mark and the file names
// proposed for saving an entry.
.pragma library
.import "ManifestText.js" as ManifestText

function isObject(value) {
    return value !== null && typeof value === "object" && !Array.isArray(value)
}

// The manifest keys of a USB camera's lists: a name with "JLI" takes the JLI
// lists (also when it holds "JLK" too), else one with "JLK" the JLK lists,
// else the ordinary ones.
function uvcKeys(deviceName) {
    const name = String(deviceName)
    const kind = name.indexOf("JLI") !== -1 ? "uvc_jli_firmware"
               : name.indexOf("JLK") !== -1 ? "uvc_jlk_firmware" : "uvc_firmware"
    return { list: kind, pool: kind + "_pool" }
}

// The sensor firmware prefix of a camera name: fields are the parts between
// "-" signs. "QAMS-" and the second field for QAMS and JMS cameras, "QAMS-"
// and the third for JLK cameras, "QAMI-" and the second otherwise; "-M" is
// added for a mono sensor (colour space "M").
function sensorPrefix(deviceName, colorSpace) {
    const name = String(deviceName)
    const fields = name.split("-")
    const field = i => fields.length > i ? fields[i] : ""
    let prefix
    if (name.indexOf("QAMS") !== -1 || name.indexOf("JMS") !== -1)
        prefix = "QAMS-" + field(1)
    else if (name.indexOf("JLK") !== -1)
        prefix = "QAMS-" + field(2)
    else
        prefix = "QAMI-" + field(1)
    return colorSpace === "M" ? prefix + "-M" : prefix
}

// The entries of one list ("stable" or "beta") of `lists`, looked up in
// `pool` in the list's order. Keys without an entry object are left out.
function lookUp(lists, which, pool) {
    if (!isObject(lists) || !Array.isArray(lists[which]) || !isObject(pool))
        return []
    const entries = []
    for (const key of lists[which]) {
        const entry = pool[key]
        if (isObject(entry))
            entries.push(entry)
    }
    return entries
}

// { stable, beta }: the entries of the manifest list `listKey` (for the
// sensor lists, its member `prefix`) looked up in `poolKey`. A missing
// manifest, list or prefix gives empty lists.
function entries(manifest, listKey, poolKey, prefix) {
    if (!isObject(manifest))
        return { stable: [], beta: [] }
    let lists = manifest[listKey]
    if (prefix !== undefined)
        lists = isObject(lists) ? lists[prefix] : undefined
    const pool = manifest[poolKey]
    return { stable: lookUp(lists, "stable", pool), beta: lookUp(lists, "beta", pool) }
}

function uvcEntries(manifest, deviceName) {
    const keys = uvcKeys(deviceName)
    return entries(manifest, keys.list, keys.pool)
}

function sensorEntries(manifest, prefix) {
    return entries(manifest, "isp_firmware", "isp_firmware_pool", prefix)
}

// The beta entries followed by the stable ones.
function betaFirst(lists) {
    return lists.beta.concat(lists.stable)
}

// An entry's text field, empty when the entry lacks it.
function text(entry, key) {
    return isObject(entry) && entry[key] !== undefined && entry[key] !== null ? String(entry[key]) : ""
}

// An entry's text field as a window shows it: bounded as every manifest
// text.
function shownText(entry, key) {
    return ManifestText.bounded(text(entry, key))
}

// A list row's text: the version (bounded), marked " (now)" when it is
// exactly the camera's current version text.
function rowText(version, currentUse) {
    const shown = ManifestText.bounded(version)
    return String(version) === String(currentUse) ? shown + " (now)" : shown
}

// The release note lines joined by line breaks, bounded as every manifest
// text the windows show.
function noteText(entry) {
    const note = isObject(entry) ? entry["note"] : undefined
    return ManifestText.bounded(Array.isArray(note) ? note.map(line => String(line)).join("\n")
                                                    : text(entry, "note"))
}

// The USB-controller file-name stem for the camera's current name.
function uvcFileStem(deviceName) {
    const name = String(deviceName)
    return name.indexOf("JLI") !== -1 ? "UVC_JLI"
         : name.indexOf("JLK") !== -1 ? "UVC_JLK"
         : name.indexOf("JMS") !== -1 ? "JMS_UVC" : "JMR_UVC"
}

// A version from the server as part of a file name: anything but letters,
// digits, dots, dashes and underscores becomes "_", so the name stays one
// file inside the proposed folder.
function fileNamePart(version) {
    return String(version).replace(/[^A-Za-z0-9._-]/g, "_")
}

// The file the UVC window proposes, as a path.
function uvcFile(downloadPath, stem, version) {
    return downloadPath + "/" + stem + "_" + fileNamePart(version) + ".img"
}

// The file the sensor window proposes, as a path.
function sensorFile(downloadPath, prefix, colorSpace, version) {
    return downloadPath + "/" + prefix + "_" + (colorSpace === "M" ? "Mono" : "Color") + "_"
            + fileNamePart(version) + ".bin"
}
