// The plug-ins list: library versions merged into one row per plug-in id, the packages on this
// computer attached, renames and deletes of every version's library file.
var PLUG_PAGE = 100;
var PLUG_PAGES = 5;
var PLUG_PKG_EVERY_MS = 3000;
var PLUG_STALE_MS = 5000;

var pluginsState = { items: null, loading: false, error: '', at: 0, seg: 'mine', renaming: '' };
var pluginsLoad = null; // the one list load that may run
var plugGeneration = 0; // rises when the account changes, so a late answer is dropped
var plugPkgAt = 0;
var plugPkgReading = false;

function pluginsShowing() {
    return state.screen === 'app' && state.tab === 'plugins';
}

// "Warm Tape v1.2 (1)" -> "Warm Tape": the library keeps display names unique with a counter.
function plugShownName(displayName) {
    return String(displayName === null || displayName === undefined ? '' : displayName).trim()
        .replace(/ v\d+(?:\.\d+)+(?: \(\d+\))?$/, '').replace(/ \(\d+\)$/, '').trim();
}

function plugVersionParts(v) {
    var parts = String(v === null || v === undefined ? '' : v).split('.');
    return [0, 1, 2].map(function (i) { return parseInt(parts[i], 10) || 0; });
}

function plugCompareVersions(a, b) {
    var x = plugVersionParts(a);
    var y = plugVersionParts(b);
    for (var i = 0; i < 3; i++) if (x[i] !== y[i]) return x[i] < y[i] ? -1 : 1;
    return 0;
}

function plugText(v) {
    return typeof v === 'string' ? v : v === null || v === undefined ? '' : typeof v === 'number' ? String(v) : '';
}

