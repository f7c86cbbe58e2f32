import QtQuick 2.12
import QtQuick.Templates 2.12 as T
import QtQuick.Window 2.12
import Tessaly.Theme 1.0

T.ComboBox {
    id: control

    implicitWidth: Math.max(implicitBackgroundWidth + leftInset + rightInset,
                            implicitContentWidth + leftPadding + rightPadding)
    implicitHeight: Math.max(implicitBackgroundHeight + topInset + bottomInset,
                             implicitContentHeight + topPadding + bottomPadding,
                             implicitIndicatorHeight + topPadding + bottomPadding)
    padding: 6
    spacing: 6
    leftPadding: padding + (!control.mirrored || !indicator || !indicator.visible ? 0 : indicator.width + spacing)
    rightPadding: padding + (control.mirrored || !indicator || !indicator.visible ? 0 : indicator.width + spacing)
    font.family: "MicrogrammaExtDMed"
    font.pixelSize: Theme.fontTitleSize
    font.letterSpacing: Theme.fontTitleSpacing

    delegate: T.ItemDelegate {
        id: row
        width: ListView.view ? ListView.view.width : implicitWidth
        implicitWidth: implicitContentWidth + leftPadding + rightPadding
        implicitHeight: 40
        padding: 12
        text: control.textRole ? (Array.isArray(control.model) ? modelData[control.textRole] : model[control.textRole])
                               : modelData
        font.family: control.font.family
        font.pixelSize: control.font.pixelSize
        font.letterSpacing: control.font.letterSpacing
        font.weight: control.currentIndex === index ? Font.DemiBold : Font.Normal
        highlighted: control.highlightedIndex === index
        hoverEnabled: control.hoverEnabled

        contentItem: Text {
            text: row.text
            font: row.font
            color: Theme.fontColorEnabled
            verticalAlignment: Text.AlignVCenter
            elide: Text.ElideRight
        }

        background: Rectangle {
            color: row.highlighted ? Theme.backgroundColorHighlighted : Theme.backgroundColorEmpty
            border.width: 1
            border.color: Theme.borderColorEnabled
        }
    }

    indicator: TslVectorImage {
        x: control.mirrored ? control.padding : control.width - width - control.padding
        y: control.topPadding + (control.availableHeight - height) / 2
        width: 16
        height: 16
        source: control.enabled ? "qrc:/images/arrow-down.svg" : "qrc:/images/arrow-down-disabled.svg"
    }

    contentItem: Text {
        text: control.displayText
        font: control.font
        color: control.enabled ? Theme.fontColorEnabled : Theme.fontColorDisabled
        verticalAlignment: Text.AlignVCenter
        elide: Text.ElideRight
    }

    background: Rectangle {
        implicitWidth: 140
        implicitHeight: 36
        color: control.visualFocus || control.popup.visible ? Theme.backgroundColorTranslucentFocused
                                                             : Theme.backgroundColorTranslucent
        border.width: 1
        border.color: !control.enabled ? Theme.borderColorDisabled
                    : control.down || control.popup.visible ? Theme.borderColorHighlighted
                    : Theme.borderColorEnabled
    }

    popup: T.Popup {
        y: control.height
        width: control.width
        height: Math.min(contentItem.implicitHeight + topPadding + bottomPadding,
                         control.Window.height - topMargin - bottomMargin)
        topMargin: 6
        bottomMargin: 6
        padding: 0

        contentItem: ListView {
            clip: true
            implicitHeight: contentHeight
            model: control.delegateModel
            currentIndex: control.highlightedIndex
            highlightMoveDuration: 0
            boundsBehavior: Flickable.StopAtBounds

            T.ScrollBar.vertical: TslScrollBar {}
        }

        background: Rectangle {
            color: Theme.backgroundColorEmpty
        }
    }
}
