import QtQuick 2.12
import QtQuick.Layouts 1.12
import Tessaly.Theme 1.0
import "../Controls"

DlgFrame {
    id: dlg

    property string text
    property var variants: []
    readonly property int selectedIndex: _selectedIndex
    property int _selectedIndex: -1

    signal selected(int index)

    closeIcon: true

    // -1 checks none.
    function setSelected(index) {
        for (var i = 0; i < options.count; ++i) {
            var option = options.itemAt(i)
            if (option)
                option.checked = (i === index)
        }
        _selectedIndex = (index >= 0 && index < options.count) ? index : -1
    }

    function ok() {
        if (_selectedIndex < 0)
            return
        var index = _selectedIndex
        close()
        selected(index)
    }

    onVariantsChanged: _selectedIndex = -1
    onKeyEscape: close()
    onKeyReturn: ok()

    TslText {
        text: dlg.text
        visible: text !== ""
        font.pixelSize: Theme.fontTitleSize
        horizontalAlignment: Text.AlignHCenter
        Layout.alignment: Qt.AlignHCenter
    }

    ColumnLayout {
        spacing: 5
        Layout.alignment: Qt.AlignLeft

        Repeater {
            id: options
            model: dlg.variants

            TslRadioButton {
                objectName: "option" + index
                text: modelData
                onCheckedChanged: {
                    if (checked)
                        dlg._selectedIndex = index
                    else if (dlg._selectedIndex === index)
                        dlg._selectedIndex = -1
                }
            }
        }
    }

    RowLayout {
        spacing: 20
        Layout.alignment: Qt.AlignHCenter

        TslButtonDialog {
            objectName: "okButton"
            text: qsTr("OK")
            enabled: dlg._selectedIndex >= 0
            onClicked: dlg.ok()
        }
        TslButtonDialog {
            objectName: "cancelButton"
            text: qsTr("CANCEL")
            onClicked: dlg.close()
        }
    }
}