// Only addresses the page may show: https pictures and inline images.
function plugThumbUrl(v) {
    var s = plugText(v).trim();
    return /^https:\/\/[^\s"'<>]+$/i.test(s) || /^data:image\/[a-z0-9.+-]+;base64,[A-Za-z0-9+/=]+$/i.test(s) ? s : '';
}

// One library item as one version of a plug-in, or null when it is not a plug-in package.
function plugRowFromItem(item) {
    if (!isObj(item)) return null;
    var zb = parseMeta(item.metadataJson).zb_plugin;
    if (!isObj(zb) || zb.plugin_id === undefined || zb.plugin_id === null || zb.plugin_id === '') return null;
    var metaName = plugText(zb.name);
    var display = plugText(item.displayName);
    var shown = plugShownName(display || metaName);
    var renamed = shown && shown !== metaName ? shown : '';
    var author = typeof zb.author === 'string' ? zb.author : isObj(zb.author) ? plugText(zb.author.name) : '';
    var authorId = zb.author_id !== undefined && zb.author_id !== null ? zb.author_id : isObj(zb.author) ? zb.author.id : '';
    var version = plugText(zb.version);
    return {
        id: String(zb.plugin_id), fileId: String(item.id), fileIds: [String(item.id)], files: [{ id: String(item.id), version: version, displayName: display }],
        renamed: renamed, metaName: metaName, name: renamed || metaName || shown || 'Untitled plugin', kind: zb.kind === 'instrument' ? 'instrument' : 'effect',
        version: version, summary: plugText(zb.description), author: author, authorId: authorId === undefined || authorId === null ? '' : String(authorId),
        thumb: plugThumbUrl(zb.thumbnail_url), isPrivate: zb.is_public !== true && item.isPublic !== true, when: item.createdAt || '', pkg: null,
    };
}

// The newest version is the row; every version's file stays with it, and a name the user gave
// any version carries over, so a new build named after the old name keeps the user's name.
function plugMergeVersions(rows) {
    var groups = new Map();
    rows.forEach(function (r) {
        var g = groups.get(r.id);
        if (!g) groups.set(r.id, { best: r, all: [r] });
        else {
            g.all.push(r);
            if (plugCompareVersions(r.version, g.best.version) > 0) g.best = r;
        }
    });
    return Array.from(groups.values()).map(function (g) {
        var byVersion = g.all.slice().sort(function (a, b) { return plugCompareVersions(b.version, a.version); });
        var row = Object.assign({}, g.best);
        row.files = byVersion.map(function (r) { return r.files[0]; });
        row.fileIds = row.files.map(function (f) { return f.id; });
        if (!row.renamed) {
            var named = byVersion.find(function (r) { return r.renamed; });
            if (named) {
                row.renamed = named.renamed;
                row.name = named.renamed;
            }
        }
        return row;
    });
}

function plugWhen(row) {
    var t = Date.parse(row.when);
    return isNaN(t) ? 0 : t;
}

function plugListItems() {
    var all = [];
    function page(n, after) {
        return ZB.library.list({ tag: 'zb_plugin', pageLimit: PLUG_PAGE, afterCreatedAt: after ? after.createdAt : undefined, afterId: after ? after.id : undefined })
            .then(function (body) {
                var items = body && Array.isArray(body.items) ? body.items.filter(isObj) : [];
                all = all.concat(items);
                if (items.length < PLUG_PAGE || n + 1 >= PLUG_PAGES) return all;
                return page(n + 1, items[items.length - 1]);
            });
    }
    return page(0, null);
}

// The packages on this computer by plug-in id, the highest version of each; a failure is none.
function plugReadPackages() {
    plugPkgAt = Date.now();
    return Promise.resolve().then(function () { return ZBHost.plugins.local(); }).then(function (list) {
        var byId = new Map();
        (Array.isArray(list) ? list : []).forEach(function (p) {
            if (!isObj(p) || p.id === undefined || p.id === null) return;
            var id = String(p.id);
            var known = byId.get(id);
            if (!known || plugCompareVersions(p.version, known.version) > 0) byId.set(id, p);
        });
        return byId;
    }, function () { return new Map(); });
}

function plugPkgVersion(p) {
    return p ? 'v' + plugText(p.version) : '';
}

// Attaches packages to rows; answers whether anything the tab shows changed.
function plugApplyPackages(rows, byId) {
    var changed = false;
    rows.forEach(function (row) {
        var p = byId.get(row.id) || null;
        if (plugPkgVersion(p) !== plugPkgVersion(row.pkg)) {
            row.pkg = p;
            changed = true;
        }
        if (!row.summary && p && plugText(p.description)) {
            row.summary = plugText(p.description);
            changed = true;
        }
    });
    return changed;
}

function loadPlugins() {
    if (pluginsLoad) return pluginsLoad;
    var gen = plugGeneration;
    pluginsState.loading = true;
    var mine = pluginsLoad = plugListItems().then(function (items) {
        var rows = plugMergeVersions(items.map(plugRowFromItem).filter(Boolean));
        return plugReadPackages().then(function (byId) {
            if (gen !== plugGeneration) return;
            plugApplyPackages(rows, byId);
            rows.sort(function (a, b) { return plugWhen(b) - plugWhen(a); });
            pluginsState.items = rows;
            pluginsState.error = '';
            pluginsState.at = Date.now();
        });
    }).catch(function (err) {
        if (gen === plugGeneration) pluginsState.error = (err && err.message) || 'Couldn’t load your plugins';
    }).then(function () {
        if (pluginsLoad === mine) pluginsLoad = null;
        pluginsState.loading = false;
        if (pluginsShowing()) callIf('renderPlugins');
    });
    if (pluginsShowing()) callIf('renderPlugins');
    return mine;
}

// Once a second while the tab shows: a package the agent built or a slot synced gets its face.
function plugRefreshPackages() {
    if (!pluginsShowing() || document.visibilityState !== 'visible' || !pluginsState.items || pluginsLoad || plugPkgReading) return;
    if (Date.now() - plugPkgAt <= PLUG_PKG_EVERY_MS) return;
    plugPkgReading = true;
    var gen = plugGeneration;
    plugReadPackages().then(function (byId) {
        plugPkgReading = false;
        if (gen !== plugGeneration || !pluginsState.items) return;
        if (plugApplyPackages(pluginsState.items, byId) && !pluginsState.renaming && pluginsShowing()) callIf('renderPlugins');
    });
}
setInterval(plugRefreshPackages, 1000);

window.addEventListener('focus', function () {
    if (pluginsShowing() && Date.now() - pluginsState.at > PLUG_STALE_MS) loadPlugins();
});

function findPlugin(pid) {
    return (pluginsState.items || []).find(function (r) { return r.id === pid; }) || null;
}

// The byline is empty for the signed-in user's own plug-ins: by id when both have one, else by name.
function plugByline(row) {
    if (!row.author) return '';
    var u = state.user || {};
    var uid = u.id === undefined || u.id === null ? '' : String(u.id);
    if (row.authorId && uid) return row.authorId === uid ? '' : row.author;
    return u.name && row.author === u.name ? '' : row.author;
}

function plugFileName(name, version) {
    return version ? name + ' v' + version : name;
}

function plugSettle(promise) {
    return promise.then(function () { return { ok: true }; }, function (err) { return { ok: false, err: err }; });
}

function plugErrorText(results) {
    var failed = results.find(function (r) { return !r.ok; });
    return (failed && failed.err && failed.err.message) || 'Something went wrong on our side. Try again.';
}

// Renames every version's file; when one fails the others are put back, so the library never
// holds a plug-in half under its old name and half under the new one.
function plugCleanName(text) {
    return String(text === null || text === undefined ? '' : text).replace(/\s+/g, ' ').trim();
}

function renamePlugin(pid, text) {
    var row = findPlugin(pid);
    var name = plugCleanName(text);
    if (!row || !name || name === row.name) return Promise.resolve(false);
    var before = { name: row.name, renamed: row.renamed };
    var files = row.files.slice();
    row.name = name;
    row.renamed = name !== row.metaName ? name : '';
    callIf('renderPlugins');
    return Promise.all(files.map(function (f) { return plugSettle(ZB.library.rename(f.id, plugFileName(name, f.version))); })).then(function (results) {
        var now = findPlugin(pid) || row;
        if (results.every(function (r) { return r.ok; })) {
            files.forEach(function (f) { f.displayName = plugFileName(name, f.version); });
            toast('Renamed to <b>' + esc(name) + '</b>', 'check');
            return true;
        }
        results.forEach(function (r, i) {
            var f = files[i];
            if (r.ok) ZB.library.rename(f.id, f.displayName || plugFileName(before.name, f.version)).catch(function () {});
        });
        now.name = before.name;
        now.renamed = before.renamed;
        callIf('renderPlugins');
        toast('Couldn’t rename it: ' + esc(plugErrorText(results)), 'circle-alert');
        return false;
    });
}

// Moves every version's file to the recycle bin; on a failure the row comes back at its place
// with the versions that are still there.
function deletePlugin(pid) {
    var list = pluginsState.items || [];
    var at = list.findIndex(function (r) { return r.id === pid; });
    if (at < 0) return Promise.resolve(false);
    var row = list[at];
    list.splice(at, 1);
    callIf('renderPlugins');
    var files = row.files.slice();
    return Promise.all(files.map(function (f) { return plugSettle(ZB.library.remove(f.id)); })).then(function (results) {
        if (results.every(function (r) { return r.ok; })) {
            callIf('plugForgetFace', pid);
            toast('Deleted <b>' + esc(row.name) + '</b>', 'trash-2');
            return true;
        }
        var left = files.filter(function (f, i) { return !results[i].ok; });
        if (left.length < files.length) {
            row.files = left;
            row.fileIds = left.map(function (f) { return f.id; });
            row.fileId = left[0].id;
            row.version = left[0].version;
        }
        var now = pluginsState.items;
        if (now && !findPlugin(pid)) now.splice(Math.min(at, now.length), 0, row);
        callIf('renderPlugins');
        toast('Couldn’t delete ' + esc(row.name) + ': ' + esc(plugErrorText(results)), 'circle-alert');
        return false;
    });
}

// Another account must not see this one's plug-ins or its pending loads.
ZBHost.on('auth', function (ev) {
    if (!isObj(ev) || ev.state !== 'signed-out') return;
    plugGeneration++;
    pluginsState.items = null;
    pluginsState.error = '';
    pluginsState.at = 0;
    pluginsState.renaming = '';
    callIf('plugForgetFaces');
    if (typeof slotsState !== 'undefined') slotsState.pending = {};
});
