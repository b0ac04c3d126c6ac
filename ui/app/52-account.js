// The account menu: the user, tokens, settings rows, links and sign-out.
var UI_SIZES = [{ v: 0.85, label: 'S' }, { v: 1, label: 'M' }, { v: 1.25, label: 'L' }];

function revealLabel() {
    return state.os === 'mac' ? 'Show in Finder' : state.os === 'win' ? 'Show in Explorer' : 'Show folder';
}

function segMarkup(act, choices, current) {
    return '<div class="seg seg--sm" role="tablist">' + choices.map(function (c) {
        return '<button type="button" class="seg-btn" data-act="' + act + '" data-v="' + esc(c.v) + '" aria-selected="' + (String(c.v) === String(current) ? 'true' : 'false') + '">' +
            esc(c.label) + '</button>';
    }).join('') + '</div>';
}

function accountMarkup() {
    var u = state.user || {};
    var p = state.balanceParts || {};
    var date = fmtDay(p.baseExpires);
    var initial = u.initial || 'Z';
    var fmt = state.format === 'MP3' ? 'MP3' : state.format + ' · 24-bit';
    return '<div class="acct-top"><span class="avatar avatar--lg">' + esc(initial) + '</span><div><div class="acct-name">' + esc(u.name || 'Signed in') + '</div>' +
        '<div class="muted">' + esc(u.email || '') + '</div></div></div>' +
        '<div class="acct-tokens"><div class="acct-total tnum">' + ic('zap') + esc(state.balance !== null && state.balance !== undefined ? fmtTokens(state.balance) : '—') + ' tokens</div>' +
        '<div class="acct-split"><span>Monthly <b class="tnum">' + esc(fmtTokens(p.base || 0)) + '</b>' + (p.base && date ? ' until ' + esc(date) : '') + '</span>' +
        '<span>Permanent <b class="tnum">' + esc(fmtTokens(p.extra || 0)) + '</b> never expire</span></div>' +
        '<p class="muted small">Each sound you drag into your DAW is a download, the same as on the web.</p></div>' +
        '<div class="acct-row"><span>UI size</span>' + segMarkup('ui-scale', UI_SIZES, state.uiScale) + '</div>' +
        '<div class="acct-row"><span>Drag-out format</span><button type="button" class="chip" data-act="format-menu">' + esc(fmt) + ic('chevron-down') + '</button></div>' +
        '<div class="acct-row"><span>Preview output</span>' + segMarkup('preview-out', [{ v: 'host', label: 'Host track' }, { v: 'system', label: 'System audio' }], state.previewOutput) + '</div>' +
        '<div class="acct-row"><span>Mode</span>' + segMarkup('mode-switch', [{ v: 'music', label: 'Music' }, { v: 'video', label: 'Video' }], state.modeVideo ? 'video' : 'music') + '</div>' +
        '<div class="acct-row acct-row--col"><span>Drag-out folder</span><div class="acct-path muted">' + esc(state.dragOutFolder) + '</div>' +
        '<div class="acct-btns"><button type="button" class="text-btn" data-act="dragout-change">Change…</button><button type="button" class="text-btn" data-act="dragout-show">' +
        esc(revealLabel()) + '</button></div></div>' +
        '<div class="acct-row"><span>Preview cache</span><span id="cacheSize" class="muted tnum">…</span><button type="button" class="text-btn" data-act="cache-clear">Clear</button></div>' +
        '<div class="menu-sep"></div>' +
        '<button type="button" class="menu-item" data-act="open-web" data-url="' + esc(API_BASE + '/') + '">' + ic('globe') + '<span>Open Zembroline on the web</span></button>' +
        '<button type="button" class="menu-item" data-act="open-web" data-url="' + esc(API_BASE + '/help') + '">' + ic('circle-help') + '<span>Help and shortcuts</span></button>' +
        '<button type="button" class="menu-item" data-act="sign-out">' + ic('log-out') + '<span>Sign out</span></button>' +
        '<div class="acct-version muted">' + esc('Zembroline plugin ' + state.version + ' · ' + (state.ctx.format || '') + ' · UI ' + state.uiVersion) + '</div>';
}

function markChoice(act, value) {
    $$('.acct [data-act="' + act + '"]').forEach(function (b) { b.setAttribute('aria-selected', b.getAttribute('data-v') === String(value) ? 'true' : 'false'); });
}

function showCacheSize(bytes) {
    var el = $('#cacheSize');
    if (el) el.textContent = Math.round((Number(bytes) || 0) / 1048576) + ' MB';
}

function openAccount(anchor) {
    openPopover(anchor, accountMarkup(), { align: 'end', cls: 'acct', width: 300 });
    ZBHost.cache.size().then(function (r) {
        if (r && typeof r.bytes === 'number') showCacheSize(r.bytes);
    }, function () {});
    loadAccount();
}

function applyScale(scale) {
    document.documentElement.style.setProperty('--ui-scale', String(scale));
}

ACTIONS.account = function (el) { openAccount(el); };
ACTIONS['sign-out'] = function () {
    closeMenu();
    ZBHost.auth.signOut().catch(function () {});
};
ACTIONS['ui-scale'] = function (el) {
    var s = Number(el.getAttribute('data-v'));
    state.uiScale = s;
    applyScale(s);
    ZBHost.setUiScale(s).catch(function () {});
    markChoice('ui-scale', s);
};
ACTIONS['open-web'] = function (el) {
    closeMenu();
    ZBHost.openExternal(el.getAttribute('data-url')).catch(function () {});
    toast('Opened in your browser', 'external-link');
};
ACTIONS['format-menu'] = function (el) {
    openMenu(el, [{ header: 'Drag-out format' }].concat(DRAG_FORMATS.map(function (f) {
        return { v: f.v, label: f.v, sub: f.sub, checked: f.v === state.format };
    })), function (v) {
        state.format = v;
        ZBHost.settings.set({ dragOutFormat: v }).catch(function () {});
        callIf('renderPlayer');
        callIf('refreshPrepared');
    }, { align: 'end' });
};
ACTIONS['preview-out'] = function (el) {
    var v = el.getAttribute('data-v');
    state.previewOutput = v;
    ZBHost.settings.set({ previewOutput: v }).catch(function () {});
    markChoice('preview-out', v);
};
ACTIONS['mode-switch'] = function (el) {
    state.modeVideo = el.getAttribute('data-v') === 'video';
    state.modeChosen = true;
    closeMenu();
    renderAll();
};
ACTIONS['dragout-change'] = function () {
    ZBHost.files.chooseDragOut().then(function (r) {
        var p = r && (typeof r === 'string' ? r : r.path);
        if (!p) return;
        var changed = p !== state.dragOutFolder;
        state.dragOutFolder = p;
        if (changed) callIf('forgetPreparations');
        closeMenu();
        toast('Drag-out folder changed', 'check');
    }, function () {});
};
ACTIONS['dragout-show'] = function () { ZBHost.files.reveal('dragOut').catch(function () {}); };
ACTIONS['cache-clear'] = function () {
    ZBHost.cache.clear().then(function () {
        urlCacheClear();
        showCacheSize(0);
        toast('Preview cache cleared. Files you dragged in are untouched.', 'check');
    }, function () {});
};
