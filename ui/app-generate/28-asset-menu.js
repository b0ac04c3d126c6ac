// The asset menu of input slots: session items, then the library, then the file picker.
var LIBRARY_WAIT_STEP_MS = 150;
var LIBRARY_WAIT_MAX_MS = 15000;
var PICK_FILE = '__pick-file';

function waitForLibrary() {
    return new Promise(function (resolve) {
        var waited = 0;
        (function check() {
            if (!state.libLoading || waited >= LIBRARY_WAIT_MAX_MS) return resolve();
            waited += LIBRARY_WAIT_STEP_MS;
            setTimeout(check, LIBRARY_WAIT_STEP_MS);
        })();
    });
}

function libraryReady() {
    if (state.libLoading) return waitForLibrary();
    if (!state.library.length && !state.libDone) return Promise.resolve(callIf('loadLibrary', true)).catch(function () {}).then(waitForLibrary);
    return Promise.resolve();
}

function pickAsset(anchor, modality, current, onPick, options) {
    options = options || {};
    return libraryReady().then(function () {
        if (!anchor.isConnected) return;
        var fits = function (a) { return fitsModality(a, modality); };
        var session = state.session.map(getA).filter(fits);
        var lib = state.library.map(getA).filter(fits);
        if (options.sort) lib = lib.slice().sort(function (a, b) { return String(a[options.sort] || '').localeCompare(String(b[options.sort] || '')); });
        lib = lib.slice(0, options.limit || 7);
        var items = [];
        if (session.length) {
            items.push({ header: 'In this session' });
            session.forEach(function (a) {
                items.push({ v: a.id, label: a.name, sub: sessionMeta(a), icon: a.source === 'capture' ? 'mic' : a.icon || sessionIcon(a), checked: a.id === current });
            });
        }
        if (lib.length) {
            items.push({ header: 'Library' });
            lib.forEach(function (a) {
                var sub = [a.src || 'Library', a.dur ? fmtDur(a.dur) : lenLabel(a)].filter(Boolean).join(' · ');
                items.push({ v: a.id, label: a.name, sub: sub, icon: a.icon || 'file-audio', checked: a.id === current });
            });
        }
        if (items.length) items.push('sep');
        items.push({ v: PICK_FILE, label: 'Choose a file…', icon: 'upload' });
        openMenu(anchor, items, function (v) {
            if (v !== PICK_FILE) return onPick(v);
            Promise.resolve(callIf('pickFiles', {})).then(function (ids) {
                if (Array.isArray(ids) && ids.length) onPick(ids);
            }, function () {});
        });
    });
}
