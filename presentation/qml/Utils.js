.pragma library

// Moves the window so that its centre lies on the item's centre.
function centerWindowOnItem(window, item) {
    var topLeft = item.mapToGlobal(0, 0)
    window.x = Math.round(topLeft.x + (item.width - window.width) / 2)
    window.y = Math.round(topLeft.y + (item.height - window.height) / 2)
}

// Below 0 when `a` comes first, above 0 when `b` does, else 0. Digit runs
// compare as numbers; letter case and accents do not count.
function naturalCompare(a, b) {
    function parts(text) {
        var s = String(text).toLowerCase()
        if (typeof s.normalize === "function")
            s = s.normalize("NFD").replace(/[\u0300-\u036f]/g, "")
        return s.match(/\d+|\D+/g) || []
    }
    var x = parts(a)
    var y = parts(b)
    for (var i = 0; i < Math.min(x.length, y.length); ++i) {
        var p = x[i]
        var q = y[i]
        if (/^\d/.test(p) && /^\d/.test(q)) {
            // Compared as digit strings: no run is too long for a number.
            var pn = p.replace(/^0+/, "")
            var qn = q.replace(/^0+/, "")
            if (pn.length !== qn.length)
                return pn.length < qn.length ? -1 : 1
            if (pn !== qn)
                return pn < qn ? -1 : 1
        } else if (p !== q) {
            var c = p.localeCompare(q)
            if (c !== 0)
                return c < 0 ? -1 : 1
            return p < q ? -1 : 1
        }
    }
    return x.length === y.length ? 0 : (x.length < y.length ? -1 : 1)
}

// The Zephyra's voice-prompt level (0 to 15) as the page shows it.
function zephyraVoicePromptText(level) {
    return level === 0 ? "0%" : Math.round((level + 1) * 6.25) + "%"
}

// A headset's update waits for this much battery; a dongle's never does.
var zephyraUpdateBattery = 20

function zephyraUpdateNeedsCharge(dongle, batteryPercentage) {
    return !dongle && batteryPercentage < zephyraUpdateBattery
}

// What the Zephyra update dialog says in `status`, one of `statuses` (the
// firmware mediator's status names), and whether the update has ended; null
// for a status that changes nothing. `dongle` and `headsetWasUpToDate`
// describe the update when it started.
function zephyraUpdateState(status, statuses, dongle, headsetWasUpToDate) {
    switch (status) {
    case statuses.Starting:
    case statuses.Updating:
    case statuses.Applying:
        return { text: qsTr("Update In Progress."), ended: false }
    case statuses.Success:
        var text = qsTr("FW update installed.")
        if (dongle && !headsetWasUpToDate)
            text += qsTr("\nPlease ensure both dongle and headset firmware\nare up to date. Headset firmware must be installed\nby plugging in your headphones via USB cable.")
        return { text: text, ended: true }
    case statuses.Failed:
        return {
            text: qsTr("Failed during Firmware Update.\nPlease try again after\n")
                  + (dongle ? qsTr("reconnecting the Dongle.") : qsTr("power cycling Zephyra.")),
            ended: true
        }
    }
    return null
}
