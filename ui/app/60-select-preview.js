// Selection and preview: the playing mark, play and stop through the native preview engine,
// the smallest-interval key match and keyboard auditioning.
var PLAYABLE_KINDS = ['audio', 'stems', 'midi', 'timbra'];
// Everything that shows one asset as a row or card and takes the selection and playing marks.
var ASSET_CARDS = '.row, .kit-item, .lrow, .res-row, .s-item, .timbra-card, .tl-out';

function byId(attr, id) {
    return $$('[' + attr + '="' + CSS.escape(String(id)) + '"]');
}

// Semitones that move an AI sound into the session key by the smallest interval (-5..+6).
function matchShift(a) {
    if (!a || !state.linkKey || !state.key || !a.key || a.key.mode === 'note' || a.source !== 'ai') return 0;
    var d = (((state.key.root - a.key.root) % 12) + 12) % 12;
    return d > 6 ? d - 12 : d;
}

function setPlayed(id, fraction) {
    var p = (Math.max(0, Math.min(1, fraction)) * 100).toFixed(2) + '%';
    byId('data-wf', id).forEach(function (el) { el.style.setProperty('--p', p); });
}

function markPlayButtons() {
    $$('[data-act="play"]').forEach(function (b) {
        var id = b.getAttribute('data-id');
        var on = !!id && id === state.playingId;
        var use = b.querySelector('use');
        if (use) use.setAttribute('href', '#i-' + (on ? 'pause' : 'play'));
        var a = getA(id);
        b.setAttribute('aria-label', (on ? 'Pause ' : 'Play ') + ((a && a.name) || ''));
    });
}

function setPlaying(id) {
    var prev = state.playingId;
    if (prev && prev !== id) setPlayed(prev, 0);
    state.playingId = id || null;
    $$('.is-playing').forEach(function (el) { el.classList.remove('is-playing'); });
    if (id) byId('data-id', id).forEach(function (el) { if (el.matches(ASSET_CARDS)) el.classList.add('is-playing'); });
    markPlayButtons();
    callIf('renderPlayer');
}

function select(id) {
    state.sel = id || null;
    $$('.is-selected').forEach(function (el) {
        if (el.matches(ASSET_CARDS)) el.classList.remove('is-selected');
    });
    if (id) byId('data-id', id).forEach(function (el) { if (el.matches(ASSET_CARDS)) el.classList.add('is-selected'); });
    callIf('renderPlayer');
}

function previewShape(a) {
    if (a.type === 'one-shot') return 'one-shot';
    if (a.kind === 'midi') return 'midi';
    if ((a.type === 'loop' || a.type === 'stem' || a.kind === 'stems') && a.bars) return 'loop';
    return 'song';
}

// The source the native engine plays: a local path, else a signed address, else null.
function previewSource(a) {
    var shape = previewShape(a);
    var src = { kind: a.kind === 'timbra' ? 'audio' : a.kind, shape: shape, bpm: Number(a.bpm) || 0, loop: shape === 'loop' || shape === 'midi' };
    if (a.path) {
        src.path = a.path;
        return Promise.resolve(src);
    }
    return assetPreviewUrl(a).then(function (url) {
        if (!url) return null;
        src.url = url;
        return src;
    });
}

function stopPreview() {
    ZBHost.preview.stop().catch(function () {});
    setPlaying(null);
}

function togglePlay(id) {
    var a = getA(id);
    if (!a) return Promise.resolve();
    if (state.playingId === id) {
        stopPreview();
        return Promise.resolve();
    }
    select(id);
    if (a.kind === 'video') return openVideoPreview(a);
    if (PLAYABLE_KINDS.indexOf(a.kind) < 0) return Promise.resolve();
    var played = a.kind === 'stems' ? getA(a.stems && a.stems[0]) : a;
    setPlaying(id);
    var failed = function (message) {
        if (state.playingId !== id) return;
        setPlaying(null);
        toast(esc(message), 'circle-alert');
    };
    return (played ? previewSource(played) : Promise.resolve(null)).then(function (src) {
        if (state.playingId !== id) return; // overtaken by another play
        if (!src) {
            setPlaying(null);
            toast(a.kind === 'timbra' ? esc(a.name) + ' has no preview clip' : 'This one has no audio to play yet', 'circle-alert');
            return;
        }
        var asset = { id: id };
        Object.keys(src).forEach(function (k) { asset[k] = src[k]; });
        return ZBHost.preview.play(asset, { sync: state.sync, semitones: (Number(state.semis) || 0) + matchShift(played) }).then(function (r) {
            if (!r || !r.ok) failed((r && r.error) || 'Couldn’t play this');
        });
    }).catch(function (err) { failed((err && err.message) || 'Couldn’t play this'); });
}

function onPreview(ev) {
    if (!isObj(ev)) return;
    var playing = state.playingId;
    if (ev.state === 'stopped') {
        if (playing && (!ev.id || ev.id === playing || String(playing).indexOf(String(ev.id)) === 0)) setPlaying(null);
        return;
    }
    if (!playing || ev.id !== playing) return;
    var dur = Number(ev.dur) || 0;
    setPlayed(playing, dur > 0 ? Math.min(1, (Number(ev.pos) || 0) / dur) : 0);
    var note = document.getElementById('sysOut');
    if (note) note.hidden = !ev.systemOutput;
}

function auditionCandidates() {
    if (state.tab === 'library') {
        var seen = new Set();
        return $$('#viewLibrary .lrow[data-id]').map(function (el) { return el.getAttribute('data-id'); }).filter(function (id) {
            var a = getA(id);
            if (!a || seen.has(id) || ['audio', 'stems', 'midi'].indexOf(a.kind) < 0) return false;
            seen.add(id);
            return true;
        });
    }
    return shownSounds().filter(function (a) { return !a.skeleton && !a.failed; }).map(function (a) { return a.id; });
}

function moveSel(step) {
    var ids = auditionCandidates();
    if (!ids.length) return;
    var i = ids.indexOf(state.sel);
    var next = i < 0 ? 0 : Math.max(0, Math.min(ids.length - 1, i + step));
    var id = ids[next];
    select(id);
    var scope = state.tab === 'library' ? '#viewLibrary' : '#viewSounds';
    var row = $(scope + ' [data-id="' + CSS.escape(id) + '"]');
    if (row) {
        row.scrollIntoView({ block: 'nearest' });
        var play = row.querySelector('[data-act="play"]');
        if (play) play.focus();
    }
    if (state.playingId !== id) togglePlay(id);
}

function openVideoPreview(a) {
    return assetPreviewUrl(a).catch(function () { return null; }).then(function (url) {
        if (!url) {
            toast('This video isn’t ready yet', 'circle-alert');
            return;
        }
        var anchor = $('[data-id="' + CSS.escape(a.id) + '"]') || $('#player');
        openPopover(anchor, '<video class="video-pop" src="' + esc(url) + '" autoplay controls></video><p class="muted video-note">Playing through your computer’s speakers</p>',
            { width: 500, cls: 'video-popover', side: 'top' });
    });
}

ACTIONS.play = function (el) { togglePlay(el.getAttribute('data-id')); };
ACTIONS.row = function (el, ev) {
    if (ev && ev.target && ev.target.closest && ev.target.closest('.grip')) return;
    var id = el.getAttribute('data-id');
    if (state.playingId === id) {
        if (state.sel === id) stopPreview();
        else select(id);
        return;
    }
    togglePlay(id);
};

ZBHost.on('preview', onPreview);
