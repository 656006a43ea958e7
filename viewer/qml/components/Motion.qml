// Durations of the user interface's long animations (progress glides and the
// like) come from here: each is its nominal length times `scale`, which
// tests set small so that none waits for a glide of many seconds.
pragma Singleton
import QtQuick

QtObject {
    property real scale: 1

    function duration(ms) {
        return ms * scale
    }
}
