pragma Singleton
import QtQml 2.12

// Shows the dialogs of the whole user interface one at a time, in the order
// they were queued.
QtObject {
    id: dlgQueue

    property var queue: []
    property var dlgOpened: null

    property Timer _timer: Timer {
        interval: 0
        repeat: false
        onTriggered: dlgQueue._process()
    }

    // The same dialog may be queued more than once: it is then shown again
    // after it was closed.
    function pushBack(dlg) {
        if (!_alive(dlg))
            return
        _watchDestruction(dlg)
        var waiting = queue.slice()
        waiting.push(dlg)
        queue = waiting
        _timer.restart()
    }

    function pushBackIfHasnt(dlg) {
        if (!hasDlg(dlg))
            pushBack(dlg)
    }

    function hasDlg(dlg) {
        return dlg !== null && dlg !== undefined && (dlgOpened === dlg || queue.indexOf(dlg) >= 0)
    }

    function closeDlg(dlg) {
        if (dlg === null || dlg === undefined)
            return
        if (dlgOpened === dlg) {
            dlg.close()
            return
        }
        var index = queue.indexOf(dlg)
        if (index >= 0) {
            var waiting = queue.slice()
            waiting.splice(index, 1)
            queue = waiting
        }
    }

    // A dialog belongs to the page or window that declares it and goes with
    // it; what is already gone when its turn comes is skipped.
    function _alive(dlg) {
        return dlg !== null && dlg !== undefined && typeof dlg.objectName === "string"
    }

    function _process() {
        if (dlgOpened !== null)
            return
        while (queue.length > 0) {
            var waiting = queue.slice()
            var dlg = waiting.shift()
            queue = waiting
            if (!_alive(dlg))
                continue
            dlgOpened = dlg
            dlg.visibleChanged.connect(_onOpenedVisibleChanged)
            dlg.show()
            return
        }
    }

    function _onOpenedVisibleChanged() {
        var dlg = dlgOpened
        if (dlg === null || (_alive(dlg) && dlg.visible))
            return
        if (_alive(dlg))
            dlg.visibleChanged.disconnect(_onOpenedVisibleChanged)
        _release()
    }

    function _release() {
        dlgOpened = null
        _timer.restart()
    }

    // A child object goes when the dialog goes and says so: the dialog then
    // leaves the queue and, when it was the one shown, counts as closed.
    property Component _sentinel: Component {
        QtObject {
            signal gone()
            Component.onDestruction: gone()
        }
    }

    property var _watched: []

    function _watchDestruction(dlg) {
        if (_watched.indexOf(dlg) >= 0)
            return
        var sentinel = _sentinel.createObject(dlg)
        if (sentinel === null)
            return
        sentinel.gone.connect(function() { dlgQueue._onDestroyed(dlg) })
        _watched = _watched.concat([dlg])
    }

    function _onDestroyed(dlg) {
        _watched = _watched.filter(function(item) { return item !== dlg })
        var waiting = queue.filter(function(item) { return item !== dlg })
        if (waiting.length !== queue.length)
            queue = waiting
        if (dlgOpened === dlg)
            _release()
    }
}
