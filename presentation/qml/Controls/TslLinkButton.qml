import QtQuick 2.12

TslTextButton {
    id: control

    property string url

    padding: 2
    hoverEnabled: true
    font.underline: hovered

    onClicked: if (url !== "") Qt.openUrlExternally(url)

    MouseArea {
        anchors.fill: parent
        acceptedButtons: Qt.NoButton
        cursorShape: Qt.PointingHandCursor
    }
}
