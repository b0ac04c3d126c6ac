// Timbra models: the type tables, the catalogue load, the training watch and artist-style arguments.
var TIMBRA_TYPES = {
    voice: { label: 'Voice', icon: 'mic-vocal', modes: [['swap', 'Swap a vocal'], ['sing', 'Sing lyrics']] },
    instrument: { label: 'Instrument', icon: 'guitar', modes: [['melody', 'Play a melody'], ['midi', 'Play MIDI'], ['loops', 'Make loops']] },
    artist: { label: 'Artist', icon: 'timbra', modes: [['write', 'Write a song'], ['restyle', 'Restyle a clip']] },
};

var TIMBRA_MODE_IN = { swap: 'audio', melody: 'audio', restyle: 'audio', midi: 'midi', sing: 'text', write: 'text', loops: 'none' };

var TRAIN_TYPES = {
    voice: {
        label: 'Voice', need: '10+ min of dry vocals', icon: 'mic-vocal', hue: 'blue', modelType: 'voice', inst: 'vocals', min: 600, minutes: 25,
        name: 'My voice 2',
        tips: ['Dry vocals: no reverb, doubling or tuning', 'One singer per recording', 'Your full range, low to high', 'Same mic and room if you can'],
        uses: ['Sounds', 'Timbra', 'Talvenor', 'Voice Swap', 'Sing Lyrics'],
    },
    clone: {
        label: 'Instant voice clone', need: '15–30 s, one take', icon: 'zap', hue: 'magenta', modelType: 'voice', inst: 'vocals', min: 15, max: 30,
        minutes: 1, name: 'Quick clone',
        tips: ['One clean take, 15–30 seconds', 'Sing or speak naturally', 'A quiet room, close to the mic'],
        uses: ['Timbra', 'Talvenor', 'Sing Lyrics'],
    },
    instrument: {
        label: 'Instrument', need: '10+ min of solo playing', icon: 'guitar', hue: 'copper', modelType: 'instrument', inst: 'strings', min: 600,
        minutes: 30, name: 'My instrument',
        tips: ['Solo instrument, no backing track', 'Play across the whole range', 'Soft and loud passages', 'Clean recordings, light effects'],
        uses: ['Sounds', 'Timbra', 'Talvenor', 'Voice to Instrument'],
    },
    artist: {
        label: 'Artist style', need: '3+ finished songs', icon: 'timbra', hue: 'rose', modelType: 'artist', inst: 'song', songs: 3, minutes: 40,
        name: 'My sound 2',
        tips: ['Finished, mixed songs in your style', 'Variety helps: tempos, moods, sections', 'Only songs you own the rights to'],
        uses: ['Sounds', 'Timbra', 'Talvenor', 'Remix'],
    },
};
var TRAIN_ORDER = ['voice', 'clone', 'instrument', 'artist'];

var TIMBRA_VOICE_HUES = ['rose', 'amber', 'violet', 'slate'];
var TIMBRA_INSTRUMENT_HUES = ['copper', 'green', 'amber', 'violet', 'teal', 'indigo'];
var TIMBRA_DROPPED = /^(failed|error|cancelled|canceled|uploaded)$/i;
var TIMBRA_FAILED = /^(failed|error|cancelled|canceled)$/i;
var TIMBRA_STALE_MS = 2 * 86400000;
var TIMBRA_WATCH_LIMIT_MS = 6 * 3600000;
var TIMBRA_WATCH_RELOAD_MS = 60000;

var timbraLoadSeq = 0;
// Own voice rows the catalogue leaves out because their training failed: the watch still
// has to hear about them, or a failed training would be waited on for hours.
var timbraDroppedOwn = [];
var timbraWatch = new Map(); // name -> time it was first watched
var timbraWatchTimer = null;
var timbraStyleCache = new Map(); // model id -> style id (only styles that were found)

function timbraItems(body) {
    if (Array.isArray(body)) return body;
    if (isObj(body) && Array.isArray(body.items)) return body.items;
    return [];
}

