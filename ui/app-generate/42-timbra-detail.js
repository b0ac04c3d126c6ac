// The detail view of one model: its head, the "Try it on" input column and the output column.
var TIMBRA_OPT_DEFAULTS = { timing: true, ctx: true, takes: 2, pitch: 0, strength: 'Medium' };
var TIMBRA_SLOT_HEAD = { midi: 'MIDI', swap: 'Vocal', melody: 'Melody or hum' };

function timbraOpts(id) {
    if (!state.timbraOpts[id]) {
        var o = {};
        Object.keys(TIMBRA_OPT_DEFAULTS).forEach(function (k) { o[k] = TIMBRA_OPT_DEFAULTS[k]; });
        state.timbraOpts[id] = o;
    }
    return state.timbraOpts[id];
}

function timbraModeOf(a) {
    var t = TIMBRA_TYPES[a.timbraType] || TIMBRA_TYPES.artist;
    var m = state.timbraMode[a.id];
    return t.modes.some(function (x) { return x[0] === m; }) ? m : t.modes[0][0];
}

function timbraIsVocal(a) {
    return a.source === 'capture' || a.inst === 'vocals';
}

function timbraFits(a, modality) {
    return !!a && (modality === 'midi' ? a.kind === 'midi' : a.kind === 'audio');
}

// The input a mode starts with, chosen once among the session's fitting items.
function timbraFirstInput(mode) {
    var items = state.session.map(getA).filter(function (a) { return timbraFits(a, TIMBRA_MODE_IN[mode]); });
    var pick = null;
    if (mode === 'melody') pick = items.find(function (a) { return /hum/i.test(a.name || ''); }) || items.find(timbraIsVocal);
    else if (mode === 'swap') pick = items.find(timbraIsVocal);
    else if (mode === 'restyle') pick = items.find(function (a) { return a.inst === 'drums'; });
    pick = pick || items[0];
    return pick ? pick.id : null;
}

function timbraInputOf(a, mode) {
    var key = a.id + ':' + mode;
    if (!(key in state.timbraInput)) state.timbraInput[key] = timbraFirstInput(mode);
    return getA(state.timbraInput[key]) || null;
}

function trainKeyOf(a) {
    if (a.cloneId) return 'clone';
    return TRAIN_TYPES[a.timbraType] ? a.timbraType : 'voice';
}

function timbraItemMeta(a) {
    return a.source === 'capture' || a.source === 'daw' || a.source === 'file' ? sessionMeta(a) : metaLine(a);
}

function timbraSeg(a, key, values, shown) {
    var cur = timbraOpts(a.id)[key];
    return '<div class="seg seg--sm">' + values.map(function (v, i) {
        return '<button type="button" class="seg-btn" data-act="timbra-opt" data-id="' + esc(a.id) + '" data-k="' + key + '" data-v="' + esc(v) + '" aria-selected="' +
            (String(cur) === String(v)) + '">' + esc(shown ? shown[i] : v) + '</button>';
    }).join('') + '</div>';
}

function timbraSwitch(a, key, label) {
    var on = !!timbraOpts(a.id)[key];
    return '<div class="td-opt"><span>' + esc(label) + '</span><button type="button" class="switch" role="switch" aria-checked="' + on + '" aria-label="' + esc(label) +
        '" data-act="timbra-opt" data-id="' + esc(a.id) + '" data-k="' + key + '"></button></div>';
}

function timbraSessionLine() {
    var known = state.ctx.hasTempo || state.manualTempo !== null;
    return '<div class="td-opt fine"><span>Tempo · key</span><span>' + esc((known ? fmtTempo(hostTempo()) + ' BPM' : '—') + ' · ' + keyLabel(state.key, true)) + '</span></div>';
}

function timbraOptionsHTML(a, mode) {
    var row = function (label, control) { return '<div class="td-opt"><span>' + esc(label) + '</span>' + control + '</div>'; };
    if (mode === 'swap') {
        return timbraSwitch(a, 'timing', 'Keep my timing and phrasing') + row('Pitch', timbraSeg(a, 'pitch', [-12, 0, 12], ['−12', '0', '+12'])) +
            row('Takes', timbraSeg(a, 'takes', [1, 2, 4]));
    }
    if (mode === 'restyle') return row('Strength', timbraSeg(a, 'strength', ['Subtle', 'Medium', 'Bold'])) + timbraSwitch(a, 'ctx', 'Match my session') + timbraSessionLine();
    return timbraSwitch(a, 'ctx', 'Match my session') + timbraSessionLine() + row('Takes', timbraSeg(a, 'takes', [1, 2, 4]));
}

