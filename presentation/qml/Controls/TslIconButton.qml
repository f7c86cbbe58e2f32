import QtQuick 2.12
import QtQuick.Templates 2.12 as T

T.Button {
    id: control

    property url source

    implicitWidth: Math.max(implicitBackgroundWidth + leftInset + rightInset,
                            implicitContentWidth + leftPadding + rightPadding)
    implicitHeight: Math.max(implicitBackgroundHeight + topInset + bottomInset,
                             implicitContentHeight + topPadding + bottomPadding)
    padding: 0
    opacity: enabled ? 1.0 : 0.5

    contentItem: TslVectorImage {
        source: control.source
    }
}
