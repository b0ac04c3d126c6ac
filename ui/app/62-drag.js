// Drag-out: a press on anything with data-drag that moves 4 px hands the prepared files to the
// system's drag (drag_begin). Where the web view owns the pointer (Linux) the page draws the
// drag itself with HTML drag and drop.
var DRAG_THRESHOLD = 4;
var CLICK_SWALLOW_MS = 400;
var DRAG_HOLD_MS = 60000;
var EXPORT_TOAST_MS = 250;
var drag = null; // {ids, x, y, el, started, paths, nativeActive, droppedInside, htmlDrag, assets}
var lastDragAt = 0;

function pageDrawnDrag() {
    return ZBHost.platform === 'linux';
}

function dragIds(el) {
    return String(el.getAttribute('data-ids') || el.getAttribute('data-id') || '').split(',').map(function (s) { return s.trim(); }).filter(Boolean);
}

// A press on a control inside a draggable element is that control's, not a drag.
function pressIsControl(target, el) {
    var c = target.closest('button, input, textarea, select, [data-act="play"], .icon-btn');
    return !!c && el.contains(c) && !c.classList.contains('drag-chip');
}

function dragLabel(assets, paths) {
    return paths.length > 1 ? paths.length + ' files' : fileName(assets[0]);
}

// Every path, or null after telling the user what is still preparing (and starting it).
function readyPaths(assets, severalText) {
    var paths = [];
    var missing = null;
    assets.forEach(function (a) {
        dragPathsFor(a).forEach(function (p) {
            if (p) paths.push(p);
            else if (!missing) missing = a;
        });
    });
    if (!assets.length || missing) {
        if (missing) {
            toast(severalText && assets.length > 1 ? 'These files are still preparing — try again in a moment' : esc(missing.name) + ' is still preparing — try again in a moment', 'loader-circle');
        }
        assets.forEach(function (a) { ensurePrepared(a); });
        return null;
    }
    return paths;
}

function clearDragSource() {
    $$('.is-drag-source').forEach(function (el) { el.classList.remove('is-drag-source'); });
}

function exportToast(d) {
    var what = d.assets.length > 1 ? d.assets.length + ' files' : fileName(d.assets[0]);
    toast('<b>' + esc(what) + '</b> dragged into ' + esc(state.ctx.host), 'circle-check');
}

function beginNativeDrag() {
    var d = drag;
    closeMenu();
    hideCoach();
    var assets = d.ids.map(getA).filter(Boolean);
    var paths = readyPaths(assets, false);
    if (!paths) return;
    d.assets = assets;
    d.paths = paths;
    d.el.classList.add('is-drag-source');
    lastDragAt = Date.now() + DRAG_HOLD_MS;
    var req = { paths: paths, label: dragLabel(assets, paths), meta: assets.length === 1 ? metaLine(assets[0]) : '' };
    var failed = function (error) {
        lastDragAt = Date.now();
        if (drag === d) drag = null;
        clearDragSource();
        if (error) toast(esc(error), 'circle-alert');
    };
    ZBHost.drag.begin(req).then(function (r) {
        ZBHost.log('drag.begin ' + paths.length + ' file(s) -> ' + JSON.stringify(r)).catch(function () {});
        if (!r || !r.ok) failed(r && r.error);
        else d.nativeActive = true;
    }, function (err) { failed(err && err.message); });
}

root.addEventListener('pointerdown', function (ev) {
    if (ev.button !== 0 || pageDrawnDrag() || (drag && drag.nativeActive)) return;
    var el = ev.target.closest ? ev.target.closest('[data-drag]') : null;
    if (!el || !root.contains(el) || pressIsControl(ev.target, el)) return;
    var ids = dragIds(el);
    if (ids.length) drag = { ids: ids, x: ev.clientX, y: ev.clientY, el: el, started: false, nativeActive: false, droppedInside: false, htmlDrag: false };
});

document.addEventListener('pointermove', function (ev) {
    if (!drag || drag.started) return;
    var dx = ev.clientX - drag.x;
    var dy = ev.clientY - drag.y;
    if (Math.sqrt(dx * dx + dy * dy) < DRAG_THRESHOLD) return;
    drag.started = true;
    beginNativeDrag();
});

