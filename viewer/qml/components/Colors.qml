// The palette of the user interface. Dark surfaces (the main window and its
// panels) are primary with secondary text and borders; child windows, lists
// and text areas are secondary with primary text; actions are tertiary with
// white text; disabled parts are disableGary.
pragma Singleton
import QtQuick

QtObject {
    readonly property color primary: "#003A66"
    readonly property color primaryHover: "#6688A3"
    readonly property color primaryClick: "#326184"
    readonly property color darkBlue: "#113355"
    readonly property color secondary: "#B6CCD9"
    readonly property color secondary2: "#B5CCD8"
    readonly property color tertiary: "#F46323"
    readonly property color tertiaryHover: "#FF823C"
    readonly property color tertiaryClick: "#D44A1A"
    readonly property color white: "#FFF"
    readonly property color whiteHover: "#EAEAEA"
    readonly property color whiteClick: "#C8C8C8"
    readonly property color disableGary: "#707D8E"
    readonly property color alert: "#E50012"
    readonly property color focusBorder: "#2b85aa"
    readonly property color hoverBorder: "#b6ccd9"
    readonly property color alertBorder: "#ad0909"
}
