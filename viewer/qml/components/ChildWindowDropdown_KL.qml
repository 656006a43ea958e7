// Combo box of the light child windows: primary text on secondary rows, the
// dark-blue arrow (the blue one on a black background) turned while open,
// and no placeholder.
import QtQuick

Dropdown_KL {
    id: control

    property bool isBlackBackground: false

    textColor: control.isBlackBackground ? Colors.secondary : Colors.primary
    lineColor: control.isBlackBackground ? Colors.secondary : Colors.primary
    entryTextColor: Colors.primary
    entryColor: Colors.secondary
    popupColor: Colors.secondary
    showPlaceholder: false
    rotateArrow: true
    arrowNormalSource: control.isBlackBackground ? "../assets/dropdown_blue_normal.svg"
                                                 : "../assets/dropdown_darkblue_normal.svg"
    arrowHoverSource: control.isBlackBackground ? "../assets/dropdown_blue_mouseover.svg"
                                                : "../assets/dropdown_darkblue_mouseover.svg"
    arrowPressSource: control.isBlackBackground ? "../assets/dropdown_blue_click.svg"
                                                : "../assets/dropdown_darkblue_click.svg"
}