document.addEventListener('pointerup', function () {
    if (!drag) return;
    if (drag.started) {
        if (lastDragAt < Date.now()) lastDragAt = Date.now();
        if (!drag.nativeActive && !drag.paths) drag = null;
    } else drag = null;
});

// The release that ends a drag must not play a row or open a menu.
document.addEventListener('click', function (ev) {
    if (Date.now() < lastDragAt + CLICK_SWALLOW_MS) {
        ev.stopPropagation();
        ev.preventDefault();
    }
}, true);

ZBHost.on('dragResult', function () {
    var d = drag && drag.nativeActive ? drag : null;
    lastDragAt = Date.now();
    drag = null;
    clearDragSource();
    if (!d) return;
    setTimeout(function () {
        if (!d.droppedInside) exportToast(d);
    }, EXPORT_TOAST_MS);
});

// -- the page-drawn drag ---------------------------------------------------------------------

function fileUri(p) {
    return 'file://' + String(p).split('/').map(encodeURIComponent).join('/');
}

function fillGhost(assets, paths) {
    var ghost = document.getElementById('dragGhost');
    var a = assets[0];
    ghost.innerHTML = '<span class="tile tile--xs" data-hue="' + esc(a.hue || 'indigo') + '">' + ic(a.icon || 'audio-lines') + '</span><span class="ghost-text"><b>' +
        esc(dragLabel(assets, paths)) + '</b>' + (assets.length === 1 ? '<small>' + esc(metaLine(a)) + '</small>' : '') + '</span>';
    return ghost;
}

// A refused drag would otherwise turn into a text selection across the page while the button
// stays down (WebKit starts one as soon as the drag is cancelled).
function holdSelection() {
    var sel = window.getSelection && window.getSelection();
    if (sel) sel.removeAllRanges();
    function block(e) { e.preventDefault(); }
    function release() {
        document.removeEventListener('selectstart', block, true);
        document.removeEventListener('pointerup', release, true);
        document.removeEventListener('mouseup', release, true);
    }
    document.addEventListener('selectstart', block, true);
    document.addEventListener('pointerup', release, true);
    document.addEventListener('mouseup', release, true);
}

root.addEventListener('mouseover', function (ev) {
    if (!pageDrawnDrag()) return;
    var el = ev.target.closest ? ev.target.closest('[data-drag]') : null;
    if (el && root.contains(el) && !el.draggable) el.draggable = true;
});

root.addEventListener('dragstart', function (ev) {
    if (!pageDrawnDrag()) return;
    var el = ev.target.closest ? ev.target.closest('[data-drag]') : null;
    if (!el || !root.contains(el)) return;
    closeMenu();
    hideCoach();
    var assets = dragIds(el).map(getA).filter(Boolean);
    var paths = readyPaths(assets, true);
    if (!paths) {
        ev.preventDefault();
        holdSelection();
        return;
    }
    var dt = ev.dataTransfer;
    dt.effectAllowed = 'copy';
    dt.setData('text/uri-list', paths.map(fileUri).join('\r\n'));
    dt.setData('text/plain', paths.join('\n'));
    var ghost = fillGhost(assets, paths);
    ghost.classList.add('is-snap');
    dt.setDragImage(ghost, 16, 17);
    setTimeout(function () { ghost.classList.remove('is-snap'); }, 0);
    el.classList.add('is-drag-source');
    drag = { ids: dragIds(el), el: el, started: true, paths: paths, assets: assets, nativeActive: false, droppedInside: false, htmlDrag: true };
    lastDragAt = Date.now() + DRAG_HOLD_MS;
});

root.addEventListener('dragend', function (ev) {
    if (!drag || !drag.htmlDrag) return;
    var d = drag;
    drag = null;
    lastDragAt = Date.now();
    clearDragSource();
    var effect = ev.dataTransfer ? ev.dataTransfer.dropEffect : 'none';
    if (effect && effect !== 'none' && !d.droppedInside) exportToast(d);
});
