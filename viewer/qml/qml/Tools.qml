// The tools panel of the "Tools" tab; its sections are laid out here as the
// panel is built in full.
import QtQuick

Item {
    id: tools
}
