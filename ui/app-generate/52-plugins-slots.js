// Send to track: the slot plug-ins on the DAW's tracks, load requests and their answers.
var SLOT_POLL_MS = 700;
var SLOT_GONE_MS = 15000;

var slotsState = { list: [], key: '', timer: null, pending: {} }; // pending: slot id -> {req, name, pid, host, at}
var slotPoll = null;

// The natives exist when the web view registered both names (older builds have neither).
function slotNativesExist() {
    var j = window.__JUCE__;
    var names = j && j.initialisationData && j.initialisationData.__juce__functions;
    return !!ZBHost.native && Array.isArray(names) && names.indexOf('slots_list') >= 0 && names.indexOf('slots_load') >= 0;
}

function slotKind(s) {
    return s && s.kind === 'instrument' ? 'instrument' : 'fx';
}

function plugSlotKind(row) {
    return row.kind === 'instrument' ? 'instrument' : 'fx';
}

function slotHost(kind) {
    return kind === 'instrument' ? 'Zembroline Instrument' : 'Zembroline FX';
}

function slotTrack(s) {
    var t = plugText(s.track);
    return t || (slotKind(s) === 'instrument' ? 'Unnamed MIDI track' : 'Unnamed track');
}

function slotIdOf(s) {
    return plugText(s.id);
}

// A DAW's track colour goes into a style attribute, so only plain colour forms pass.
function slotColour(s) {
    var c = plugText(s.colour).trim();
    return /^#[0-9a-f]{3,8}$/i.test(c) || /^(rgb|rgba|hsl|hsla)\([0-9.,%\s]+\)$/i.test(c) || /^[a-z]{3,20}$/i.test(c) ? c : '';
}

function slotsRunning(pid) {
    return slotsState.list.filter(function (s) { return plugText(s.pluginId) === pid; });
}

function slotPendingFor(pid) {
    return Object.keys(slotsState.pending).some(function (id) { return slotsState.pending[id].pid === pid; });
}

function slotFingerprint(list) {
    return JSON.stringify(list.map(function (s) {
        var o = {};
        Object.keys(s).forEach(function (k) { if (k !== 'seen') o[k] = s[k]; });
        return o;
    })) + '|' + Object.keys(slotsState.pending).sort().join(',');
}

function pollSlots() {
    if (!slotNativesExist()) return Promise.resolve();
    if (slotPoll) return slotPoll;
    var mine = slotPoll = Promise.resolve().then(function () { return ZBHost.slots.list(); }).then(function (list) {
        if (!Array.isArray(list)) return;
        list = list.filter(isObj);
        var now = Date.now();
        Object.keys(slotsState.pending).forEach(function (id) {
            var p = slotsState.pending[id];
            var s = list.find(function (x) { return slotIdOf(x) === id; });
            var answered = s && plugText(s.req) === p.req;
            var result = s ? plugText(s.result) : '';
            if (answered && result && result !== 'loading') {
                delete slotsState.pending[id];
                if (result === 'ok') toast('<b>' + esc(p.name) + '</b> is on <b>' + esc(slotTrack(s)) + '</b>', 'circle-check');
                else toast('Couldn’t load ' + esc(p.name) + ' on ' + esc(slotTrack(s)) + ': ' + esc(result), 'circle-alert');
            } else if (!answered && now - p.at > SLOT_GONE_MS) {
                // The instance went away (or never picked the request up) before answering.
                delete slotsState.pending[id];
                toast('Couldn’t reach that track’s ' + esc(p.host) + '. Is the project still open?', 'circle-alert');
            }
        });
        var key = slotFingerprint(list);
        if (key !== slotsState.key) {
            slotsState.key = key;
            slotsState.list = list;
            if (pluginsShowing()) callIf('renderPlugins');
        }
    }, function () {}).then(function () {
        if (slotPoll === mine) slotPoll = null;
    });
    return mine;
}

function startSlotPolling() {
    if (!slotsState.timer) {
        slotsState.timer = setInterval(function () {
            if (pluginsShowing() || Object.keys(slotsState.pending).length) pollSlots();
        }, SLOT_POLL_MS);
    }
    return pollSlots();
}

// The track is the one the menu showed: the slot may have gone since, which is what the
// failure toast is about.
function sendToSlot(row, id, track) {
    var host = slotHost(plugSlotKind(row));
    return Promise.resolve().then(function () {
        return ZBHost.slots.load(id, { pluginId: row.id, version: row.version, name: row.name });
    }).catch(function (err) {
        return { ok: false, error: err && err.message };
    }).then(function (r) {
        if (!isObj(r) || r.ok !== true || !plugText(r.req)) {
            toast('Couldn’t reach ' + esc(track) + ': ' + esc((isObj(r) && plugText(r.error)) || 'it closed'), 'circle-alert');
            return false;
        }
        slotsState.pending[id] = { req: plugText(r.req), name: row.name, pid: row.id, host: host, at: Date.now() };
        slotsState.key = '';
        if (pluginsShowing()) callIf('renderPlugins');
        startSlotPolling();
        return true;
    });
}

// The slots of the plug-in's kind; without one, how to get one.
function openSendMenu(anchor, pid) {
    var row = findPlugin(pid);
    if (!row || !anchor) return null;
    var kind = plugSlotKind(row);
    var host = slotHost(kind);
    var slots = slotsState.list.filter(function (s) { return slotKind(s) === kind; });
    var items;
    if (slots.length) {
        items = [{ header: 'Load ' + row.name + ' on…' }].concat(slots.map(function (s) {
            var runs = plugText(s.pluginId);
            var sub = runs === pid ? 'Already here · reload it' : runs ? 'Replaces ' + (plugText(s.pluginName) || runs) : 'Empty ' + host;
            return { v: slotIdOf(s), label: slotTrack(s), sub: sub, checked: runs === pid, icon: kind === 'instrument' ? 'piano' : 'sliders-horizontal' };
        }));
    } else {
        items = [{ header: 'No ' + host + ' on a track yet' },
            { v: '', label: 'Add ' + host + ' to ' + (kind === 'instrument' ? 'a MIDI' : 'an audio') + ' track in your DAW', sub: 'It appears here a second later', icon: 'plus' }];
    }
    var tracks = {};
    slots.forEach(function (s) { tracks[slotIdOf(s)] = slotTrack(s); });
    return openMenu(anchor, items, function (v) {
        if (v) sendToSlot(row, v, tracks[v] || 'that track');
    }, { width: 280 });
}