function voiceModelAsset(row, own) {
    var status = String(row.status || '');
    if (row.zb_voice_id) {
        return {
            id: 'timbra-clone-' + row.zb_voice_id, timbraType: 'voice', name: String(row.name || 'Voice clone'), modelName: String(row.name || ''),
            desc: 'Instant voice clone', cloneId: String(row.zb_voice_id), mine: own, hue: 'magenta', tags: ['Only you'], trainedOn: row.created_at,
        };
    }
    var id = row.id !== undefined && row.id !== null ? String(row.id) : '';
    var failed = own && /fail|error/i.test(status);
    var training = null;
    if (own && status && status.toLowerCase() !== 'completed' && !failed) {
        var cur = Number(row.currentEpoch) || 0;
        var total = Number(row.epoch) || 0;
        var created = new Date(row.createdAt).getTime();
        training = {
            p: total ? Math.min(1, cur / total) : 0, cur: cur, total: total, status: status, started: whenLabel(row.createdAt),
            stale: !cur && !isNaN(created) && Date.now() - created > TIMBRA_STALE_MS,
        };
    }
    return {
        id: 'timbra-v-' + (id || row.modelName), timbraType: 'voice', name: String(row.modelName || 'Voice model'), modelName: String(row.modelName || ''),
        desc: row.kind === 'instrument' ? 'Instrument' : 'Voice model', previewUrl: row.previewDemoUrl || undefined, coverUrl: row.modelCoverart || undefined,
        mine: own, hue: own ? 'magenta' : TIMBRA_VOICE_HUES[hash(id || row.modelName || '') % 4], failed: failed, training: training,
        tags: own ? ['Only you'] : [], trainedOn: row.createdAt,
    };
}

function instrumentModelAsset(row, own) {
    var id = String(row.id !== undefined && row.id !== null ? row.id : row.name);
    return {
        id: 'timbra-i-' + id, timbraType: 'instrument', name: String(row.name || 'Instrument'), modelName: String(row.name || ''), desc: 'Instrument',
        previewUrl: row.previewUrl || undefined, inst: 'strings', icon: 'guitar', hue: TIMBRA_INSTRUMENT_HUES[hash(id) % 6], mine: own,
        tags: own ? ['Only you'] : ['Studio-recorded'], trainedOn: row.createdAt || row.created_at,
    };
}

function artistAsset(item, own) {
    return {
        id: 'timbra-a-' + item.timbra_id, timbraType: 'artist', name: String(item.timbra_name || item.artist_name || 'Artist style'),
        timbraId: String(item.timbra_id), desc: String(item.description || item.category || 'Artist style'),
        tags: Array.isArray(item.tags) ? item.tags.map(String) : [], uses: Number(item.generationcount) || 0, coverUrl: item.timbra_coverart || undefined,
        inst: 'song', hue: 'crimson', mine: own, training: own && item.timbra_status === 'Training' ? { p: 0 } : null,
        trainedOn: item.created_at || item.createdAt,
    };
}

function timbraAsset(rec) {
    rec.kind = 'timbra';
    if (!rec.inst) rec.inst = 'vocals';
    var old = getA(rec.id);
    if (old && old.kind === 'timbra') {
        // Views keep this object (player, attachments): refresh it in place.
        Object.keys(old).forEach(function (k) { if (!(k in rec) && k !== 'seed') delete old[k]; });
        Object.keys(rec).forEach(function (k) { old[k] = rec[k]; });
        return decorate(old);
    }
    return decorate(addAsset(rec));
}

// Answers null for a failed request, so a failure leaves only its part out.
function timbraSettle(promise) {
    return Promise.resolve(promise).then(function (v) { return { ok: true, value: v }; }, function () { return { ok: false }; });
}

var timbraOwner = null;