function timbraSlotHTML(a, mode) {
    var modality = TIMBRA_MODE_IN[mode];
    var input = timbraInputOf(a, mode);
    var target = ' data-drop="timbra-slot" data-id="' + esc(a.id) + '" data-mode="' + mode + '" data-mod="' + modality + '"';
    var head = '<div class="td-step"><span class="label">' + esc((TIMBRA_SLOT_HEAD[mode] || 'Clip') + ' in') + '</span>' + (input ? '' : '<span class="fine">Drop or pick</span>') + '</div>';
    if (input) {
        return head + '<div class="td-slot"' + target + '><span class="tile tile--sm" data-hue="' + esc(input.hue || 'indigo') + '">' + ic(input.icon || 'audio-lines') +
            '</span><div class="td-slot-text"><div class="name">' + esc(input.name) + '</div><div class="fine">' + esc(timbraItemMeta(input)) + '</div></div>' +
            '<button type="button" class="text-btn" data-act="timbra-slot-pick" data-id="' + esc(a.id) + '" data-mode="' + mode + '">Change</button></div>';
    }
    return head + '<button type="button" class="td-slot is-empty" data-act="timbra-slot-pick"' + target + '>' + ic('upload') + '<span>Drop ' +
        (modality === 'midi' ? 'MIDI' : 'audio') + ' here</span><small class="fine">or pick from your session</small></button>';
}

function timbraInHTML(a) {
    if (a.training && !a.failed) return '<h3>Still training</h3><p class="muted">' + esc('You can try ' + a.name + ' as soon as it’s ready.') + '</p>';
    if (a.failed) {
        return '<h3>This Timbra didn’t train</h3><p class="muted">' + esc(a.desc) + '</p><button type="button" class="link" data-act="timbra-train" data-type="' +
            trainKeyOf(a) + '">Train again</button>';
    }
    var t = TIMBRA_TYPES[a.timbraType] || TIMBRA_TYPES.artist;
    var mode = timbraModeOf(a);
    var kind = TIMBRA_MODE_IN[mode];
    var html = '<div class="td-step"><span class="label">Try it on</span></div><div class="seg seg--sm td-modes" role="tablist">' + t.modes.map(function (m) {
        return '<button type="button" class="seg-btn" role="tab" data-act="timbra-mode" data-id="' + esc(a.id) + '" data-v="' + m[0] + '" aria-selected="' + (m[0] === mode) + '">' +
            esc(m[1]) + '</button>';
    }).join('') + '</div>';
    if (kind === 'audio' || kind === 'midi') html += timbraSlotHTML(a, mode);
    if (kind === 'text') {
        var sing = mode === 'sing';
        html += '<div class="td-step"><span class="label">' + (sing ? 'Lyrics' : 'Describe the song') + '</span>' + (sing ? '' : '<span class="fine">Tempo and key included</span>') +
            '</div><textarea id="timbraPrompt" class="td-text" rows="5" data-key="' + esc(a.id + ':' + mode) + '" placeholder="' +
            esc(sing ? 'Paste lyrics to sing' : 'What should a ' + a.name + ' song be about?') + '">' + esc(state.timbraPrompt[a.id + ':' + mode] || '') + '</textarea>';
    }
    html += '<div class="td-opts">' + timbraOptionsHTML(a, mode) + '</div>';
    return html + '<div id="timbraRunBox">' + timbraRunBtn(a) + '</div><p class="fine">Results land on the right. Drag them into your DAW.</p>';
}

function timbraRunBtn(a) {
    var running = state.timbraRuns[a.id] && state.timbraRuns[a.id].state === 'running';
    return '<button type="button" id="timbraRun" class="btn btn--coral btn--block" data-act="timbra-run" data-id="' + esc(a.id) + '"' + (running ? ' disabled' : '') + '>' +
        (running ? 'Working…' : ic('sparkles') + esc('Generate with ' + a.name)) + '</button>';
}

function timbraOutHTML(a) {
    var run = state.timbraRuns[a.id];
    var body;
    if (!run) body = '<div class="td-empty"><h3>Results land here</h3><p class="muted">Preview them, then drag any of them straight into your DAW.</p></div>';
    else if (run.state === 'running') {
        body = '<div class="td-progress"><div class="td-progress-head"><span class="spinner spinner--coral"></span><span>' + esc(run.step) + '</span><span class="tnum">' +
            run.p + '%</span></div><div class="progress" style="--p:' + run.p / 100 + '"></div></div>';
    } else body = (run.blocks || []).map(function (b) { return typeof blockHTML === 'function' ? blockHTML(b) : ''; }).join('');
    return '<div class="td-out-head"><span class="label">Output</span><span class="fine">Audio</span></div>' + body;
}

