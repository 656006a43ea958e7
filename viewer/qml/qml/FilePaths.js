// The local paths behind the URLs the file and folder dialogs give.
.pragma library

// The chosen URL as a local path: the first scheme prefix from the left is
// removed ("file://" at the start on Linux, "file:///" on other systems, or
// anywhere "file:", "qrc://" or "http://"), then percent escapes are decoded.
function localPath(url, os) {
    const start = os === "linux" ? "^file://" : "^file:///"
    const text = String(url).replace(new RegExp(start + "|file:|qrc://|http://"), "")
    try {
        return decodeURIComponent(text)
    } catch (malformed) {
        // A stray "%" that starts no escape is kept as it is.
        return text
    }
}

// The file the report dialog proposes: the download folder and a name that
// carries the controller's date-time text, as a URL.
function reportFile(fileUrl, downloadPath, dateTime) {
    return fileUrl + downloadPath + "/optavoviewer_log_" + dateTime + ".zip"
}