function loadTimbra() {
    var seq = ++timbraLoadSeq;
    var who = typeof userKey === 'string' ? userKey : '';
    // Another account signed in: the watched names and found styles were the previous one's.
    if (timbraOwner !== null && timbraOwner !== who) {
        timbraWatch.clear();
        timbraDroppedOwn = [];
        timbraStyleCache.clear();
    }
    timbraOwner = who;
    var c = ZB.catalog;
    var asks = [
        c.voiceModels('voice', 'community'), c.voiceModels('voice', 'public'), c.voiceModels('voice', 'private'),
        c.voiceModels('instrument', 'community'), c.voiceModels('instrument', 'private'),
        c.timbraPublic(1, 48),
        c.timbraIdentity().then(function (me) {
            var artistId = isObj(me) ? me.artistId : null;
            return artistId ? c.timbraByArtist(artistId, 1, 48) : { items: [] };
        }),
    ].map(timbraSettle);
    return Promise.all(asks).then(function (r) {
        if (seq !== timbraLoadSeq || (typeof userKey === 'string' && userKey !== who) || state.screen !== 'app') return;
        var list = function (i) { return r[i].ok ? timbraItems(r[i].value).filter(isObj) : []; };
        var named = function (row, keys) { return keys.some(function (k) { return row[k] !== undefined && row[k] !== null && row[k] !== ''; }); };
        var usable = function (row) { return named(row, ['zb_voice_id', 'id', 'modelName']) && !TIMBRA_DROPPED.test(String(row.status || '')); };
        var instrument = function (row) { return named(row, ['id', 'name']); };
        timbraDroppedOwn = list(2).filter(function (row) { return TIMBRA_FAILED.test(String(row.status || '')); })
            .map(function (row) { return String((row.zb_voice_id ? row.name : row.modelName) || ''); });
        var mine = list(2).filter(usable).map(function (row) { return voiceModelAsset(row, true); })
            .concat(list(4).filter(instrument).map(function (row) { return instrumentModelAsset(row, true); }))
            .concat(list(6).filter(function (it) { return it.timbra_id; }).map(function (it) { return artistAsset(it, true); }));
        var lib = list(0).concat(list(1)).filter(usable).map(function (row) { return voiceModelAsset(row, false); })
            .concat(list(3).filter(instrument).map(function (row) { return instrumentModelAsset(row, false); }))
            .concat(list(5).filter(function (it) { return it.timbra_id; }).map(function (it) { return artistAsset(it, false); }));
        var seen = new Set();
        var once = function (rec) {
            if (seen.has(rec.id)) return false;
            seen.add(rec.id);
            return true;
        };
        mine = mine.filter(once);
        lib = lib.filter(once);
        // Models still training from this page stay until the service lists their name.
        var listedNames = new Set(mine.map(function (m) { return m.name; }));
        var pending = state.timbraMine.map(getA).filter(function (a) { return a && a.placeholder && !listedNames.has(a.name); });
        state.timbraMine = pending.map(function (a) { return a.id; }).concat(mine.map(function (m) { return timbraAsset(m).id; }));
        state.timbraLib = lib.map(function (m) { return timbraAsset(m).id; });
        state.timbraLoaded = true;
        state.timbraFailed = r.every(function (x) { return !x.ok; });
        if (state.tab === 'timbra') renderTimbra();
        watchTraining();
    });
}

function timbraOwnByName(name) {
    return state.timbraMine.map(getA).find(function (a) { return a && !a.placeholder && a.name === name; });
}

var TIMBRA_READY_TRY = { voice: 'a vocal', instrument: 'a melody', artist: 'a song idea' };

function watchTraining(name) {
    if (name) {
        name = String(name);
        if (!timbraWatch.has(name)) timbraWatch.set(name, Date.now());
    }
    Array.from(timbraWatch.keys()).forEach(function (n) {
        var model = timbraOwnByName(n);
        if (!model) {
            if (timbraDroppedOwn.indexOf(n) >= 0) {
                timbraWatch.delete(n);
                toast('“' + esc(n) + '” didn’t finish training', 'circle-alert');
            } else if (Date.now() - timbraWatch.get(n) > TIMBRA_WATCH_LIMIT_MS) timbraWatch.delete(n);
            return;
        }
        if (model.training && !model.failed) return;
        timbraWatch.delete(n);
        if (model.failed) toast('“' + esc(n) + '” didn’t finish training', 'circle-alert');
        else toast('“' + esc(n) + '” is ready. Try it on ' + (TIMBRA_READY_TRY[model.timbraType] || 'a song idea') + '.', 'circle-check');
    });
    if (timbraWatch.size && !timbraWatchTimer) {
        timbraWatchTimer = setTimeout(function () {
            timbraWatchTimer = null;
            if (state.screen === 'app') loadTimbra().catch(function () {});
        }, TIMBRA_WATCH_RELOAD_MS);
    }
}

function timbraFirstStyle(body) {
    var lists = [isObj(body) ? body.playlists : null, isObj(body) && isObj(body.data) ? body.data.playlists : null];
    for (var i = 0; i < lists.length; i++) {
        if (!Array.isArray(lists[i])) continue;
        var hit = lists[i].find(function (p) { return isObj(p) && p.playlist_id !== undefined && p.playlist_id !== null && p.playlist_id !== ''; });
        if (hit) return String(hit.playlist_id);
        if (lists[i].length) return null;
    }
    return null;
}

// A style that isn't there yet is not remembered: the model may still be training.
function timbraGenerateArgs(model, style) {
    var cached = timbraStyleCache.get(model.id);
    var found = cached ? Promise.resolve(cached) : ZB.catalog.timbraModels(model.timbraId).then(timbraFirstStyle);
    return found.then(function (styleId) {
        if (!styleId) throw new Error(model.name + ' has no styles to generate from yet. Try again once it finishes training.');
        timbraStyleCache.set(model.id, styleId);
        return { timbra_id: model.timbraId, generation_style: style, timbra_type: 'core', core_style_id: styleId };
    });
}
