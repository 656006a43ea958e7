// The tab bar: a row of NavItems of which one is selected.
import QtQuick

Row {
    id: bar

    property var selectedItem: null
    property int selectedIndex: -1

    height: 35

    function handleItemClicked(item) {
        if (bar.selectedItem)
            bar.selectedItem.selected = false
        item.selected = true
        bar.selectedItem = item
        for (let i = 0; i < bar.children.length; ++i) {
            if (bar.children[i] === item)
                bar.selectedIndex = i
        }
    }
}
