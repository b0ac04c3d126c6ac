// The session key set by hand and the tempo set by hand in hosts that report none.
function onKeyChange() {
    updateHeaderLive();
    renderReadouts();
    callIf('renderSounds');
    callIf('renderAttachChips');
    callIf('renderPlayer');
    callIf('schedulePrepRefresh');
}

function keyMenuMarkup() {
    var root = state.key ? state.key.root : -1;
    var mode = state.key ? state.key.mode : '';
    return '<div class="menu-label">Session key</div><div class="key-grid">' + NOTE_NAMES.map(function (n, i) {
        return '<button type="button" class="key-btn" data-act="key-root" data-v="' + i + '" aria-pressed="' + (i === root ? 'true' : 'false') + '">' + esc(n) + '</button>';
    }).join('') + '</div><div class="seg seg--sm key-mode">' + [['min', 'Minor'], ['maj', 'Major']].map(function (m) {
        return '<button type="button" class="seg-btn" data-act="key-mode" data-v="' + m[0] + '" aria-selected="' + (mode === m[0] ? 'true' : 'false') + '">' + m[1] + '</button>';
    }).join('') + '</div><button type="button" class="menu-item" data-act="key-auto">' + ic('refresh-cw') + '<span>Detect again</span></button>';
}

function setKeyByHand(key) {
    state.key = key;
    state.keyState = 'manual';
    onKeyChange();
    saveSession();
    if (overlay && overlay.el.querySelector('.key-grid')) overlay.el.innerHTML = keyMenuMarkup();
}

ACTIONS['key-menu'] = function (el) {
    openPopover(el, keyMenuMarkup(), { width: 248, cls: 'key-menu' });
};

ACTIONS['key-root'] = function (el) {
    var mode = state.key && state.key.mode !== 'note' ? state.key.mode : 'min';
    setKeyByHand({ root: Number(el.getAttribute('data-v')), mode: mode });
};

ACTIONS['key-mode'] = function (el) {
    setKeyByHand({ root: state.key ? state.key.root : 0, mode: el.getAttribute('data-v') === 'maj' ? 'maj' : 'min' });
};

ACTIONS['key-auto'] = function () {
    closeMenu();
    state.keyState = state.key ? 'detected' : 'none';
    onKeyChange();
    callIf('detectKey', null, { force: true });
};

ACTIONS['set-tempo'] = function (el) {
    var current = state.manualTempo !== null ? fmtTempo(state.manualTempo) : '';
    openPopover(el, '<div class="menu-label">Tempo</div><div class="tempo-pop"><input id="tempoIn" type="number" min="40" max="300" step="0.01" placeholder="120" value="' +
        esc(current) + '"><button type="button" class="btn" data-act="tempo-ok">Set</button>' +
        (state.manualTempo !== null ? '<button type="button" class="text-btn" data-act="tempo-clear">Clear</button>' : '') + '</div>', { width: 220 });
    setTimeout(function () {
        var f = $('#tempoIn');
        if (f) f.focus();
    }, 30);
};

ACTIONS['tempo-ok'] = function () {
    var f = $('#tempoIn');
    var v = f ? Number(f.value) : NaN;
    if (!(v >= 40 && v <= 300)) return;
    state.manualTempo = v;
    if (!state.ctx.hasTempo) state.ctx.tempo = v;
    closeMenu();
    renderRail();
    renderHeader();
    callIf('renderAttachChips');
    saveSession();
};

ACTIONS['tempo-clear'] = function () {
    state.manualTempo = null;
    closeMenu();
    renderRail();
    renderHeader();
    saveSession();
};
