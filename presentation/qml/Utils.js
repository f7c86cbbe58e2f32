.pragma library

// Moves the window so that its centre lies on the item's centre.
function centerWindowOnItem(window, item) {
    var topLeft = item.mapToGlobal(0, 0)
    window.x = Math.round(topLeft.x + (item.width - window.width) / 2)
    window.y = Math.round(topLeft.y + (item.height - window.height) / 2)
}
