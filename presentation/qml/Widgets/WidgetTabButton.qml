import QtQuick 2.12
import Tessaly.Theme 1.0
import "../Controls"
import "../Items"

// A tab of the page frame that can carry the notification dot.
TslTabButton {
    id: tab

    property bool badgeVisible: false

    ItemBadge {
        visible: tab.badgeVisible
        size: 8
        anchors.top: parent.top
        anchors.right: parent.right
        anchors.topMargin: 2
        anchors.rightMargin: 2
    }
}
