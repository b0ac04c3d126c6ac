// The rail: host and track, the live view, capture, follow-clip, readouts, the drop zone and
// the items of this session.
var SAFE_COLOR = /^(#[0-9a-fA-F]{3,8}|rgba?\(\s*[\d.]+%?\s*,\s*[\d.]+%?\s*,\s*[\d.]+%?\s*(,\s*[\d.]+%?\s*)?\))$/;
var railFlashed = new Set();

// The colour comes from the host: anything but a plain colour stays out of the style.
function trackColor() {
    var c = state.ctx.track && state.ctx.track.color;
    return c && SAFE_COLOR.test(String(c)) ? String(c) : '#93d3fb';
}

function trackName() {
    return (state.ctx.track && state.ctx.track.name) || 'This track';
}

function captureLenText() {
    return captureSeconds() ? state.capture.seconds + ' s' : state.capture.bars + ' bars';
}

function captureInSeconds() {
    if (typeof state.capture.barsMode === 'boolean') return !state.capture.barsMode;
    return captureSeconds();
}

function captureInner() {
    var c = state.capture;
    if (c.state === 'armed') {
        return '<button type="button" class="cap-main" data-act="capture"><span class="rec-dot"></span>Armed — press play</button>' +
            '<button type="button" class="cap-side" data-act="capture" aria-label="Cancel">' + ic('x') + '</button>';
    }
    if (c.state === 'recording') {
        var text = captureInSeconds() ? 'Capturing ' + Math.floor(c.done) + ' of ' + c.seconds + ' s'
            : 'Capturing ' + Math.min(Math.floor(c.done) + 1, c.bars) + ' of ' + c.bars + ' bars';
        return '<button type="button" class="cap-main" data-act="capture"><span class="rec-dot"></span>' + esc(text) + '</button>' +
            '<button type="button" class="cap-side" data-act="capture" aria-label="Stop">' + ic('square') + '</button>';
    }
    return '<button type="button" class="cap-main" data-act="capture"><span class="rec-dot"></span>Capture</button>' +
        '<button type="button" class="cap-side cap-len" data-act="capture-len" aria-label="Capture length">' + esc(captureLenText()) + ic('chevron-down') + '</button>';
}

function renderCaptureControl() {
    var el = $('#capture');
    if (!el) return;
    el.setAttribute('data-state', state.capture.state);
    el.innerHTML = captureInner();
}

function araTitle() {
    return state.ctx.araSupported ? 'Follow the selected clip (ARA 2): reads it directly, no recording needed'
        : 'Follow clip needs ARA 2, which ' + state.ctx.host + ' doesn’t support. Use Capture instead.';
}

function tempoReadout() {
    return tempoKnown() ? hostTempo().toFixed(2) : '—';
}

function keyReadout() {
    if (state.keyState === 'detecting') return 'Detecting…';
    if (!state.key) return 'Capture to detect';
    return keyLabel(state.key, true);
}

function posExtra() {
    var c = state.ctx;
    var parts = [];
    if (c.loop && (c.loop.from || c.loop.to)) parts.push('Loop ' + c.loop.from + '–' + c.loop.to);
    if (state.modeVideo && c.fps) parts.push(fmtTempo(c.fps) + ' fps');
    return parts.join(' · ');
}

function readoutsMarkup() {
    var dim = state.keyState === 'detecting' || !state.key;
    return '<div class="ro"><div class="ro-head"><span class="label">Tempo</span>' +
        (state.ctx.hasTempo ? '' : '<button type="button" class="text-btn ro-btn" data-act="set-tempo">Set</button>') + '</div>' +
        '<div class="ro-val tnum"><span id="roTempo">' + esc(tempoReadout()) + '</span> <small>BPM</small></div></div>' +
        '<div class="ro"><div class="ro-head"><span class="label">Key</span><button type="button" class="text-btn ro-btn" data-act="key-menu" aria-label="Change key">' +
        (state.keyState === 'manual' ? 'Set' : 'Detected') + '</button></div>' +
        '<div id="roKey" class="ro-val' + (dim ? ' is-dim' : '') + '">' + esc(keyReadout()) + '</div></div>' +
        '<div class="ro"><div class="ro-head"><span class="label">Time signature</span></div><div id="roSig" class="ro-val tnum">' +
        esc(state.ctx.sig[0] + ' / ' + state.ctx.sig[1]) + '</div></div>' +
        '<div class="ro"><div class="ro-head"><span class="label">Position</span><small id="roPosExtra" class="muted">' + esc(posExtra()) + '</small></div>' +
        '<div id="roPos" class="ro-val tnum">' + esc(state.ctx.pos || '1.1.1') + '</div></div>';
}

function renderReadouts() {
    var el = $('#railReadouts');
    if (el) el.innerHTML = readoutsMarkup();
}

function sessionIcon(a) {
    if (a.source === 'capture') return 'mic';
    if (a.kind === 'audio') return a.source === 'daw' ? 'audio-lines' : 'file-audio';
    return { midi: 'keyboard-music', video: 'clapperboard', image: 'image', text: 'file-text', stems: 'layers' }[a.kind] || 'file';
}

function sessionItemMarkup(a) {
    var meta;
    if (a.uploading) meta = 'Uploading…';
    else if (a.uploadError) meta = esc(sessionMeta(a)) + '<span class="s-err" title="' + esc(a.uploadError) + '"> · not uploaded</span>';
    else meta = esc(sessionMeta(a));
    var flash = a.isNew && !railFlashed.has(a.id);
    if (flash) railFlashed.add(a.id);
    var made = a.source === 'ai' || a.source === 'library';
    return '<div class="s-item' + (a.id === state.selSession ? ' is-selected' : '') + (flash ? ' is-new' : '') + '" data-act="session-select" data-id="' + esc(a.id) +
        '" data-drag title="Drag onto a tool, into Talvenor or into your DAW">' +
        '<span class="grip">' + ic('grip-vertical') + '</span><span class="s-icon' + (made ? ' is-made' : '') + '">' + ic(sessionIcon(a)) + '</span>' +
        '<span class="s-text"><span class="s-name">' + esc(a.name) + '</span><span class="s-meta muted">' + meta + '</span></span></div>';
}

function renderSessionList() {
    var items = state.session.map(getA).filter(Boolean);
    var count = $('#sessionCount');
    if (count) count.textContent = String(items.length);
    var list = $('#sessionList');
    if (list) list.innerHTML = items.map(sessionItemMarkup).join('');
}

function renderRail() {
    var el = $('#rail');
    if (!el) return;
    var c = state.ctx;
    var kHz = fmtTempo((Number(c.sampleRate) || 48000) / 1000);
    el.innerHTML = '<div class="rail-head"><span class="label">From your DAW</span><span class="host-chip" title="' + esc('Plugin format ' + (c.format || '')) + '">' +
        '<span id="hostDot" class="dot"></span><span>' + esc(c.host) + '</span></span></div>' +
        '<div class="track-card" style="--track:' + trackColor() + '"><div class="track-top"><span class="swatch"></span><div class="track-id"><div class="track-name">' +
        esc(trackName()) + '</div><div class="muted small">' + esc('This track · ' + (c.channels || 'Stereo') + ' · ' + kHz + ' kHz') + '</div></div></div>' +
        '<div class="live"><canvas id="liveCanvas" aria-label="Live input from this track"></canvas><div id="liveNote" class="live-note"></div></div>' +
        '<div class="track-actions"><div id="capture" class="capture" data-state="' + esc(state.capture.state) + '">' + captureInner() + '</div>' +
        '<button type="button" class="icon-btn ara-btn' + (state.araOn ? ' is-on' : '') + '" data-act="ara" aria-pressed="' + (state.araOn ? 'true' : 'false') + '"' +
        (c.araSupported ? '' : ' disabled') + ' aria-label="Follow the selected clip" title="' + esc(araTitle()) + '">' + ic('link') + '</button></div></div>' +
        '<div id="railReadouts" class="readouts">' + readoutsMarkup() + '</div>' +
        '<div class="dropzone" data-drop="session" data-act="pick-file" role="button" tabindex="0" aria-label="Drop clips or files, or choose files">' +
        ic('upload') + '<div><div>Drop clips or files</div><div class="muted small">Audio, MIDI, video, images or text</div></div></div>' +
        '<div class="session-head"><span class="label">In this session</span><span id="sessionCount" class="seg-count"></span></div>' +
        '<div id="sessionList" class="session-list"></div>';
    renderSessionList();
    updateRailLive();
}

function liveNoteText() {
    var c = state.capture;
    if (c.state === 'armed') return state.ctx.playing ? 'Starts on the next bar' : 'Press play in your DAW to start';
    if (c.state === 'recording') {
        var secs = captureInSeconds();
        return 'REC  ' + (Number(c.done) || 0).toFixed(1) + ' / ' + (secs ? c.seconds + ' s' : c.bars + ' bars');
    }
    if (state.araOn) return 'Following the selected clip';
    return state.ctx.playing ? 'Listening to ' + (state.ctx.track.name || 'this track') : 'Play your DAW to see this track';
}

function updateRailLive() {
    var note = $('#liveNote');
    if (note) {
        note.textContent = liveNoteText();
        note.classList.toggle('is-rec', state.capture.state === 'armed' || state.capture.state === 'recording');
    }
    var set = function (id, text) {
        var e = $('#' + id);
        if (e) e.textContent = text;
    };
    set('roTempo', tempoReadout());
    set('roSig', state.ctx.sig[0] + ' / ' + state.ctx.sig[1]);
    set('roPos', state.ctx.pos || '1.1.1');
    set('roPosExtra', posExtra());
    var dot = $('#hostDot');
    if (dot) {
        dot.classList.toggle('is-live', !!state.ctx.playing);
        dot.style.setProperty('--beat', (60 / (hostTempo() || 120)).toFixed(3) + 's');
    }
}

ACTIONS.capture = function () {
    hideCoach();
    var s = state.capture.state;
    if (s === 'armed') ZBHost.capture.cancel().catch(function () {});
    else if (s === 'recording') ZBHost.capture.stop().catch(function () {});
    else startCapture();
};

ACTIONS['capture-len'] = function (el) {
    var secs = captureSeconds();
    var items = [{ header: 'Capture length' }].concat((secs ? CAPTURE_SECONDS : CAPTURE_BARS).map(function (n) {
        return { v: String(n), label: n + (secs ? ' seconds' : n === 1 ? ' bar' : ' bars'), checked: n === (secs ? state.capture.seconds : state.capture.bars) };
    }));
    openMenu(el, items, function (v) {
        var n = Number(v);
        if (secs) state.capture.seconds = n;
        else {
            state.capture.bars = n;
            saveSession();
        }
        renderCaptureControl();
    });
};

ACTIONS.ara = function () {
    var want = !state.araOn;
    ZBHost.ara.follow(want).then(function (r) {
        if (!r || r.error || r.ok === false) {
            state.araOn = false;
            toast(esc((r && r.error) || 'Couldn’t follow the clip'), 'circle-alert');
        } else {
            state.araOn = want;
            toast(want ? 'Following the clip you select in your DAW' : 'Stopped following clips', 'link');
        }
        renderRail();
    }, function (err) {
        state.araOn = false;
        toast(esc((err && err.message) || 'Couldn’t follow the clip'), 'circle-alert');
        renderRail();
    });
};

ACTIONS['pick-file'] = function () {
    Promise.resolve(callIf('pickFiles', {})).then(function (ids) {
        if (!Array.isArray(ids) || !ids.length) return;
        state.selSession = ids[0];
        callIf('select', ids[0]);
        renderSessionList();
    }, function () {});
};

ACTIONS['session-select'] = function (el) {
    var id = el.getAttribute('data-id');
    if (!getA(id)) return;
    state.selSession = id;
    $$('#sessionList .s-item').forEach(function (item) { item.classList.toggle('is-selected', item.getAttribute('data-id') === id); });
    callIf('select', id);
    if (state.tab === 'sounds') callIf('renderSounds');
};
