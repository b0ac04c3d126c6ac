// Drag-out preparation: every cloud asset shown becomes a file on disk before it is dragged,
// conformed to the session's tempo and key, two preparations at a time.
var PREP_RUNNING_MAX = 2;
var PREP_REFRESH_MS = 300;
var prepQueue = []; // {asset, key, resolve}
var prepRunning = 0;
var prepRefreshTimer = null;

// The usual extension of each MIME type a download may carry.
var MIME_EXT = {
    'audio/mpeg': 'mp3', 'audio/mp3': 'mp3', 'audio/wav': 'wav', 'audio/x-wav': 'wav', 'audio/wave': 'wav', 'audio/vnd.wave': 'wav',
    'audio/flac': 'flac', 'audio/x-flac': 'flac', 'audio/aiff': 'aif', 'audio/x-aiff': 'aif', 'audio/ogg': 'ogg', 'audio/opus': 'opus',
    'audio/mp4': 'm4a', 'audio/x-m4a': 'm4a', 'audio/aac': 'aac', 'audio/midi': 'mid', 'audio/x-midi': 'mid', 'audio/mid': 'mid',
    'video/mp4': 'mp4', 'video/webm': 'webm', 'video/quicktime': 'mov', 'image/png': 'png', 'image/jpeg': 'jpg', 'image/webp': 'webp',
    'image/gif': 'gif',
};
Object.keys(DOC_EXT).forEach(function (m) { if (!MIME_EXT[m]) MIME_EXT[m] = DOC_EXT[m]; });

function tempoKnown() {
    return !!state.ctx.hasTempo || state.manualTempo !== null;
}

function sigOf(a) {
    var sig = (a && Array.isArray(a.sig) && a.sig.length === 2 ? a.sig : state.ctx.sig) || [4, 4];
    return [Number(sig[0]) || 4, Number(sig[1]) || 4];
}

function effectiveFormat(a) {
    return a.kind === 'audio' || a.kind === 'stems' ? state.format : a.kind;
}

function conformFor(a) {
    var shape = a.type === 'one-shot' ? 'one-shot' : a.type === 'loop' || a.type === 'stem' || a.kind === 'stems' || a.isStem ? 'loop' : 'song';
    var factor = 1;
    var bpm = Number(a.bpm) || 0;
    if (state.sync && state.linkTempo && bpm > 0 && tempoKnown() && shape !== 'one-shot') {
        var f = hostTempo() / bpm;
        if (shape === 'loop' || Math.abs(f - 1) <= 0.25) factor = f;
    }
    return { shape: shape, factor: factor, semitones: (Number(state.semis) || 0) + matchShift(a) };
}

function prepKey(a) {
    if (a.path) return 'local';
    var c = conformFor(a);
    return effectiveFormat(a) + '|' + c.factor.toFixed(4) + '|' + c.semitones;
}

// Local items, Timbra models, stems bundles (they drag as their stems) and text without a
// blob have nothing to prepare.
function needsNoPrep(a) {
    return !!a.path || a.kind === 'timbra' || a.kind === 'stems' || a.skeleton || a.failed || (a.kind === 'text' && !a.blobHash);
}

function preparedPath(a) {
    if (!a || a.kind === 'stems') return null;
    if (a.path) return a.path;
    if (a.prep && a.prep.path && a.prep.key === prepKey(a)) return a.prep.path;
    return null;
}

// The files a drag of this asset carries; null entries are not ready yet.
function dragPathsFor(a) {
    if (a.kind === 'stems') return (a.stems || []).map(getA).filter(Boolean).map(preparedPath);
    return [preparedPath(a)];
}

function isDragReady(a) {
    var paths = dragPathsFor(a);
    return paths.length > 0 && paths.every(Boolean);
}

// Drag handles by asset id. Waveforms make the tree large, so it is walked once per change of
// the tree, never once per finished preparation.
var handleIndex = null;
var handleWatch = new MutationObserver(function () { handleIndex = null; });
handleWatch.observe(root, { childList: true, subtree: true });

function handlesOf(id) {
    if (handleWatch.takeRecords().length) handleIndex = null;
    if (!handleIndex) {
        handleIndex = new Map();
        $$('.grip[data-id], .drag-chip[data-id]').forEach(function (el) {
            var k = el.getAttribute('data-id');
            if (!handleIndex.has(k)) handleIndex.set(k, []);
            handleIndex.get(k).push(el);
        });
    }
    return handleIndex.get(id) || [];
}

function updateDragHandles(id) {
    var a = getA(id);
    if (!a) return;
    var owners = [a];
    if (a.isStem) ASSETS.forEach(function (b) { if (b.kind === 'stems' && b.stems && b.stems.indexOf(id) >= 0) owners.push(b); });
    owners.forEach(function (one) {
        var ready = isDragReady(one);
        handlesOf(one.id).forEach(function (el) { el.classList.toggle('is-preparing', !ready); });
    });
}

function ensurePrepared(a) {
    if (typeof a === 'string') a = getA(a);
    if (!a) return Promise.resolve(null);
    if (a.kind === 'stems') return Promise.all((a.stems || []).map(ensurePrepared)).then(function () { return null; });
    if (needsNoPrep(a)) return Promise.resolve(preparedPath(a));
    var key = prepKey(a);
    if (a.prep && a.prep.key === key) {
        if (a.prep.path) return Promise.resolve(a.prep.path);
        if (a.prep.promise) return a.prep.promise;
    }
    var job = { asset: a, key: key };
    var promise = new Promise(function (resolve, reject) {
        job.resolve = resolve;
        job.reject = reject;
    }).catch(function (err) {
        if (a.prep && a.prep.key === key && !a.prep.path) {
            delete a.prep;
            a.prepError = (err && err.message) || 'Couldn’t prepare this file';
            updateDragHandles(a.id);
        }
        return null;
    });
    a.prep = { key: key, promise: promise };
    prepQueue.push(job);
    pumpPrep();
    return promise;
}

