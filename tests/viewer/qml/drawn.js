// Checks on a rendered window (a grab of its content item, as Qt Quick
// Test's grabImage answers it): drawn texts, cut texts, overlapping controls
// and icon glyphs that do not stand out. `faults` answers one line per fault
// found; empty when the picture is right. `listFaults` looks at a drop-down
// list likewise.
.pragma library

// Relative luminance and contrast ratio of colours (r, g, b in 0..1), as
// accessibility guidelines define them.
function luminance(c) {
    const linear = v => v <= 0.03928 ? v / 12.92 : Math.pow((v + 0.055) / 1.055, 2.4)
    return 0.2126 * linear(c.r) + 0.7152 * linear(c.g) + 0.0722 * linear(c.b)
}

function contrast(a, b) {
    const la = luminance(a), lb = luminance(b)
    return (Math.max(la, lb) + 0.05) / (Math.min(la, lb) + 0.05)
}

function near(a, b, tolerance) {
    return Math.abs(a.r - b.r) <= tolerance && Math.abs(a.g - b.g) <= tolerance && Math.abs(a.b - b.b) <= tolerance
}

function describe(item) {
    const name = item.objectName ? " \"" + item.objectName + "\"" : ""
    const text = typeof item.text === "string" && item.text.length > 0 ? " \"" + item.text + "\"" : ""
    return String(item).replace(/\(0x[0-9a-f]+.*$/, "") + name + text
}

function intersect(a, b) {
    const x = Math.max(a.x, b.x), y = Math.max(a.y, b.y)
    const right = Math.min(a.x + a.width, b.x + b.width), bottom = Math.min(a.y + a.height, b.y + b.height)
    return { x: x, y: y, width: Math.max(0, right - x), height: Math.max(0, bottom - y) }
}

// Kinds of item, told by their interface.
function isText(item) {
    return typeof item.text === "string" && item.color !== undefined && item.contentWidth !== undefined
        && item.font !== undefined && item.horizontalAlignment !== undefined
}

function isIconButton(item) {
    return item.normalSource !== undefined && item.disableSource !== undefined && item.selectedNormalSource !== undefined
}

function isControl(item) {
    return item.availableWidth !== undefined && item.hovered !== undefined && item.padding !== undefined
}

// Whether `item`, a child of a list view's content item, is one of the
// rows the view has placed. A row the view creates in the background (those
// just past its end) is already a child, visible, at the top of the list,
// but not drawn until the view places it; one the view has given up is no
// longer drawn either. Other children (and rows of views that tell no
// index) count as placed.
function placedRow(item) {
    const content = item.parent
    const view = content ? content.parent : null
    if (!view || typeof view.itemAtIndex !== "function" || view.contentItem !== content
            || typeof item.index !== "number")
        return true
    return view.itemAtIndex(item.index) === item
}

// Every item under `scope` that is visible and not transparent, with its
// rectangle in `base` coordinates cut to its clipping ancestors (`shown`),
// and whether it lies in a pop-up or a declared overlay.
function visibleItems(base, scope) {
    const found = []
    const window = { x: 0, y: 0, width: base.width, height: base.height }
    function walk(item, clipRect, opacity, overlay) {
        if (!item || !item.visible || item.opacity <= 0 || !placedRow(item))
            return
        const r = item.mapToItem(base, 0, 0, item.width, item.height)
        const rect = { x: r.x, y: r.y, width: r.width, height: r.height }
        const inOverlay = overlay || item.drawnOverlay === true || String(item).indexOf("QQuickPopupItem") === 0
        const entry = { item: item, rect: rect, clip: clipRect, shown: intersect(rect, clipRect),
                        opacity: opacity * item.opacity, overlay: inOverlay }
        found.push(entry)
        const childClip = item.clip ? intersect(clipRect, rect) : clipRect
        for (let i = 0; i < item.children.length; ++i)
            walk(item.children[i], childClip, entry.opacity, inOverlay)
    }
    // The clipping of the scope's own ancestors counts too.
    let clipRect = window
    for (let p = scope.parent; p; p = p.parent) {
        if (p.clip) {
            const r = p.mapToItem(base, 0, 0, p.width, p.height)
            clipRect = intersect(clipRect, { x: r.x, y: r.y, width: r.width, height: r.height })
        }
    }
    walk(scope, clipRect, 1, false)
    return found
}

// The rectangle a text's letters take: its box, widened to the content when
// the text is longer than the box (as far as its alignment lets it run).
function textRect(entry) {
    const item = entry.item
    const rect = entry.rect
    // An editable field scrolls its text inside its box.
    if (item.cursorPosition !== undefined && item.readOnly !== undefined && item.wrapMode === undefined)
        return rect
    if (item.cursorPosition !== undefined && item.selectByMouse !== undefined && item.lineCount === undefined)
        return rect
    const left = item.leftPadding || 0, right = item.rightPadding || 0
    const top = item.topPadding || 0, bottom = item.bottomPadding || 0
    const wide = item.contentWidth + left + right
    const high = item.contentHeight + top + bottom
    let x = rect.x, width = rect.width
    if (wide > rect.width) {
        width = wide
        if (item.horizontalAlignment === 2 /* right */)
            x = rect.x + rect.width - wide
        else if (item.horizontalAlignment === 4 /* centre */)
            x = rect.x + (rect.width - wide) / 2
    }
    let y = rect.y, height = rect.height
    if (high > rect.height) {
        height = high
        if (item.verticalAlignment === 0x80 /* centre */)
            y = rect.y + (rect.height - high) / 2
        else if (item.verticalAlignment === 0x40 /* bottom */)
            y = rect.y + rect.height - high
    }
    return { x: x, y: y, width: width, height: height }
}

// Whether the picture holds a pixel of `colour` inside `rect`.
function holdsColour(picture, rect, colour) {
    const x0 = Math.max(0, Math.floor(rect.x)), y0 = Math.max(0, Math.floor(rect.y))
    const x1 = Math.min(picture.width, Math.ceil(rect.x + rect.width))
    const y1 = Math.min(picture.height, Math.ceil(rect.y + rect.height))
    for (let y = y0; y < y1; ++y)
        for (let x = x0; x < x1; ++x)
            if (near(picture.pixel(x, y), colour, 0.2))
                return true
    return false
}

function checkText(picture, entry, faults) {
    const item = entry.item
    if (item.text.length === 0 || item.text.trim().length === 0)
        return
    const letters = textRect(entry)
    const shown = intersect(letters, entry.clip)
    if (shown.width <= 0 || shown.height <= 0) {
        // Wholly outside its clip: scrolled out of view, not drawn on purpose.
        if (entry.rect.width > 0 && entry.rect.height > 0)
            return
        faults.push(describe(item) + ": no room to draw it (" + entry.rect.width + " x " + entry.rect.height + ")")
        return
    }
    if (entry.rect.height < 1 || entry.rect.width < 1) {
        faults.push(describe(item) + ": no room to draw it (" + entry.rect.width + " x " + entry.rect.height + ")")
        return
    }
    // Half-transparent text (a disabled button) is blended with an unknown
    // background; its colour is not looked for.
    if (entry.opacity >= 0.99 && item.color.a >= 0.99 && !holdsColour(picture, shown, item.color))
        faults.push(describe(item) + ": none of its colour " + item.color + " is drawn")
    // Partly visible only where a scroll view shows part of it.
    if (shown.width < letters.width - 1 || shown.height < letters.height - 1) {
        const scrolled = entry.clip.height < picture.height && (shown.height < letters.height - 1)
                         && shown.width >= letters.width - 1
        if (!scrolled)
            faults.push(describe(item) + ": cut (" + Math.round(shown.width) + " of " + Math.round(letters.width)
                        + " x " + Math.round(shown.height) + " of " + Math.round(letters.height) + " px shown)")
    }
    if (item.truncated === true && item.showsWholeText !== true)
        faults.push(describe(item) + ": elided without its whole text reachable")
}

// The rows of a drop-down list (the pop-up `popup` of a combo box) that are
// drawn whole in the window whose content item is `base`.
function wholeRows(base, popup) {
    const list = popup.contentItem
    if (!list || list.contentItem === undefined)
        return []
    const window = { x: 0, y: 0, width: base.width, height: base.height }
    const r = list.mapToItem(base, 0, 0, list.width, list.height)
    const view = intersect(window, { x: r.x, y: r.y, width: r.width, height: r.height })
    const rows = []
    const children = list.contentItem.children
    for (let i = 0; i < children.length; ++i) {
        const row = children[i]
        if (!row.visible || row.index === undefined || row.height <= 0 || !placedRow(row))
            continue
        const q = row.mapToItem(base, 0, 0, row.width, row.height)
        const shown = intersect(view, { x: q.x, y: q.y, width: q.width, height: q.height })
        if (shown.height >= q.height - 1 && shown.width >= q.width - 1)
            rows.push(row)
    }
    return rows
}

// Whether no two of the list's whole rows lie on each other: while a list
// fills or its model changes, a row that is going away can still be drawn
// where its successor already is.
function rowsApart(base, popup) {
    const rows = wholeRows(base, popup).map(row => row.mapToItem(base, 0, 0, row.width, row.height))
    for (let i = 0; i < rows.length; ++i)
        for (let j = i + 1; j < rows.length; ++j) {
            const both = intersect(rows[i], rows[j])
            if (both.width > 1 && both.height > 1)
                return false
        }
    return true
}

// A drop-down list shows at least `least` rows whole (all of them when it
// has fewer), and when it shows fewer than all a scroll bar is drawn beside
// them: its handle in its colour, standing out from the list.
function listFaults(picture, base, popup, least) {
    const found = []
    const list = popup.contentItem
    const count = popup.parent && popup.parent.count !== undefined ? popup.parent.count : list.count
    const rows = wholeRows(base, popup).length
    const wanted = Math.min(count, least)
    if (rows < wanted)
        found.push("the list shows " + rows + " whole rows of " + count + ", fewer than " + wanted)
    if (rows >= count)
        return found
    // The list's vertical scroll bar, told by its interface.
    let bar = null
    for (let i = 0; i < list.children.length; ++i) {
        const c = list.children[i]
        if (c.policy !== undefined && c.size !== undefined && c.position !== undefined && c.orientation === Qt.Vertical)
            bar = c
    }
    if (!bar || !bar.visible || bar.opacity < 0.99 || !bar.contentItem || !bar.contentItem.visible) {
        found.push("the list shows " + rows + " of " + count + " rows without a visible scroll bar"
                   + (bar ? " (scroll bar visible " + bar.visible + ", opacity " + bar.opacity + ", handle "
                            + (bar.contentItem ? bar.contentItem.visible + " " + bar.contentItem.opacity : "none") + ")"
                          : ""))
        return found
    }
    const handle = bar.contentItem
    const r = handle.mapToItem(base, 0, 0, handle.width, handle.height)
    const rect = intersect({ x: 0, y: 0, width: picture.width, height: picture.height },
                           { x: r.x, y: r.y, width: r.width, height: r.height })
    if (rect.width < 2 || rect.height < 4)
        found.push("the list's scroll handle has no room (" + rect.width + " x " + rect.height + ")")
    else if (!holdsColour(picture, rect, handle.color))
        found.push("the list's scroll handle (" + handle.color + ") is not drawn")
    const background = popup.background ? popup.background.color : undefined
    if (background !== undefined && contrast(handle.color, background) < 3)
        found.push("the list's scroll handle stands out from the list by " + contrast(handle.color, background).toFixed(2)
                   + ":1 only")
    return found
}

// The glyph of an icon button in its normal state against what is behind it
// (the colour near the button's corner, where no glyph is drawn).
function checkIcon(picture, entry, faults) {
    const item = entry.item
    if (item.disable || item.isSelected || item.pressed || item.hovered || entry.opacity < 0.99)
        return
    const r = intersect(entry.rect, entry.clip)
    if (r.width < 4 || r.height < 4 || r.width < entry.rect.width - 1 || r.height < entry.rect.height - 1)
        return
    // 2 px in from the edges: a frame the button lies on (a title bar's
    // border) is not its glyph.
    const x0 = Math.ceil(r.x) + 2, y0 = Math.ceil(r.y) + 2
    const x1 = Math.floor(r.x + r.width) - 3, y1 = Math.floor(r.y + r.height) - 3
    const behind = picture.pixel(x0, y0)
    let best = 1
    for (let y = y0; y <= y1; ++y)
        for (let x = x0; x <= x1; ++x)
            best = Math.max(best, contrast(picture.pixel(x, y), behind))
    if (best < 3)
        faults.push(describe(item) + ": its glyph stands out by " + best.toFixed(2) + ":1 only")
}

// Controls and texts of one window that overlap, unless one of them is in a
// pop-up or a declared overlay, or one holds the other.
function checkOverlaps(entries, faults) {
    const controls = entries.filter(e => !e.overlay && e.opacity > 0 && e.shown.width > 0 && e.shown.height > 0
                                         && ((isText(e.item) && e.item.text.trim().length > 0)
                                             || isIconButton(e.item) || isControl(e.item)))
    function holds(a, b) {
        for (let p = b.parent; p; p = p.parent)
            if (p === a)
                return true
        return false
    }
    function area(e) {
        return isText(e.item) ? intersect(textRect(e), e.clip) : e.shown
    }
    for (let i = 0; i < controls.length; ++i) {
        const a = controls[i]
        // A control's own parts (its label, its field) are not counted.
        if (controls.some(c => c !== a && isControl(c.item) && holds(c.item, a.item)))
            continue
        for (let j = i + 1; j < controls.length; ++j) {
            const b = controls[j]
            if (holds(a.item, b.item) || holds(b.item, a.item))
                continue
            if (controls.some(c => c !== b && isControl(c.item) && holds(c.item, b.item)))
                continue
            const both = intersect(area(a), area(b))
            if (both.width > 1 && both.height > 1)
                faults.push(describe(a.item) + " and " + describe(b.item) + " overlap ("
                            + Math.round(both.width) + " x " + Math.round(both.height) + " px)")
        }
    }
}

function faults(picture, base, scope) {
    const found = []
    const entries = visibleItems(base, scope)
    for (const entry of entries) {
        if (isText(entry.item))
            checkText(picture, entry, found)
        else if (isIconButton(entry.item))
            checkIcon(picture, entry, found)
    }
    checkOverlaps(entries, found)
    return found
}
