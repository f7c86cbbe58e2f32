import QtQuick 2.12
import QtQuick.Templates 2.12 as T
import Tessaly.Theme 1.0

T.TextField {
    id: control

    implicitWidth: implicitBackgroundWidth + leftInset + rightInset
                   || Math.max(contentWidth, placeholder.implicitWidth) + leftPadding + rightPadding
    implicitHeight: Math.max(implicitBackgroundHeight + topInset + bottomInset,
                             contentHeight + topPadding + bottomPadding,
                             placeholder.implicitHeight + topPadding + bottomPadding)
    padding: 6
    font.family: "MicrogrammaExtDMed"
    font.pixelSize: Theme.fontSize
    font.letterSpacing: Theme.fontSpacing
    color: enabled ? Theme.fontColorEnabled : Theme.fontColorDisabled
    selectionColor: Theme.backgroundColorHighlighted
    selectedTextColor: Theme.backgroundColorEmpty
    placeholderTextColor: Theme.fontColorDisabled
    verticalAlignment: TextInput.AlignVCenter
    selectByMouse: true

    Text {
        id: placeholder
        x: control.leftPadding
        y: control.topPadding
        width: control.width - (control.leftPadding + control.rightPadding)
        height: control.height - (control.topPadding + control.bottomPadding)
        text: control.placeholderText
        font: control.font
        color: control.placeholderTextColor
        verticalAlignment: control.verticalAlignment
        horizontalAlignment: control.horizontalAlignment
        elide: Text.ElideRight
        visible: !control.length && !control.preeditText
    }

    background: Rectangle {
        implicitWidth: 200
        implicitHeight: 30
        color: control.activeFocus ? Theme.backgroundColorTranslucentFocused : Theme.backgroundColorTranslucent
        border.width: 1
        border.color: !control.enabled ? Theme.borderColorDisabled
                    : control.activeFocus ? Theme.borderColorHighlighted
                    : Theme.borderColorEnabled
    }
}
