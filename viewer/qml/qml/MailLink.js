// The mail link of the report window.
.pragma library

// A "mailto:" link to `address` with `subject` and `body`. Every part is
// percent-encoded (line breaks as CR LF), the address too but for its "@",
// so that no character of a configured address or of the texts can add a
// field of its own to the link.
function mailUrl(address, subject, body) {
    const crlf = String(body).replace(/\r?\n/g, "\r\n")
    return "mailto:" + encodeURIComponent(address).replace(/%40/g, "@")
            + "?subject=" + encodeURIComponent(subject) + "&body=" + encodeURIComponent(crlf)
}
