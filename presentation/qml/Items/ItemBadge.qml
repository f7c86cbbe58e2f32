import QtQuick 2.12
import Tessaly.Theme 1.0

// The notification dot.
Rectangle {
    property real size: 8

    width: size
    height: size
    radius: size / 2
    color: Theme.backgroundColorHighlighted
}
