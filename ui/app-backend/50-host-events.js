// The host's "context", "meter" and "capture" events.
var TRACK_DEFAULT = { name: 'This track', color: '#93d3fb' };

function contextFrom(ev, prev) {
    var c = {};
    Object.keys(ev).forEach(function (k) { c[k] = ev[k]; });
    c.hasTempo = typeof ev.tempo === 'number' && isFinite(ev.tempo) && ev.tempo > 0;
    c.tempo = c.hasTempo ? ev.tempo : state.manualTempo !== null ? state.manualTempo : typeof prev.tempo === 'number' ? prev.tempo : 120;
    c.sig = Array.isArray(ev.sig) && ev.sig.length === 2 && ev.sig[0] > 0 && ev.sig[1] > 0 ? [Number(ev.sig[0]), Number(ev.sig[1])] : [4, 4];
    var t = isObj(ev.track) ? ev.track : {};
    c.track = { name: t.name ? String(t.name) : TRACK_DEFAULT.name, color: t.color ? String(t.color) : TRACK_DEFAULT.color, known: !!t.known };
    if (typeof ev.fps === 'number' && ev.fps > 0) c.fps = Math.round(ev.fps * 1000) / 1000;
    else delete c.fps;
    if (!c.host) c.host = prev.host;
    return c;
}

function structuralChange(a, b) {
    return a.host !== b.host || !!a.araSupported !== !!b.araSupported || a.track.name !== b.track.name || a.track.color !== b.track.color ||
        a.sampleRate !== b.sampleRate || !!a.loop !== !!b.loop || !!a.hasTempo !== !!b.hasTempo;
}

function musicalChange(a, b) {
    return a.tempo !== b.tempo || a.sig[0] !== b.sig[0] || a.sig[1] !== b.sig[1];
}

function onHostContext(ev) {
    if (!isObj(ev)) return;
    var prev = state.ctx;
    var next = contextFrom(ev, prev);
    state.ctx = next;
    if (next.videoHost && !state.modeChosen) state.modeVideo = true;
    if (state.screen !== 'app') {
        updateHeaderLive();
        var line = $('.lg-foot span:last-child');
        if (line) line.textContent = loginHost();
        return;
    }
    if (structuralChange(prev, next)) {
        if (!next.araSupported) state.araOn = false;
        renderRail();
        renderHeader();
    } else {
        updateRailLive();
        updateHeaderLive();
    }
    if (musicalChange(prev, next)) {
        callIf('renderSounds');
        callIf('renderAttachChips');
        callIf('renderPlayer');
        if (state.toolOpen && state.tab === 'tools') callIf('renderToolIn');
        callIf('schedulePrepRefresh');
    }
}

function onMeter(ev) {
    if (!isObj(ev)) return;
    pushMeter(Number(ev.peak) || 0, !!ev.rec);
}

var CAPTURE_STATES = ['idle', 'armed', 'recording'];

function onCapture(ev) {
    if (!isObj(ev)) return;
    if (ev.discarded) toast('Capture stopped before a whole bar — nothing was kept', 'info');
    var before = state.capture.state;
    var now = ev.state === 'done' ? 'idle' : CAPTURE_STATES.indexOf(ev.state) >= 0 ? ev.state : 'idle';
    state.capture.state = now;
    state.capture.done = Number(ev.done) || 0;
    if (typeof ev.barsMode === 'boolean') state.capture.barsMode = ev.barsMode;
    if (now === 'idle') delete state.capture.barsMode;
    if (now !== before || now === 'recording') renderCaptureControl();
    updateRailLive();
    if (ev.state === 'done' && isObj(ev.item)) addCapture(ev.item);
    var wasTaking = before === 'armed' || before === 'recording';
    if (state.train.captureInto && wasTaking && now !== 'armed' && now !== 'recording') {
        state.train.captureInto = false;
        if (now !== before && state.tab === 'timbra') callIf('renderTimbra');
    }
}

function addCapture(item) {
    var rec = localAsset(item);
    rec.source = 'capture';
    rec.inst = 'vocals';
    if (item.bars) rec.bars = item.bars;
    if (item.sig) rec.sig = item.sig;
    rec.isNew = true;
    var a = decorate(addAsset(rec));
    state.session = [a.id].concat(state.session.filter(function (id) { return id !== a.id; }));
    state.selSession = a.id;
    callIf('select', a.id);
    var amount = item.bars ? item.bars + (Number(item.bars) === 1 ? ' bar' : ' bars') : Math.round(Number(item.seconds) || a.dur || 0) + ' s';
    toast('Captured ' + esc(amount) + ' from ' + esc(state.ctx.track.name || 'This track'), 'mic');
    if (item.overflowed) toast('Some audio was dropped while capturing. Try a larger buffer size.', 'circle-alert');
    if (state.train.captureInto && state.train.recs.indexOf(a.id) < 0) state.train.recs.push(a.id);
    renderRail();
    uploadSessionItem(a).catch(function () {});
    saveSession();
}

ZBHost.on('context', onHostContext);
ZBHost.on('meter', onMeter);
ZBHost.on('capture', onCapture);
