import QtQuick 2.12
import QtQuick.Templates 2.12 as T
import Tessaly.Theme 1.0

T.TabBar {
    id: control

    implicitWidth: Math.max(implicitBackgroundWidth + leftInset + rightInset,
                            contentWidth + leftPadding + rightPadding)
    implicitHeight: Math.max(implicitBackgroundHeight + topInset + bottomInset,
                             contentHeight + topPadding + bottomPadding)
    spacing: 30

    contentItem: ListView {
        id: view
        model: control.contentModel
        currentIndex: control.currentIndex
        spacing: control.spacing
        orientation: ListView.Horizontal
        boundsBehavior: Flickable.StopAtBounds
        flickableDirection: Flickable.AutoFlickIfNeeded
        snapMode: ListView.SnapToItem
        highlightMoveDuration: App.animationsEnabled ? 200 : 0
        highlightRangeMode: ListView.ApplyRange
        preferredHighlightBegin: 20
        preferredHighlightEnd: width - 20

        // The line under the current tab; a child of the list's content, so
        // it scrolls with the tabs.
        Rectangle {
            objectName: "tabLine"
            z: 2
            y: 34
            height: 2
            x: view.currentItem ? view.currentItem.x : 0
            width: view.currentItem ? view.currentItem.width : 0
            color: Theme.borderColorHighlighted
            visible: view.currentItem !== null

            Behavior on x {
                enabled: App.animationsEnabled
                NumberAnimation { duration: 200; easing.type: Easing.OutCubic }
            }
            Behavior on width {
                enabled: App.animationsEnabled
                NumberAnimation { duration: 200; easing.type: Easing.OutCubic }
            }
        }
    }
}
