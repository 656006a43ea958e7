// The register script of the service window: one command a line, its fields
// separated by commas, run in order against the controller.
.pragma library

// Command name -> field count (the command included), the controller call
// with the other fields as they are, and whether it reads (a text answer)
// or writes (a bool answer).
const commands = {
    "GR": { fields: 5, read: true, call: (c, f) => c.getGenI2CRead(f[1], f[2], f[3], f[4]) },
    "GW": { fields: 6, read: false, call: (c, f) => c.setGenI2CWrite(f[1], f[2], f[3], f[4], f[5]) },
    "SR": { fields: 3, read: true, call: (c, f) => c.getSensorReg(f[1], f[2]) },
    "SW": { fields: 4, read: false, call: (c, f) => c.setSensorReg(f[1], f[2], f[3]) },
    "AR": { fields: 2, read: true, call: (c, f) => c.getAP1302I2CRead(f[1]) },
    "AW": { fields: 3, read: false, call: (c, f) => c.setAP1302I2CRead(f[1], f[2]) },
}

// The result of one line: "" for a line that is no command, else the line
// and "-->TRUE" (a write), "-->TRUE, " and the value (a read) or "-->FALSE".
// `failed` tells whether the call failed, which ends the run.
function runLine(line, controller) {
    const fields = line.split(",")
    const command = Object.prototype.hasOwnProperty.call(commands, fields[0]) ? commands[fields[0]] : null
    if (!command || fields.length !== command.fields)
        return { text: "", failed: false }
    const answer = command.call(controller, fields)
    if (command.read && typeof answer === "string" && answer.length > 0)
        return { text: line + "-->TRUE, " + answer, failed: false }
    if (!command.read && answer === true)
        return { text: line + "-->TRUE", failed: false }
    return { text: line + "-->FALSE", failed: true }
}

// Runs the whole script and returns its result lines joined by line breaks,
// one per script line. Only the whole line is trimmed: the fields reach the
// controller with their blanks. After a failed call every further line gives
// an empty result line and calls nothing.
function run(script, controller) {
    const results = []
    let stopped = false
    for (const raw of String(script).split("\n")) {
        if (stopped) {
            results.push("")
            continue
        }
        const result = runLine(raw.trim(), controller)
        results.push(result.text)
        stopped = result.failed
    }
    return results.join("\n")
}
