// The saved session: what the host keeps inside its project (never audio or tokens).
var SESSION_DELAY_MS = 400;
// The processor drops the whole session past 65536 bytes of JSON, where a character from
// U+007F may become a six-byte escape; counting those as six keeps a margin.
var SESSION_BUDGET = 60000;
var SLIM_KEYS = ['id', 'name', 'kind', 'path', 'fileId', 'blobHash', 'source', 'bars', 'bpm', 'dur', 'key', 'sig', 'mime', 'size', 'type', 'inst', 'isStem', 'stemName'];
var sessionTimer = null;

function slim(a) {
    var out = {};
    SLIM_KEYS.forEach(function (k) {
        if (a[k] !== undefined && a[k] !== null && a[k] !== '') out[k] = a[k];
    });
    return out;
}

function jsonBytes(text) {
    var n = 0;
    for (var i = 0; i < text.length; i++) n += text.charCodeAt(i) >= 0x7f ? 6 : 1;
    return n;
}

// While a reopened chat is current, projectId is that chat's; the DAW project keeps its own.
function sessionProject() {
    return state.viewingChat ? state.sessionProjectId : state.projectId;
}

function sessionObject() {
    var session = state.session.map(getA).filter(Boolean).slice(0, 60).map(slim);
    var sounds = state.sounds.map(getA).filter(function (a) { return a && !a.skeleton && !a.failed && a.fileId; }).slice(0, 40).map(slim);
    var obj = {
        schema: 1, localSessionId: state.localSessionId, projectId: sessionProject(), sessionName: state.sessionName, key: state.key, keyState: state.keyState,
        tab: state.tab, araOn: state.araOn, sync: state.sync, semis: state.semis, linkKey: state.linkKey, linkTempo: state.linkTempo,
        manualTempo: state.manualTempo, captureBars: state.capture.bars, session: session, sounds: sounds,
        liked: Array.from(state.liked).slice(0, 100), timbraSaved: Array.from(state.timbraSaved).slice(0, 100),
    };
    while (jsonBytes(JSON.stringify(obj)) > SESSION_BUDGET && (obj.session.length > 5 || obj.sounds.length)) {
        if (obj.session.length > 5) obj.session.pop();
        obj.sounds.pop();
    }
    return obj;
}

function saveSession() {
    clearTimeout(sessionTimer);
    sessionTimer = setTimeout(function () {
        sessionTimer = null;
        ZBHost.state.save(sessionObject()).catch(function () {});
    }, SESSION_DELAY_MS);
}

function restoredAsset(rec) {
    if (!isObj(rec) || !rec.id) return null;
    var known = getA(rec.id);
    if (known) return known;
    var a = {};
    SLIM_KEYS.forEach(function (k) {
        if (rec[k] !== undefined) a[k] = rec[k];
    });
    a.name = String(a.name || 'Untitled');
    return decorate(addAsset(a));
}

function restoreSession(saved) {
    if (!isObj(saved) || saved.schema !== 1) return;
    if (saved.localSessionId) state.localSessionId = saved.localSessionId;
    state.projectId = saved.projectId || null;
    state.sessionName = saved.sessionName || '';
    state.key = isObj(saved.key) && typeof saved.key.root === 'number' ? saved.key : null;
    state.keyState = saved.keyState || (state.key ? 'detected' : 'none');
    if (saved.tab && TABS.some(function (t) { return t.id === saved.tab; })) state.tab = saved.tab;
    state.sync = saved.sync !== undefined ? !!saved.sync : true;
    state.semis = Number(saved.semis) || 0;
    state.linkKey = saved.linkKey !== undefined ? !!saved.linkKey : true;
    state.linkTempo = saved.linkTempo !== undefined ? !!saved.linkTempo : true;
    state.manualTempo = typeof saved.manualTempo === 'number' ? saved.manualTempo : null;
    state.araOn = false;
    if (saved.captureBars) state.capture.bars = saved.captureBars;
    var list = function (v) { return Array.isArray(v) ? v : []; };
    var session = list(saved.session).map(restoredAsset).filter(Boolean);
    state.session = session.map(function (a) { return a.id; });
    state.sounds = list(saved.sounds).map(restoredAsset).filter(Boolean).map(function (a) { return a.id; });
    state.liked = new Set(list(saved.liked).map(String));
    state.timbraSaved = new Set(list(saved.timbraSaved).map(String));
    // A project opened on another computer keeps only what lives in the library.
    session.filter(function (a) { return a.path; }).forEach(function (a) {
        ZBHost.files.importPaths([a.path]).then(function (r) {
            var item = Array.isArray(r) ? r[0] : r && Array.isArray(r.items) ? r.items[0] : null;
            if (!item || item.error || (r && r.error)) delete a.path;
        }, function () { delete a.path; });
    });
}
