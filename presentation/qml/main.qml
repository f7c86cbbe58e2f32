import QtQuick 2.12
import QtQuick.Templates 2.12 as T
import QtQuick.Window 2.12
import Tessaly.Theme 1.0
import Tessaly.Enums 1.0
import "Dialogs"
import "Widgets"

T.ApplicationWindow {
    id: mainWindow

    readonly property int uiModelType: App.uiModel ? App.uiModel.type : UIModel.Unknown
    readonly property var pageFiles: ({
        1: "Widgets/WidgetMain.qml",
        2: "Widgets/WidgetLmrMain.qml",
        3: "Widgets/WidgetZphMain.qml"
    })
    // The model whose page the loader shows, Unknown on the empty page.
    property int pageType: UIModel.Unknown
    readonly property alias pageLoader: pageLoader
    readonly property alias appUpdateDialog: appUpdateDialog

    visible: true
    width: 1280
    height: 720
    minimumWidth: 1280
    minimumHeight: 720
    title: App.applicationName
    flags: Qt.Window | Qt.FramelessWindowHint | Qt.WindowMinimizeButtonHint | Qt.WindowCloseButtonHint
    color: Theme.backgroundColorEmpty

    onUiModelTypeChanged: loadPage()
    Component.onCompleted: loadPage()

    function loadPage() {
        var type = uiModelType
        var file = pageFiles[type]
        if (file === undefined) {
            pageType = UIModel.Unknown
            pageLoader.sourceComponent = emptyPage
            return
        }
        pageType = type
        // Each page keeps the model it was made for and hands it down.
        pageLoader.setSource(file, { uiModel: App.uiModel })
        // A page that does not load leaves its model's frame, never a
        // window without its close and device buttons.
        if (pageLoader.status === Loader.Error)
            pageLoader.setSource("Widgets/WidgetModelFrame.qml", { modelType: type })
    }

    // The update is offered once per new feed result, and only over a model
    // page.
    function offerAppUpdate() {
        if (pageType === UIModel.Unknown || pageLoader.status !== Loader.Ready)
            return
        if (!App.updateMediator.isDialogNeeded())
            return
        App.updateMediator.dialogShowed()
        DlgQueue.pushBack(appUpdateDialog)
    }

    function showOnRequest() {
        if (visibility === Window.Minimized || !visible)
            showNormal()
        raise()
        requestActivate()
    }

    Connections {
        target: App
        function onShowAppWindow() { mainWindow.showOnRequest() }
    }

    Connections {
        target: App.updateMediator
        function onUpdateChanged() { mainWindow.offerAppUpdate() }
    }

    // Under everything: pressing where no control is drags the window.
    MouseArea {
        id: dragArea
        objectName: "dragArea"
        anchors.fill: parent

        property bool dragging: false
        property point pressWindow
        property point pressPointer

        function finish() {
            if (!dragging)
                return
            dragging = false
            App.restoreCursor()
        }

        onPressed: {
            App.setCursor(Qt.ClosedHandCursor)
            dragging = true
            pressWindow = Qt.point(mainWindow.x, mainWindow.y)
            pressPointer = Qt.point(mainWindow.x + mouse.x, mainWindow.y + mouse.y)
        }
        onPositionChanged: {
            if (!dragging)
                return
            var pointerX = mainWindow.x + mouse.x
            var pointerY = mainWindow.y + mouse.y
            mainWindow.x = pressWindow.x + pointerX - pressPointer.x
            mainWindow.y = pressWindow.y + pointerY - pressPointer.y
        }
        onReleased: finish()
        onCanceled: finish()
    }

    Loader {
        id: pageLoader
        objectName: "pageLoader"
        anchors.fill: parent
        onLoaded: mainWindow.offerAppUpdate()
    }

    Connections {
        target: pageLoader.item
        ignoreUnknownSignals: true
        function onMinimizeClicked() { mainWindow.showMinimized() }
        function onCloseClicked() { mainWindow.close() }
        function onAlertRequested() { mainWindow.alert(0) }
    }

    Component {
        id: emptyPage
        Rectangle {
            objectName: "emptyPage"
            color: Theme.backgroundColorEmpty
        }
    }

    DlgYesNo {
        id: appUpdateDialog
        objectName: "appUpdateDialog"
        title: qsTr("Update")
        text: qsTr("A new version of %1 app is available.\nUpdate now?").arg(App.applicationName)
        onPositiveClicked: App.openLink(App.updateMediator.updateLink)
    }
}
