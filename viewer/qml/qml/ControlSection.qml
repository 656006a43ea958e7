// A collapsible section of the image-control panel. Its open state is shared
// with the section of the same title in the other control mode: the owner
// binds `shared` to one state per title and stores `toggled`'s value there.
import QtQuick
import "../components"

Expander {
    id: section

    signal toggled(bool open)

    property bool shared: false
    default property alias content: body.data
    readonly property alias body: body

    height: section.expand ? body.height + 45 : 30

    Binding on expand { value: section.shared }
    onExpandChanged: {
        if (section.expand !== section.shared)
            section.toggled(section.expand)
    }

    Column {
        id: body
        x: 10
        y: 30
        spacing: 10
        visible: section.expand
    }
}
