import QtQml 2.14

// The pages' one rule for a control that shows a value of the program's: the
// control shows `source`; a change by the user goes to `edited`, and then the
// control shows `source` again, so a refused or clamped value shows as the
// program has it. While the control is held `source` does not reach it: an
// answer to an older write would pull it back under the pointer.
//     WriteBack {
//         control: micSlider
//         source: root.mediator.micLevel
//         onEdited: root.mediator.micLevel = value
//     }
QtObject {
    id: rule

    property QtObject control
    property var source
    // A control that is dragged (it has `moved`) writes when it is let go,
    // not while it moves.
    property bool writeOnRelease: false

    signal edited(var value)

    // The signal by which each kind of control tells of a change by the
    // user, and the property that the change is in.
    readonly property var kinds: [
        { change: "moved", shows: "value" },
        { change: "valueModified", shows: "value" },
        { change: "activated", shows: "currentIndex" },
        { change: "toggled", shows: "checked" }
    ]
    readonly property var kind: {
        for (var i = 0; control && i < kinds.length; ++i) {
            if (typeof control[kinds[i].change] === "function")
                return kinds[i]
        }
        return null
    }
    readonly property bool releases: writeOnRelease && kind !== null && kind.change === "moved"
    property bool held: false

    function showSource() {
        if (kind && !held)
            control[kind.shows] = source
    }

    function changed(signalName) {
        if (!kind || kind.change !== signalName || releases)
            return
        edited(control[kind.shows])
        showSource()
    }

    property Binding binding: Binding {
        target: rule.kind ? rule.control : null
        property: rule.kind ? rule.kind.shows : ""
        value: rule.source
        when: !rule.held
        restoreMode: Binding.RestoreNone
    }

    property Connections connections: Connections {
        target: rule.control
        ignoreUnknownSignals: true
        function onMoved() { rule.changed("moved") }
        function onValueModified() { rule.changed("valueModified") }
        function onActivated() { rule.changed("activated") }
        function onToggled() { rule.changed("toggled") }
        function onPressedChanged() {
            if (rule.control.pressed) {
                rule.held = true
                return
            }
            if (rule.releases)
                rule.edited(rule.control[rule.kind.shows])
            rule.held = false
            rule.showSource()
        }
    }
}
