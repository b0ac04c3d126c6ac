// Key detection of a session item through the service's tempo and key operation.
var KEY_IN_TEXT = /\bkey\b\W{0,3}(?:of\s+)?([A-G][#b♭♯]?(?:\s*(?:minor|major|min|maj|m))?)(?![A-Za-z])/i;
var KEY_STRENGTH_MIN = 0.6;

function firstSessionAudio() {
    return state.session.map(getA).find(function (a) { return a && a.kind === 'audio'; }) || null;
}

// {key, strength, tempo} from a tempo and key run's output.
function keyFromOutput(output) {
    output = output || {};
    var meta = parseMeta(output.metadataJson);
    var text = typeof output.text === 'string' ? output.text : '';
    var key = parseKey(meta.key);
    if (!key) {
        var m = KEY_IN_TEXT.exec(text);
        key = m ? parseKey(m[1]) : null;
    }
    var strength = meta.key_strength !== undefined && meta.key_strength !== null && meta.key_strength !== '' ? Number(meta.key_strength) : 1;
    var tempo = Number(meta.tempo) || 0;
    if (!tempo) {
        var t = /([\d]+(?:\.\d+)?)\s*BPM/i.exec(text);
        tempo = t ? Number(t[1]) : 0;
    }
    return { key: key, strength: isFinite(strength) ? strength : 1, tempo: tempo };
}

function settleKeyState() {
    if (state.keyState === 'detecting') state.keyState = state.key ? 'detected' : 'none';
}

function detectKey(asset, opts) {
    opts = opts || {};
    var a = asset || getA(state.selSession) || firstSessionAudio();
    if (!a) {
        toast('Capture or drop a clip first to detect the key', 'info');
        return Promise.resolve(null);
    }
    if (state.keyState === 'manual' && !opts.force) return Promise.resolve(null);
    a.keyChecked = true;
    state.keyState = 'detecting';
    onKeyChange();
    return fileIdOf(a).then(function (id) {
        return runOp({ operation: 'tempo_key', version: 'v5' }, { song: '<@file:' + id + '>', audio: id }, { label: 'Key detection' });
    }).then(function (output) {
        var found = keyFromOutput(output);
        if (found.tempo && !a.bpm) a.bpm = found.tempo;
        if (found.key) a.key = found.key;
        if (found.key && found.strength >= KEY_STRENGTH_MIN && state.keyState !== 'manual') {
            state.key = found.key;
            state.keyState = 'detected';
        } else settleKeyState();
        renderSessionList();
        saveSession();
        onKeyChange();
        return found.key;
    }, function (err) {
        settleKeyState();
        onKeyChange();
        toast('Couldn’t detect the key: ' + esc(reportError(err)), 'circle-alert');
        return null;
    });
}
