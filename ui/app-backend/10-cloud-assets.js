// Signed addresses, the session's cloud project and uploads of local items.
var URL_TTL_MS = 40 * 60 * 1000;
// Minted with an hour of life so a cached address never outlives its signature.
var MINT_EXPIRY_S = 3600;
var urlCache = new Map(); // blobHash + ":" + role -> {url, expiry}

function mintCached(blobHash, role, name) {
    var key = blobHash + ':' + (role || '');
    var hit = urlCache.get(key);
    if (hit && hit.expiry > Date.now()) return Promise.resolve(hit.url);
    return ZB.library.mintUrl(blobHash, role || '', name, MINT_EXPIRY_S).then(function (url) {
        urlCache.set(key, { url: url, expiry: Date.now() + URL_TTL_MS });
        return url;
    });
}

function urlCacheDrop(blobHash) {
    Array.from(urlCache.keys()).forEach(function (k) {
        if (k.slice(0, k.lastIndexOf(':')) === blobHash) urlCache.delete(k);
    });
}

function urlCacheClear() {
    urlCache.clear();
}

function assetPreviewUrl(a) {
    if (a.previewUrl) return Promise.resolve(a.previewUrl);
    if (!a.blobHash) return Promise.resolve(null);
    var raw = a.kind === 'midi' || a.kind === 'image' || a.kind === 'video';
    return mintCached(a.blobHash, raw ? '' : 'download_mp3', fileName(a));
}

function imageUrl(blobHash) {
    if (!blobHash) return Promise.resolve(null);
    return mintCached(blobHash, 'thumb_256').catch(function () {
        return mintCached(blobHash, '');
    }).catch(function () { return null; });
}

var projectCreation = null;

function ensureProject() {
    if (state.projectId) return Promise.resolve(state.projectId);
    if (!projectCreation) {
        var name = (state.ctx.host && state.ctx.host !== 'Detecting host…' ? state.ctx.host : 'Plugin') + ' · ' +
            ((state.ctx.track && state.ctx.track.name) || 'This track');
        var mine = projectCreation = ZB.projects.create(name).then(function (project) {
            // A sign-out while creating drops the answer: it belongs to the previous account.
            if (projectCreation !== mine) throw new Error('Signed out');
            projectCreation = null;
            state.projectId = project && project.id;
            state.sessionName = name;
            saveSession();
            return state.projectId;
        }, function (err) {
            if (projectCreation === mine) projectCreation = null;
            throw err;
        });
    }
    return projectCreation;
}

function guessInst(name) {
    var n = String(name || '').toLowerCase();
    if (/drum|kick|snare|hat|perc/.test(n)) return 'drums';
    if (/bass/.test(n)) return 'bass';
    if (/vox|vocal|voice|hum|sing/.test(n)) return 'vocals';
    if (/key|piano|rhodes|chord/.test(n)) return 'keys';
    return 'song';
}

function localAsset(item) {
    var a = {
        id: item.id, name: item.name, kind: item.kind, path: item.path, fileName: item.fileName, mime: item.mime, size: item.size,
        dur: item.duration !== undefined ? item.duration : item.seconds, sampleRate: item.sampleRate, channels: item.channels,
        bpm: item.tempo, bars: item.bars, sig: item.sig, source: item.source || 'file', text: item.text,
    };
    if (Array.isArray(item.peaks) && item.peaks.length) a.peaks = item.peaks;
    if (a.kind === 'audio') a.inst = a.source === 'capture' ? 'vocals' : guessInst(a.name);
    return a;
}

var UPLOAD_LIMIT = 99614720; // single-request uploads only

function uploadSessionItem(a) {
    if (!a || a.fileId || !a.path) return Promise.resolve(a && a.fileId);
    if (a.uploadPromise) return a.uploadPromise;
    if ((Number(a.size) || 0) > UPLOAD_LIMIT) {
        a.uploadError = 'Too large to upload from the plugin (95 MB max)';
        callIf('renderRail');
        return Promise.reject(new Error(a.uploadError));
    }
    a.uploading = true;
    a.uploadError = '';
    callIf('renderRail');
    var p = a.uploadPromise = ensureProject().then(function (projectId) {
        var meta = a.dur ? JSON.stringify({ duration_ms: Math.round(a.dur * 1000) }) : undefined;
        return ZB.library.upload(a.path, { projectId: projectId, tags: ['zembroline-plugin', a.source === 'capture' ? 'recorded' : 'upload'], metadataJson: meta });
    }).then(function (item) {
        if (a.uploadPromise !== p) throw new Error('Signed out');
        if (!item || !item.id) throw new Error('The upload gave no library item.');
        a.uploading = false;
        a.fileId = item.id;
        a.blobHash = item.blobHash;
        a.uploadError = '';
        saveSession();
        callIf('renderRail');
        var wantsKey = a.kind === 'audio' && (a.source === 'capture' || a.source === 'daw' || state.keyState === 'none');
        if (wantsKey && state.keyState !== 'manual' && !a.keyChecked) callIf('detectKey', a);
        return a.fileId;
    }).catch(function (err) {
        if (a.uploadPromise !== p) throw err;
        a.uploading = false;
        a.uploadPromise = null;
        var body = (err && err.body) || {};
        var full = (err && err.status === 429 && body.quotaBytes !== undefined) || /quota|storage|full/i.test((err && err.message) || '');
        a.uploadError = full ? 'Your library is full' : (err && err.message) || 'Upload failed';
        callIf('renderRail');
        throw err;
    });
    return p;
}

function fileIdOf(a) {
    if (!a) return Promise.reject(new Error('Nothing selected'));
    if (a.fileId) return Promise.resolve(a.fileId);
    if (a.path) return uploadSessionItem(a);
    return Promise.reject(new Error((a.name || 'This item') + ' isn’t in your library yet'));
}

function fileToken(a, id) {
    return '<@file:' + id + ':' + String((a && a.name) || 'file').replace(/[<>:]/g, ' ') + '>';
}
