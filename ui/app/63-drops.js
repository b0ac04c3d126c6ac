// Drops onto the window: the native side imports dropped files and reports "dragOver" and
// "drop" in page pixels; the element under the point decides what happens. Also the shared
// file picker.
function assetByPath(p) {
    var found = null;
    ASSETS.forEach(function (a) {
        if (!found && (a.path === p || (a.prep && a.prep.path === p))) found = a;
    });
    return found;
}

// Page pixels are the layout's; the zoomed page draws them at a different client point.
function dropTargetAt(x, y) {
    var z = rootZoom();
    var el = document.elementFromPoint((Number(x) || 0) * z, (Number(y) || 0) * z);
    var target = el && el.closest ? el.closest('[data-drop]') : null;
    if (target && !root.contains(target)) target = null;
    return target || $('[data-drop="session"]');
}

function clearDropMarks() {
    root.classList.remove('is-dragging-in');
    $$('.is-over').forEach(function (el) { el.classList.remove('is-over'); });
}

function markDropTarget(target) {
    root.classList.add('is-dragging-in');
    $$('.is-over').forEach(function (el) { if (el !== target) el.classList.remove('is-over'); });
    if (target) target.classList.add('is-over');
}

function addToSession(id) {
    var a = getA(id);
    if (!a || state.session.indexOf(id) >= 0) return false;
    a.isNew = true;
    state.session.unshift(id);
    saveSession();
    return true;
}

function itemsToAssets(items) {
    var ids = [];
    var added = [];
    (Array.isArray(items) ? items : []).forEach(function (item) {
        if (!isObj(item)) return;
        if (item.error) {
            toast(esc(item.error), 'circle-alert');
            return;
        }
        if (item.existingAssetId && getA(String(item.existingAssetId))) {
            ids.push(String(item.existingAssetId));
            return;
        }
        var known = item.path ? assetByPath(item.path) : null;
        if (known) {
            ids.push(known.id);
            return;
        }
        var a = decorate(addAsset(localAsset(item)));
        a.isNew = true;
        state.session = [a.id].concat(state.session.filter(function (id) { return id !== a.id; }));
        uploadSessionItem(a).catch(function () {});
        added.push(a);
        ids.push(a.id);
    });
    if (added.length) {
        callIf('renderRail');
        toast((added.length > 1 ? added.length + ' items' : esc(added[0].name)) + ' added to this session', 'check');
        saveSession();
    }
    return ids;
}

function fitsModality(a, mod) {
    if (!a) return false;
    if (mod === 'audio') return a.kind === 'audio' || a.kind === 'stems';
    return a.kind === mod;
}

function modLabel(mod) {
    return (MOD[mod] ? MOD[mod].label : String(mod || '')).toLowerCase();
}

function applyDrop(ids, target) {
    ids = (ids || []).filter(function (id) { return !!getA(id); });
    if (!ids.length) return;
    var kind = !target ? 'session' : typeof target === 'string' ? target : target.getAttribute('data-drop') || 'session';
    var attr = function (name) { return target && typeof target !== 'string' ? target.getAttribute(name) || '' : ''; };
    var first = getA(ids[0]);
    if (kind === 'composer') {
        ids.forEach(function (id) {
            addToSession(id);
            if (state.attachments.indexOf(id) < 0) state.attachments.push(id);
        });
        callIf('renderRail');
        callIf('renderAttachChips');
        return;
    }
    if (kind === 'tool') {
        var cardId = attr('data-tool') || attr('data-id');
        var card = typeof TOOL_BY_ID !== 'undefined' ? TOOL_BY_ID[cardId] : null;
        var takes = (card && card.in) || [];
        if (!takes.some(function (m) { return fitsModality(first, m); })) {
            toast(esc(card ? card.name : 'This tool') + ' takes ' + esc(takes.map(modLabel).join(' or ')), 'circle-alert');
            return;
        }
        callIf('openTool', cardId, first.id);
        return;
    }
    if (kind === 'tool-slot') {
        var mod = attr('data-mod') || 'audio';
        if (!fitsModality(first, mod)) {
            toast('This slot takes ' + esc(modLabel(mod)), 'circle-alert');
            return;
        }
        var tool = attr('data-tool');
        var form = state.toolForm[tool] = state.toolForm[tool] || { values: {}, files: {}, ctx: true };
        form.files = form.files || {};
        form.files[attr('data-field')] = first.id;
        callIf('renderTools');
        return;
    }
    if (kind === 'timbra-slot') {
        var tmod = attr('data-mod') === 'midi' ? 'midi' : 'audio';
        if (!fitsModality(first, tmod)) {
            toast('This slot takes ' + (tmod === 'midi' ? 'MIDI' : 'audio'), 'circle-alert');
            return;
        }
        state.timbraInput[attr('data-key') || attr('data-id')] = first.id;
        callIf('renderTimbra');
        return;
    }
    if (kind === 'train') {
        var audio = ids.map(getA).filter(function (a) { return a.kind === 'audio'; });
        if (!audio.length) {
            toast('Timbra trains on audio recordings', 'circle-alert');
            return;
        }
        audio.forEach(function (a) { if (state.train.recs.indexOf(a.id) < 0) state.train.recs.push(a.id); });
        callIf('renderTimbra');
        return;
    }
    // Dropped together, they sit at the top in the order they came.
    var fresh = ids.filter(function (id) { return state.session.indexOf(id) < 0; });
    fresh.forEach(function (id) { getA(id).isNew = true; });
    state.session = fresh.concat(state.session);
    saveSession();
    state.selSession = ids[0];
    select(ids[0]);
    callIf('renderRail');
}

