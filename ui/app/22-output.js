// How a run's output becomes assets and the typed result blocks that show it.
var AUDIO_EXT = ['mp3', 'wav', 'm4a', 'aac', 'flac', 'ogg', 'opus'];
var VIDEO_EXT = ['mp4', 'webm', 'mov', 'mkv', 'm4v'];
var IMAGE_EXT = ['png', 'jpg', 'jpeg', 'gif', 'webp', 'avif', 'svg'];

function parseMeta(v) {
    if (isObj(v)) return v;
    if (typeof v !== 'string') return {};
    try {
        var o = JSON.parse(v);
        return isObj(o) ? o : {};
    } catch (e) {
        return {};
    }
}

function firstOf(obj, keys) {
    for (var i = 0; i < keys.length; i++) {
        var v = obj[keys[i]];
        if (v !== undefined && v !== null && v !== '') return v;
    }
    return undefined;
}

function outputFamily(mime, url) {
    var ext = (/\.([A-Za-z0-9]+)(?:[?#].*)?$/.exec(String(url || '')) || [])[1];
    ext = ext ? ext.toLowerCase() : '';
    if (mime.indexOf('midi') >= 0 || ext === 'mid' || ext === 'midi') return 'midi';
    if (mime.indexOf('audio/') === 0) return 'audio';
    if (mime.indexOf('video/') === 0) return 'video';
    if (mime.indexOf('image/') === 0) return 'image';
    if (AUDIO_EXT.indexOf(ext) >= 0) return 'audio';
    if (VIDEO_EXT.indexOf(ext) >= 0) return 'video';
    if (IMAGE_EXT.indexOf(ext) >= 0) return 'image';
    return 'other';
}

function stemInst(role) {
    if (/vocal|vox/.test(role)) return 'vocals';
    if (/kick|snare|hat|perc/.test(role)) return 'perc';
    if (/drum/.test(role)) return 'drums';
    if (/bass/.test(role)) return 'bass';
    if (/key|piano|chord/.test(role)) return 'keys';
    if (/pad/.test(role)) return 'pad';
    if (/fx/.test(role)) return 'fx';
    return 'synth';
}

function assetFromOutput(raw, base, extra) {
    raw = raw || {};
    extra = extra || {};
    var url = raw.url || '';
    var mime = String(raw.mimeType || raw.mime_type || raw.mime || '');
    var role = String(raw.role || '').toLowerCase();
    var blobHash = raw.blobHash || raw.blob_hash || '';
    var fileId = raw.fileId || raw.file_id || '';
    var meta = parseMeta(raw.metadataJson !== undefined ? raw.metadataJson : raw.metadata_json);
    var family = outputFamily(mime.toLowerCase(), url);
    if (family === 'audio' && role === 'streaming') return null;
    var isMidi = family === 'midi' || /_midi$/.test(role);
    var bareRole = role.replace(/_midi$/, '');
    var isStem = !isMidi && family === 'audio' && (role === 'component' || role === 'stem' || meta.stemType !== undefined || STEM_ROLES.indexOf(bareRole) >= 0);
    var kind = isMidi ? 'midi' : family === 'other' ? 'text' : family;
    var id = fileId ? 'f-' + fileId : blobHash ? 'b-' + String(blobHash).slice(0, 24) : newId('r');
    var known = getA(id);
    if (known) return known;

    var bpm = Number(firstOf(meta, ['original_tempo_bpm', 'tempo_bpm', 'bpm', 'tempo'])) || null;
    var dur = meta.duration_ms !== undefined ? Number(meta.duration_ms) / 1000 : firstOf(meta, ['duration_seconds', 'duration']);
    var rec = {
        id: id,
        kind: kind,
        name: String(firstOf(meta, ['song_name', 'songName', 'title', 'name']) || base || 'Result'),
        source: 'ai',
        type: isStem ? 'stem' : isMidi ? 'midi' : 'song',
        inst: isStem ? stemInst(bareRole) : extra.inst || 'song',
        url: url,
        mime: mime,
        role: role,
        blobHash: blobHash || undefined,
        fileId: fileId || undefined,
        size: raw.size,
        bpm: bpm,
        dur: dur === undefined || dur === null ? undefined : Number(dur),
        key: parseKey(firstOf(meta, ['musical_key', 'key_signature', 'key'])),
        coverBlobHash: meta.cover_blob_hash,
    };
    Object.keys(extra).forEach(function (k) { rec[k] = extra[k]; });
    if (isStem) {
        rec.isStem = true;
        rec.stemName = bareRole.replace(/_/g, ' ').replace(/(^|\s)(\S)/g, function (m, sp, ch) { return sp + ch.toUpperCase(); });
    }
    if (kind === 'text') {
        rec.ext = DOC_EXT[mime.toLowerCase()] || 'txt';
        var fname = firstOf(meta, ['filename', 'file_name']);
        if (fname) rec.name = String(fname);
        if (isObj(meta.zb_plugin) && meta.zb_plugin.name) {
            rec.ext = 'zb';
            rec.name = String(meta.zb_plugin.name);
            rec.zbPlugin = meta.zb_plugin;
        }
    }
    return decorate(addAsset(rec));
}

var CODE_START = /^(export |import |function |const |class |<\?|#include)/m;

function reportFromMeta(meta) {
    meta = meta || {};
    var rows = [];
    function row(k, label, fmt) {
        var v = meta[k];
        if (v === undefined || v === null || v === '' || typeof v === 'object') return;
        rows.push({ label: label, value: fmt(v) });
    }
    row('tempo', 'Tempo', function (v) { return Number(v) === 0 ? 'Not detected' : Number(v).toFixed(1) + ' BPM'; });
    row('key', 'Key', String);
    row('key_strength', 'Key confidence', function (v) { return Math.round(Number(v) * 100) + '%'; });
    row('duration_seconds', 'Duration', fmtDur);
    row('sample_rate', 'Sample rate', function (v) { return Number(v) / 1000 + ' kHz'; });
    row('stem_count', 'Stems', String);
    row('loudness_lufs', 'Loudness', function (v) { return v + ' LUFS'; });
    return rows.length ? { type: 'report', label: 'Result', icon: 'file-text', rows: rows } : null;
}

function blocksFromOutput(output, opts) {
    output = output || {};
    opts = opts || {};
    var assets = (Array.isArray(output.assets) ? output.assets : []).map(function (raw) {
        return assetFromOutput(raw, opts.base, opts.extra);
    }).filter(Boolean);
    var audio = assets.filter(function (a) { return a.kind === 'audio' && !a.isStem; });
    var stems = assets.filter(function (a) { return a.isStem; });
    var midi = assets.filter(function (a) { return a.kind === 'midi'; });
    var images = assets.filter(function (a) { return a.kind === 'image'; });
    var video = assets.filter(function (a) { return a.kind === 'video'; });
    var plugins = assets.filter(function (a) { return a.kind === 'text' && a.zbPlugin; });
    var docs = assets.filter(function (a) { return a.kind === 'text' && !a.zbPlugin; });
    stems.forEach(function (a, i) { a.color = STEM_COLORS[i % STEM_COLORS.length]; });
    if (images.length) audio.concat(stems).forEach(function (a) { if (!a.coverBlobHash && !a.coverId) a.coverId = images[0].id; });
    var ids = function (list) { return list.map(function (a) { return a.id; }); };
    var blocks = [];
    if (audio.length) blocks.push({ type: 'audio', label: opts.label || (audio.length > 1 ? audio.length + ' takes' : 'Audio'), ids: ids(audio) });
    if (stems.length) blocks.push({ type: 'stems', label: stems.length + ' stems', view: 'rows', ids: ids(stems) });
    if (midi.length) blocks.push({ type: 'midi', label: 'MIDI', ids: ids(midi) });
    if (images.length && !audio.length) blocks.push({ type: 'image', label: images.length > 1 ? 'Images' : 'Image', ids: ids(images) });
    if (video.length) blocks.push({ type: 'video', label: 'Video', ids: ids(video) });
    if (plugins.length) blocks.push({ type: 'zbplugin', label: plugins.length > 1 ? plugins.length + ' plugins' : 'Plugin', ids: ids(plugins) });
    if (docs.length) blocks.push({ type: 'files', label: docs.length > 1 ? docs.length + ' files' : 'File', ids: ids(docs) });
    var report = reportFromMeta(parseMeta(output.metadataJson));
    if (report) blocks.push(report);
    var text = typeof output.text === 'string' ? output.text.trim() : '';
    if (text && (!assets.length || docs.length)) {
        var code = CODE_START.test(text) && /[;{}]/.test(text);
        blocks.push(code ? { type: 'code', label: 'Code', text: text } : { type: 'text', label: 'Result', text: text, clamp: text.length > 600 });
    }
    return blocks;
}