function pumpPrep() {
    while (prepRunning < PREP_RUNNING_MAX && prepQueue.length) {
        var job = prepQueue.shift();
        if (!job.asset.prep || job.asset.prep.key !== job.key) {
            job.resolve(null); // stale: a newer key took its place
            continue;
        }
        prepRunning++;
        prepareNow(job.asset, job.key).then(job.resolve, job.reject).then(function () {
            prepRunning--;
            pumpPrep();
        });
    }
}

function prepName(a) {
    var name = String(a.name || '');
    if (a.isStem) name = name.replace(/\s*\([^()]*\)\s*$/, '');
    return name.replace(/\.[A-Za-z0-9]{2,4}$/, '');
}

// Only ever a short plain extension: the native side builds a file name from it.
function sourceExtFor(a, role) {
    var ext = '';
    if (role === 'download_mp3') ext = 'mp3';
    else {
        var mime = String(a.mime || '').toLowerCase().split(';')[0].trim();
        ext = MIME_EXT[mime] || String(a.ext || '').toLowerCase() || (mime.indexOf('/') > 0 ? mime.slice(mime.indexOf('/') + 1) : '');
    }
    return /^[a-z0-9]{1,5}$/.test(ext) ? ext : '';
}

// The exact length of a loop made here, so the file loops cleanly in the DAW.
function lengthSeconds(a) {
    var bpm = Number(a.bpm) || 0;
    if (a.kind !== 'audio' || a.source !== 'ai' || a.type === 'one-shot' || !a.bars || !bpm) return 0;
    var sig = sigOf(a);
    return a.bars * sig[0] * (4 / sig[1]) * 60 / bpm;
}

function licenceLine() {
    var d = state.accountData || {};
    var line = d.licence || d.license || (isObj(d.account) && (d.account.licence || d.account.license)) || '';
    return typeof line === 'string' ? line : '';
}

function signedUrl(a, role) {
    if (a.blobHash) return mintCached(a.blobHash, role, fileName(a));
    if (/^https:\/\//i.test(String(a.url || ''))) return Promise.resolve(a.url);
    return Promise.reject(new Error('Couldn’t prepare this file'));
}

function prepareNow(a, key) {
    var format = effectiveFormat(a);
    var role = a.kind !== 'audio' ? '' : format === 'MP3' ? 'download_mp3' : 'master';
    var c = conformFor(a);
    return signedUrl(a, role).then(function (url) {
        var moved = a.key ? { root: (a.key.root + c.semitones + 120) % 12, mode: a.key.mode } : null;
        var req = {
            assetId: a.id, url: url, name: prepName(a), kind: a.kind === 'stems' ? 'audio' : a.kind, format: format, sourceExt: sourceExtFor(a, role),
            bpm: a.bpm ? Math.round(a.bpm * c.factor * 100) / 100 : 0, key: moved ? keyLabel(moved) : '', oneShot: a.type === 'one-shot',
            stem: a.isStem ? String(a.stemName || '') : '', sessionName: state.sessionName || 'Zembroline', licence: licenceLine(),
            conform: format === 'MP3' ? { factor: 1, semitones: 0 } : { factor: c.factor, semitones: c.semitones, lengthSeconds: lengthSeconds(a) },
        };
        if (moved) req.rootNote = 60 + moved.root;
        if (a.bars) req.beats = a.bars * sigOf(a)[0];
        return ZBHost.assets.prepare(req);
    }).then(function (r) {
        if (!r || !r.ok) throw new Error((r && r.error) || 'Couldn’t prepare this file');
        if (a.prep && a.prep.key === key) a.prep = { key: key, path: r.path };
        a.prepError = '';
        updateDragHandles(a.id);
        return r.path;
    });
}

function prepCandidates() {
    var ids = [state.sel].concat(state.sounds.filter(function (id) {
        var a = getA(id);
        return a && !a.skeleton && !a.failed;
    }).slice(0, 8), state.kit);
    var seen = new Set();
    return ids.filter(function (id) {
        if (!id || seen.has(id)) return false;
        seen.add(id);
        return true;
    }).map(getA).filter(Boolean);
}

// Prepares again what was prepared under another tempo, key, transposition, sync or format.
function refreshPrepared() {
    prepCandidates().forEach(function (a) {
        var list = a.kind === 'stems' ? (a.stems || []).map(getA).filter(Boolean) : [a];
        list.forEach(function (one) {
            if (one.prep && one.prep.key !== prepKey(one)) ensurePrepared(one);
        });
        updateDragHandles(a.id);
    });
}

function schedulePrepRefresh() {
    clearTimeout(prepRefreshTimer);
    prepRefreshTimer = setTimeout(function () {
        prepRefreshTimer = null;
        refreshPrepared();
    }, PREP_REFRESH_MS);
}

// A new drag-out folder: files prepared into the old one no longer pass the drag's file gate.
function forgetPreparations() {
    var had = [];
    ASSETS.forEach(function (a) {
        if (!a.prep) return;
        delete a.prep;
        had.push(a);
    });
    had.forEach(function (a) {
        updateDragHandles(a.id);
        ensurePrepared(a);
    });
    prepCandidates().forEach(function (a) { ensurePrepared(a); });
}

ZBHost.on('assetReady', function (ev) {
    if (isObj(ev) && ev.assetId) updateDragHandles(String(ev.assetId));
});