function pickFiles(options) {
    var o = { multiple: true };
    Object.keys(options || {}).forEach(function (k) { o[k] = options[k]; });
    return ZBHost.files.pick(o).then(function (items) {
        if (!Array.isArray(items)) {
            if (items && items.error) toast(esc(items.error), 'circle-alert');
            return [];
        }
        return itemsToAssets(items);
    }, function (err) {
        toast(esc((err && err.message) || 'Couldn’t open the file chooser'), 'circle-alert');
        return [];
    });
}

ZBHost.on('dragOver', function (ev) {
    if (!isObj(ev) || !ev.active) {
        clearDropMarks();
        return;
    }
    markDropTarget(dropTargetAt(ev.x, ev.y));
});

ZBHost.on('drop', function (ev) {
    clearDropMarks();
    if (!isObj(ev)) return;
    if (drag && drag.nativeActive) drag.droppedInside = true;
    var ids = itemsToAssets(ev.items);
    applyDrop(ids, dropTargetAt(ev.x, ev.y));
});

// -- page drops (the page-drawn drag's platform) ---------------------------------------------

function droppedPaths(dt) {
    return String(dt.getData('text/uri-list') || '').split(/\r?\n/).map(function (s) { return s.trim(); }).filter(function (s) {
        return s && s.charAt(0) !== '#' && /^file:\/\//i.test(s);
    }).map(function (s) {
        try {
            return decodeURIComponent(new URL(s).pathname);
        } catch (e) {
            return '';
        }
    }).filter(Boolean);
}

function clientTarget(ev) {
    var el = document.elementFromPoint(ev.clientX, ev.clientY);
    var target = el && el.closest ? el.closest('[data-drop]') : null;
    return target && root.contains(target) ? target : $('[data-drop="session"]');
}

// The window never navigates to a dropped file, whatever lies under the point.
document.addEventListener('dragover', function (ev) {
    ev.preventDefault();
    if (!pageDrawnDrag()) return;
    if (ev.dataTransfer) ev.dataTransfer.dropEffect = 'copy';
    markDropTarget(clientTarget(ev));
});

document.addEventListener('dragleave', function (ev) {
    if (pageDrawnDrag() && !ev.relatedTarget) clearDropMarks();
});

document.addEventListener('drop', function (ev) {
    ev.preventDefault();
    if (!pageDrawnDrag()) return;
    clearDropMarks();
    if (drag && drag.htmlDrag) drag.droppedInside = true;
    var dt = ev.dataTransfer;
    if (!dt) return;
    var target = clientTarget(ev);
    var paths = droppedPaths(dt);
    if (!paths.length) {
        if ((dt.files && dt.files.length) || Array.prototype.indexOf.call(dt.types || [], 'Files') >= 0) toast('Drop files from your file manager or DAW onto Zembroline', 'circle-alert');
        return;
    }
    ZBHost.files.importPaths(paths).then(function (items) {
        applyDrop(itemsToAssets(items), target);
    }, function (err) { toast(esc((err && err.message) || 'Couldn’t add these files'), 'circle-alert'); });
});
