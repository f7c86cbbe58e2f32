import QtQuick 2.12
import QtQuick.Window 2.12
import QtQuick.Layouts 1.12
import Tessaly.Theme 1.0
import "../Controls"

// What every dialog shares: a modal frameless window as large as its
// content, a bordered frame that holds the keyboard focus, the title row
// with its icons and the line under it. Shown through DlgQueue.
Window {
    id: dlg

    // The window's own title is the one shown in the title row.
    // False refuses every attempt to close the window (keys, icon, window
    // system, close()); the dialog can still be hidden by whoever owns it.
    property bool closable: true
    property bool attentionIcon: false
    property bool minimizeIcon: false
    property bool closeIcon: false
    property int margins: 20
    property int minimumContentWidth: 0
    property int spacing: 16

    default property alias content: body.data

    signal minimizeClicked()
    signal keyEscape()
    signal keyReturn()

    flags: Qt.Dialog | Qt.FramelessWindowHint
    modality: Qt.WindowModal
    color: Theme.backgroundColorDialog
    width: frame.implicitWidth
    height: frame.implicitHeight
    minimumWidth: width
    minimumHeight: height
    maximumWidth: width
    maximumHeight: height

    onClosing: close.accepted = dlg.closable

    // Over the window it belongs to.
    function centerOnParent() {
        var parentWindow = dlg.transientParent
        if (!parentWindow)
            return
        dlg.x = parentWindow.x + Math.round((parentWindow.width - dlg.width) / 2)
        dlg.y = parentWindow.y + Math.round((parentWindow.height - dlg.height) / 2)
    }

    onVisibleChanged: {
        if (!visible)
            return
        centerOnParent()
        requestActivate()
        frame.forceActiveFocus()
    }

    Rectangle {
        id: frame
        objectName: "dlgFrame"
        // Sized by its content, not by the window: the window takes its new
        // size only once shown, and a frame resized then kept drawing its
        // border at the old size.
        width: implicitWidth
        height: implicitHeight
        implicitWidth: Math.max(dlg.minimumContentWidth, column.implicitWidth + 2 * dlg.margins)
        implicitHeight: column.implicitHeight + 2 * dlg.margins
        color: Theme.backgroundColorDialog
        border.width: 1
        border.color: Theme.borderColorEnabled
        focus: true

        Keys.onEscapePressed: dlg.keyEscape()
        Keys.onReturnPressed: dlg.keyReturn()
        Keys.onEnterPressed: dlg.keyReturn()

        ColumnLayout {
            id: column
            anchors.fill: parent
            anchors.margins: dlg.margins
            spacing: dlg.spacing

            RowLayout {
                id: titleRow
                visible: dlg.title !== "" || dlg.closeIcon || dlg.minimizeIcon
                Layout.fillWidth: true
                spacing: 10

                TslVectorImage {
                    visible: dlg.attentionIcon && dlg.title !== ""
                    source: visible ? "qrc:/images/status/attention.svg" : ""
                    Layout.preferredWidth: 24
                    Layout.preferredHeight: 22
                }
                TslTextDialogTitle {
                    text: dlg.title
                    visible: text !== ""
                    Layout.alignment: Qt.AlignVCenter
                }
                Item {
                    Layout.fillWidth: true
                }
                TslIconButton {
                    objectName: "dlgMinimizeIcon"
                    visible: dlg.minimizeIcon
                    source: visible ? "qrc:/buttons/dlg_minimize.svg" : ""
                    Layout.preferredWidth: 16
                    Layout.preferredHeight: 16
                    onClicked: dlg.minimizeClicked()
                }
                TslIconButton {
                    objectName: "dlgCloseIcon"
                    visible: dlg.closeIcon
                    enabled: dlg.closable
                    source: visible ? "qrc:/buttons/dlg_close.svg" : ""
                    Layout.preferredWidth: 16
                    Layout.preferredHeight: 16
                    onClicked: dlg.close()
                }
            }

            Rectangle {
                visible: titleRow.visible
                color: Theme.backgroundColorEnabled
                Layout.fillWidth: true
                Layout.preferredHeight: 1
            }

            ColumnLayout {
                id: body
                spacing: dlg.spacing
                Layout.fillWidth: true
                Layout.fillHeight: true
            }
        }
    }
}
