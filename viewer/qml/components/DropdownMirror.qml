// Placed inside a dropdown, makes it mirror `followed`: its current index
// follows `followed`'s and it is disabled whenever that one is. A user's pick
// first changes the mirror's own index; its owner then sets `followed`'s in
// `clicked`, and the index is bound again on the next turn of the event loop
// (a change of the model resets a combo box's index, which is undone so).
// An invisible item rather than a Connections at the root: a root
// Connections' handlers run in the file that declares it, where this file's
// ids are unknown.
import QtQuick

Item {
    id: mirror

    // The dropdown followed; the mirroring one is the parent.
    required property var followed

    function follow() {
        mirror.parent.currentIndex = Qt.binding(() => mirror.followed.currentIndex)
    }

    visible: false

    Component.onCompleted: {
        mirror.parent.disable = Qt.binding(() => mirror.followed.disable)
        mirror.follow()
    }

    Connections {
        target: mirror.parent

        function onCurrentIndexChanged() {
            if (mirror.parent.currentIndex !== mirror.followed.currentIndex)
                Qt.callLater(mirror.follow)
        }
    }
}
