// The player bar: the selected asset with play, waveform, the sync switch and the key stepper.
var SEMIS_LIMIT = 12;
var PLAYER_LOCAL = ['capture', 'daw', 'file'];

function playerPlayable(a) {
    return !!a && (a.kind === 'audio' || a.kind === 'stems' || a.kind === 'midi' || a.kind === 'timbra');
}

function playerArt(a) {
    if (a.kind === 'timbra' && typeof a.coverUrl === 'string' && /^https:\/\//i.test(a.coverUrl)) {
        return '<span class="pl-art"><img alt="" src="' + esc(a.coverUrl) + '"></span>';
    }
    if (a.kind === 'image' || a.kind === 'video') return '<span class="pl-art" style="' + esc(artStyle(a.seed || a.id)) + '"></span>';
    return '<span class="tile" data-hue="' + esc(a.hue || '') + '">' + ic(a.icon || 'audio-lines') + '</span>';
}

function playerMeta(a) {
    if (a.kind === 'timbra') return agentTimbraLabel(a) + ' Timbra · ' + (a.desc || '');
    if (PLAYER_LOCAL.indexOf(a.source) >= 0) return sessionMeta(a);
    return metaLine(a) || lenLabel(a);
}

function semisText() {
    return state.semis > 0 ? '+' + state.semis : String(state.semis);
}

function renderPlayer() {
    var el = $('#player');
    if (!el) return;
    var a = getA(state.sel);
    var playable = playerPlayable(a);
    var on = !!a && state.playingId === a.id;
    var note = $('#sysOut', el);
    var sysShown = !!note && !note.hidden;
    var info;
    if (!a) info = '<div class="pl-info pl-info--empty muted">Pick a sound to hear it in time with your project.</div>';
    else {
        var drag = !(a.kind === 'timbra' || a.kind === 'image' || a.kind === 'video' || a.kind === 'text');
        info = '<div class="pl-info"' + (drag ? ' data-drag data-id="' + esc(a.id) + '" draggable="true" title="Drag into your DAW"' : '') + '>' + playerArt(a) +
            '<div class="pl-text"><b>' + esc(a.name) + '</b><small class="muted">' + esc(playerMeta(a)) + '</small></div></div>';
    }
    el.innerHTML = '<button type="button" class="round-btn pl-play" data-act="player-play" aria-label="' + (on ? 'Pause' : 'Play') + '"' + (playable ? '' : ' disabled') + '>' +
        ic(on ? 'pause' : 'play') + '</button>' + info +
        '<div class="pl-wave">' + (playable ? waveform(a, 140, a.source === 'daw' ? 'wf--sky' : '') : '') + '</div>' +
        '<div class="pl-controls"><button type="button" class="pl-sync" data-act="sync-toggle" title="Starts on the next bar and plays at your DAW tempo">' +
        '<span class="switch" role="switch" aria-checked="' + (state.sync ? 'true' : 'false') + '"></span><span>Sync to DAW</span></button>' +
        '<span id="sysOut" class="fine"' + (sysShown ? '' : ' hidden') + '>Previewing through your computer’s speakers</span></div>' +
        '<div class="pl-key"><span class="label">Key</span><button type="button" class="icon-btn" data-act="semi" data-step="-1" aria-label="Down a semitone">' + ic('minus') + '</button><span id="semiVal" class="tnum">' + esc(semisText()) + '</span>' +
        '<button type="button" class="icon-btn" data-act="semi" data-step="1" aria-label="Up a semitone">' + ic('plus') + '</button></div>';
}

ACTIONS['player-play'] = function () {
    if (state.sel) togglePlay(state.sel);
};
ACTIONS['sync-toggle'] = function () {
    state.sync = !state.sync;
    ZBHost.preview.set({ sync: state.sync }).catch(function () {});
    schedulePrepRefresh();
    saveSession();
    renderPlayer();
    toast(state.sync ? 'Previews start on the next bar at your DAW tempo' : 'Previews play at their own tempo', 'link-2');
};
ACTIONS.semi = function (el) {
    var step = Number(el.getAttribute('data-step')) || 0;
    state.semis = Math.max(-SEMIS_LIMIT, Math.min(SEMIS_LIMIT, state.semis + step));
    renderPlayer();
    var playing = getA(state.playingId);
    if (playing) ZBHost.preview.set({ semitones: state.semis + matchShift(playing) }).catch(function () {});
    schedulePrepRefresh();
    saveSession();
};

// The meta line shows the host tempo and signature: follow them once the context is taken in.
var playerTempo = '';
ZBHost.on('context', function () {
    Promise.resolve().then(function () {
        var now = hostTempo() + '|' + (state.ctx.sig || []).join('/');
        if (now === playerTempo) return;
        playerTempo = now;
        if (state.screen === 'app' && state.sel) renderPlayer();
    });
});
