import QtQuick 2.12
import QtQuick.Templates 2.12 as T
import Tessaly.Theme 1.0

T.SpinBox {
    id: control

    // On focus, select the sign too (true) or only the digits after it.
    property bool selectSign: false

    implicitWidth: Math.max(implicitBackgroundWidth + leftInset + rightInset,
                            contentItem.implicitWidth + leftPadding + rightPadding)
    implicitHeight: Math.max(implicitBackgroundHeight + topInset + bottomInset,
                             implicitContentHeight + topPadding + bottomPadding)
    padding: 6
    editable: true
    font.family: "MicrogrammaExtDMed"
    font.pixelSize: Theme.fontSize
    font.letterSpacing: Theme.fontSpacing

    validator: IntValidator {
        bottom: Math.min(control.from, control.to)
        top: Math.max(control.from, control.to)
    }

    textFromValue: function(value, locale) {
        return (value > 0 ? "+" : "") + Number(value).toLocaleString(locale, 'f', 0)
    }

    valueFromText: function(text, locale) {
        try {
            return Number.fromLocaleString(locale, text.replace("+", ""))
        } catch (error) {
            return control.value
        }
    }

    function selectOnFocus() {
        if (!field.activeFocus)
            return
        // Leave a sign out of the selection, so typing keeps it.
        var signed = field.text.length > 0 && (field.text[0] === "+" || field.text[0] === "-")
        field.select(control.selectSign || !signed ? 0 : 1, field.length)
    }

    contentItem: TextInput {
        id: field
        z: 2
        text: control.displayText
        font: control.font
        color: control.enabled ? Theme.fontColorEnabled : Theme.fontColorDisabled
        selectionColor: Theme.backgroundColorHighlighted
        selectedTextColor: Theme.backgroundColorEmpty
        horizontalAlignment: Qt.AlignHCenter
        verticalAlignment: Qt.AlignVCenter
        readOnly: !control.editable
        validator: control.validator
        inputMethodHints: control.inputMethodHints
        clip: width < implicitWidth

        // A click that gives the focus places the cursor after this runs,
        // so the selection waits for the press to be handled.
        onActiveFocusChanged: if (activeFocus) Qt.callLater(control.selectOnFocus)
    }

    background: Rectangle {
        implicitWidth: 50
        implicitHeight: 30
        color: control.activeFocus ? Theme.backgroundColorTranslucentFocused : Theme.backgroundColorTranslucent
        border.width: 1
        border.color: !control.enabled ? Theme.borderColorDisabled
                    : control.activeFocus ? Theme.borderColorHighlighted
                    : Theme.borderColorEnabled
    }
}
