// Musical keys and the display texts of an asset.
var NOTE_ROOTS = { C: 0, 'C#': 1, Db: 1, D: 2, 'D#': 3, Eb: 3, E: 4, F: 5, 'F#': 6, Gb: 6, G: 7, 'G#': 8, Ab: 8, A: 9, 'A#': 10, Bb: 10, B: 11 };
var NOTE_NAMES = ['C', 'D♭', 'D', 'E♭', 'E', 'F', 'G♭', 'G', 'A♭', 'A', 'B♭', 'B'];

function parseKey(text) {
    if (text === null || text === undefined) return null;
    var s = String(text).trim().replace(/♭/g, 'b').replace(/♯/g, '#');
    if (!s) return null;
    var m = /^([A-Ga-g])([#b]?)\s*(minor|major|min|maj|m)?(?![A-Za-z])/i.exec(s);
    if (!m) return null;
    var note = m[1].toUpperCase() + m[2];
    var root = NOTE_ROOTS[note];
    if (root === undefined) root = NOTE_ROOTS[m[1].toUpperCase()];
    var q = m[3] || '';
    var minor = /^(minor|min)$/i.test(q) || q === 'm';
    return { root: root, mode: minor ? 'min' : 'maj' };
}

function keyLabel(key, long) {
    if (!key) return '—';
    var name = NOTE_NAMES[((key.root % 12) + 12) % 12];
    if (key.mode === 'note') return name;
    return name + ' ' + (key.mode === 'min' ? (long ? 'minor' : 'min') : (long ? 'major' : 'maj'));
}

function keyRootMidi(key) {
    return 60 + key.root;
}

// {key, moved}: the key a preview or prepared file of this asset sounds in.
function shownKey(a) {
    var shift = typeof matchShift === 'function' ? matchShift(a) : 0;
    if (shift) return { key: { root: ((a.key.root + shift) % 12 + 12) % 12, mode: a.key.mode }, moved: true };
    return { key: a.key || null, moved: false };
}

function hostTempo() {
    if (state.ctx.hasTempo) return state.ctx.tempo;
    return state.manualTempo !== null ? state.manualTempo : state.ctx.tempo;
}

function shownBpm(a) {
    if (state.linkTempo && a.type !== 'one-shot') {
        var t = hostTempo();
        return { bpm: t, moved: typeof a.bpm === 'number' ? Math.abs(t - a.bpm) > 0.01 : false };
    }
    return { bpm: a.bpm || null, moved: false };
}

function lenLabel(a) {
    if (a.type === 'one-shot') return 'One-shot';
    if (a.bars) return a.bars + ' bars';
    if (a.dur) return fmtDur(a.dur);
    if (a.kind === 'stems' && a.stems) return a.stems.length + ' files';
    return '—';
}

function metaLine(a) {
    var parts = [];
    var k = shownKey(a);
    if (k.key) parts.push(keyLabel(k.key));
    var b = shownBpm(a);
    if (b.bpm) parts.push(fmtTempo(b.bpm) + ' BPM');
    if (a.kind === 'stems' && a.stems) parts.push(a.stems.length + ' stems');
    parts.push(lenLabel(a));
    return parts.join(' · ');
}

function rowTags(a) {
    var inst = INSTR[a.inst];
    if (a.kind === 'stems') return 'Stems · ' + (a.stems ? a.stems.length : 0) + ' files · ' + (a.genre || '');
    if (a.kind === 'midi') return 'MIDI · ' + (a.genre || (inst ? inst.label : ''));
    return [inst ? inst.label : '', a.genre].filter(Boolean).join(' · ');
}

var SOURCE_LABEL = { capture: 'Captured', daw: 'From DAW', ai: 'Zembroline', library: 'Library' };
var KIND_SOURCE_LABEL = { audio: 'File', video: 'Video', midi: 'MIDI', image: 'Image', text: 'Text' };

function sessionMeta(a) {
    var parts = [SOURCE_LABEL[a.source] || KIND_SOURCE_LABEL[a.kind] || 'File'];
    if (a.bars) parts.push(a.bars + ' bars');
    else if (a.dur) parts.push(fmtDur(a.dur));
    if (a.kind !== 'video' && a.key) parts.push(keyLabel(a.key));
    return parts.join(' · ');
}

function fileName(a) {
    var name = String(a.name || 'Untitled');
    if (/\.[A-Za-z0-9]{2,4}$/.test(name)) return name;
    var ext;
    if (a.kind === 'midi') ext = 'mid';
    else if (a.kind === 'video') ext = 'mp4';
    else if (a.kind === 'image') ext = 'png';
    else if (a.kind === 'text') ext = a.ext || 'txt';
    else ext = String(state.format || 'WAV').toLowerCase();
    return name + '.' + ext;
}