function renderTimbraDetail(view, a) {
    var training = !!(a.training && !a.failed);
    var dis = training ? ' disabled' : '';
    var saved = state.timbraSaved.has(a.id);
    var trained = whenLabel(a.trainedOn);
    view.innerHTML = '<div class="td-bar"><button type="button" class="text-btn" data-act="timbra-back">' + ic('chevron-left') + 'All Timbra</button><span class="td-space"></span>' +
        (a.mine ? '' : '<button type="button" class="btn" data-act="timbra-save" data-id="' + esc(a.id) + '">' + ic('heart') + (saved ? 'Saved to your Timbra' : 'Save to your Timbra') + '</button>') +
        '<button type="button" class="btn" data-act="timbra-sounds" data-id="' + esc(a.id) + '"' + dis + '>' + ic('audio-lines') + 'Make sounds with it</button>' +
        '<button type="button" class="btn btn--ai" data-act="timbra-agent" data-id="' + esc(a.id) + '"' + dis + '>' + ic('sparkles') + 'Use in Talvenor</button></div>' +
        '<div class="td-head">' + timbraPicture(a, 'td-pic') + '<div class="td-head-text"><div class="td-title"><h1>' + esc(a.name) + '</h1><span class="td-pill">' +
        esc(timbraTypeLabel(a) + ' Timbra') + '</span>' + (a.isNew ? '<span class="badge-new">NEW</span>' : '') + '</div><p class="muted">' +
        esc([a.desc].concat(a.tags || []).filter(Boolean).join(' · ')) + '</p><div class="td-facts fine">' + timbraBadge(a) + '<span>' + esc((a.uses || 0) + ' uses') + '</span>' +
        (trained ? '<span>' + esc('Trained ' + trained) + '</span>' : '') + '</div></div>' +
        (training ? '' : '<div class="td-preview' + (state.playingId === a.id ? ' is-playing' : '') + '">' + timbraPreviewBtn(a) + waveform(a, 60) + '</div>') + '</div>' +
        '<div class="timbra-detail"><div id="timbraIn" class="td-in">' + timbraInHTML(a) + '</div><div id="timbraOut" class="td-out">' + timbraOutHTML(a) + '</div></div>';
    bindTimbraCovers(view);
}

// Runs update only their own parts, so typing in the view is never interrupted.
function refreshTimbraRun(a) {
    var v = state.timbraView;
    if (!v || v.kind !== 'detail' || v.id !== a.id) return;
    var box = $('#timbraRunBox');
    if (box) box.innerHTML = timbraRunBtn(a);
    var out = $('#timbraOut');
    if (out) out.innerHTML = timbraOutHTML(a);
}

ACTIONS['timbra-mode'] = function (el) {
    state.timbraMode[el.getAttribute('data-id')] = el.getAttribute('data-v');
    renderTimbra();
};
ACTIONS['timbra-opt'] = function (el) {
    var o = timbraOpts(el.getAttribute('data-id'));
    var k = el.getAttribute('data-k');
    if (!el.hasAttribute('data-v')) o[k] = !o[k];
    else {
        var v = el.getAttribute('data-v');
        o[k] = v !== '' && !isNaN(Number(v)) ? Number(v) : v;
    }
    renderTimbra();
};
ACTIONS['timbra-run'] = function (el) {
    var a = getA(el.getAttribute('data-id'));
    if (a) runTimbra(a);
};
ACTIONS['timbra-slot-pick'] = function (el) {
    var a = getA(el.getAttribute('data-id'));
    if (!a) return;
    var mode = el.getAttribute('data-mode') || timbraModeOf(a);
    var key = a.id + ':' + mode;
    callIf('pickAsset', el, TIMBRA_MODE_IN[mode], state.timbraInput[key] || null, function (picked) {
        var id = Array.isArray(picked) ? picked[0] : picked;
        if (!timbraFits(getA(id), TIMBRA_MODE_IN[mode])) return;
        state.timbraInput[key] = id;
        renderTimbra();
    });
};
ACTIONS['timbra-sounds'] = function (el) {
    var a = getA(el.getAttribute('data-id'));
    if (!a || a.training) return;
    state.soundTimbra = a.id;
    setTab('sounds');
    callIf('renderSounds');
    callIf('generateSounds', 4, '');
};
ACTIONS['timbra-agent'] = function (el) {
    var a = getA(el.getAttribute('data-id'));
    if (!a || a.training) return;
    if (state.attachments.indexOf(a.id) < 0) state.attachments.push(a.id);
    setTab('agent');
    callIf('renderAttachChips');
    var prompt = $('#prompt');
    if (prompt) prompt.focus();
    toast(esc(a.name) + ' is tagged. Describe what to make.', 'timbra');
};

root.addEventListener('input', function (ev) {
    var t = ev.target;
    if (t && t.id === 'timbraPrompt') state.timbraPrompt[t.getAttribute('data-key')] = t.value;
});
