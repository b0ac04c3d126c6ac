// The Timbra tab's browse view: the type filter, the search, the model cards and their actions.
var TIMBRA_FILTERS = [['all', 'All'], ['voice', 'Voice'], ['instrument', 'Instrument'], ['artist', 'Artist']];
var TIMBRA_OWN_TAGS = ['Only you', 'Your team'];

function timbraTypeLabel(a) {
    var t = TIMBRA_TYPES[a.timbraType];
    return t ? t.label : 'Timbra';
}

// The tile a card draws follows what the model is, not only its type.
function timbraLook(a) {
    if (a.cloneId) return TRAIN_TYPES.clone;
    if (a.timbraType === 'voice' && a.desc === 'Instrument') return TRAIN_TYPES.instrument;
    return TRAIN_TYPES[a.timbraType] || TRAIN_TYPES.artist;
}

function timbraTile(a, size) {
    var look = timbraLook(a);
    return '<span class="tile' + (size ? ' tile--' + size : '') + '" data-hue="' + esc(look.hue) + '">' + ic(look.icon) + '</span>';
}

function timbraHttps(url) {
    return typeof url === 'string' && /^https:\/\/[^\s"'<>]+$/i.test(url);
}

function timbraPicture(a, cls) {
    return '<div class="' + cls + '" data-hue="' + esc(a.hue || 'graphite') + '">' + timbraTile(a, cls === 'td-pic' ? 'lg' : '') +
        (timbraHttps(a.coverUrl) ? '<img class="tb-cover" alt="" src="' + esc(a.coverUrl) + '">' : '') + '</div>';
}

// A picture that fails to load goes, so the type tile shows.
function bindTimbraCovers(scope) {
    $$('img.tb-cover', scope).forEach(function (img) {
        if (img.complete && img.naturalWidth === 0 && img.getAttribute('src')) img.remove();
        else img.addEventListener('error', function () { img.remove(); }, { once: true });
    });
}

function trainingLine(t) {
    var pct = Math.round((Number(t.p) || 0) * 100);
    var text;
    if (t.total && t.cur) text = 'Epoch ' + t.cur + ' of ' + t.total + ' · ' + pct + '%';
    else if (t.p > 0) text = 'Training · ' + pct + '%';
    else if (t.stale) text = 'Stalled · started ' + (t.started || '') + ' · never got going';
    else if (/queue|pending/i.test(t.status || '')) text = 'Queued · started ' + (t.started || 'just now');
    else text = 'Preparing · started ' + (t.started || 'just now');
    return '<div class="tb-training"><div class="progress progress--train" style="--p:' + (Number(t.p) || 0) + '"></div><span class="fine">' + esc(text) + '</span></div>';
}

function timbraBadge(a) {
    if (a.mine) return '<span class="tb-badge">' + ic('lock') + esc((a.tags || []).indexOf('Your team') >= 0 ? 'Your team' : 'Only you') + '</span>';
    if (a.timbraType === 'instrument') return '<span class="tb-badge">' + ic('mic') + 'Studio-recorded</span>';
    return '';
}

function timbraSaveBtn(a) {
    var on = state.timbraSaved.has(a.id);
    return '<button type="button" class="icon-btn' + (on ? ' is-on' : '') + '" data-act="timbra-save" data-id="' + esc(a.id) + '" aria-pressed="' + on +
        '" aria-label="' + (on ? 'Remove from your Timbra' : 'Save to your Timbra') + '">' + ic('heart') + '</button>';
}

function timbraPreviewBtn(a) {
    var playing = state.playingId === a.id;
    return '<button type="button" class="round-btn play-btn" data-act="timbra-preview" data-id="' + esc(a.id) + '" aria-label="' + (playing ? 'Pause ' : 'Play ') +
        esc(a.name) + '">' + ic(playing ? 'pause' : 'play') + '</button>';
}

function timbraCard(a) {
    var tags = (a.tags || []).filter(function (t) { return TIMBRA_OWN_TAGS.indexOf(t) < 0; });
    var trained = whenLabel(a.trainedOn);
    var foot = tags.length ? tags.map(function (t) { return '<span class="tb-tag">' + esc(t) + '</span>'; }).join('') : trained ? '<span class="fine">Trained ' + esc(trained) + '</span>' : '';
    return '<div class="tb-card' + (state.playingId === a.id ? ' is-playing' : '') + (a.failed ? ' is-failed' : '') + '" id="timbracard-' + esc(a.id) +
        '" data-act="timbra-open" data-id="' + esc(a.id) + '" role="button" tabindex="0">' +
        '<div class="tb-card-head">' + timbraPicture(a, 'tb-pic') + '<div class="tb-card-title"><div class="name">' + esc(a.name) +
        (a.isNew ? ' <span class="badge-new">NEW</span>' : '') + '</div><div class="fine tb-type">' + ic(timbraLook(a).icon) + esc(timbraTypeLabel(a) + ' · ' + (a.desc || '')) +
        '</div></div>' + (a.training ? '' : timbraPreviewBtn(a)) + '</div>' +
        (a.training ? trainingLine(a.training) : waveform(a, 56)) +
        '<div class="tb-card-foot"><div class="tb-tags">' + foot + '</div>' + timbraBadge(a) + (a.mine ? '' : timbraSaveBtn(a)) + '</div></div>';
}

function timbraMatches(a) {
    if (state.timbraFilter !== 'all' && a.timbraType !== state.timbraFilter) return false;
    var q = String(state.timbraQuery || '').trim().toLowerCase();
    if (!q) return true;
    return [a.name, a.desc, (a.tags || []).join(' '), timbraTypeLabel(a)].join(' ').toLowerCase().indexOf(q) >= 0;
}

function timbraYours() {
    var mine = state.timbraMine.map(getA).filter(Boolean);
    var saved = state.timbraLib.filter(function (id) { return state.timbraSaved.has(id); }).map(getA).filter(Boolean);
    return mine.concat(saved);
}

function renderTimbraScroll() {
    var el = $('#timbraScroll');
    if (!el) return;
    var yours = timbraYours().filter(timbraMatches);
    var lib = state.timbraLib.map(getA).filter(Boolean);
    var explore = lib.filter(timbraMatches);
    var q = String(state.timbraQuery || '').trim();
    var empty = '';
    if (!explore.length) {
        if (lib.length) empty = '<p class="muted">' + esc('No Timbra matches “' + q + '”.') + ' <button type="button" class="link" data-act="timbra-train">Train your own</button></p>';
        else if (state.timbraFailed) empty = '<p class="muted">Couldn’t load Timbra. <button type="button" class="link" data-act="timbra-reload">Try again</button></p>';
        else if (state.timbraLoaded) empty = '<p class="muted">No Timbra to explore yet.</p>';
        else empty = '<p class="muted">Loading Timbra…</p>';
    }
    el.innerHTML = '<section class="tb-section"><h2>Your Timbra</h2><p class="muted">Trained by you or saved from Explore. Use them anywhere in Zembroline.</p>' +
        '<div class="timbra-grid"><div class="tb-card tb-card--train" data-act="timbra-train" role="button" tabindex="0">' + ic('plus') +
        '<div class="name">Train your own</div><div class="fine">Voice, instrument or artist style</div></div>' + yours.map(timbraCard).join('') + '</div></section>' +
        '<section class="tb-section"><h2>Explore Timbra</h2><p class="muted">Voices, studio-recorded instruments and artist styles <span class="tb-count">' +
        explore.length + ' models</span></p>' + (explore.length ? '<div class="timbra-grid">' + explore.map(timbraCard).join('') + '</div>' : empty) + '</section>';
    bindTimbraCovers(el);
}

function renderTimbraBrowse(view) {
    view.innerHTML = '<div class="tb-top"><div class="seg" role="tablist" aria-label="Timbra type">' + TIMBRA_FILTERS.map(function (f) {
        return '<button type="button" class="seg-btn" role="tab" data-act="timbra-filter" data-v="' + f[0] + '" aria-selected="' + (state.timbraFilter === f[0]) + '">' + f[1] + '</button>';
    }).join('') + '</div><label class="tb-search">' + ic('search') + '<input id="timbraSearch" type="search" autocomplete="off" spellcheck="false" placeholder="Search voices, instruments and styles" value="' +
        esc(state.timbraQuery) + '"></label><button type="button" class="btn btn--coral" data-act="timbra-train">' + ic('plus') + 'Train your own Timbra</button></div>' +
        '<div id="timbraScroll" class="tb-scroll"></div>';
    renderTimbraScroll();
}

function renderTimbra() {
    var view = $('#viewTimbra');
    if (!view) return;
    var v = state.timbraView;
    if (v && v.kind === 'detail' && getA(v.id)) renderTimbraDetail(view, getA(v.id));
    else if (v && v.kind === 'train') renderTrainView(view);
    else renderTimbraBrowse(view);
}

ACTIONS['timbra-filter'] = function (el) {
    state.timbraFilter = el.getAttribute('data-v') || 'all';
    $$('[data-act="timbra-filter"]').forEach(function (b) { b.setAttribute('aria-selected', b === el ? 'true' : 'false'); });
    renderTimbraScroll();
};
ACTIONS['timbra-open'] = function (el) {
    state.timbraView = { kind: 'detail', id: el.getAttribute('data-id') };
    renderTimbra();
};
ACTIONS['timbra-back'] = function () {
    state.timbraView = null;
    renderTimbra();
};
ACTIONS['timbra-reload'] = function () {
    state.timbraLoaded = false;
    state.timbraFailed = false;
    renderTimbra();
    loadTimbra().catch(function () {});
};
ACTIONS['timbra-save'] = function (el) {
    var a = getA(el.getAttribute('data-id'));
    if (!a) return;
    var on = !state.timbraSaved.has(a.id);
    if (on) state.timbraSaved.add(a.id);
    else state.timbraSaved.delete(a.id);
    toast(esc(a.name) + (on ? ' saved to your Timbra' : ' removed from your Timbra'), 'heart');
    saveSession();
    renderTimbra();
};
ACTIONS['timbra-train'] = function (el) {
    openTimbraTrain(el.getAttribute('data-type') || undefined);
};
ACTIONS['timbra-preview'] = function (el) {
    callIf('togglePlay', el.getAttribute('data-id'));
};

root.addEventListener('input', function (ev) {
    var t = ev.target;
    if (!t || !t.id) return;
    if (t.id === 'timbraSearch') {
        state.timbraQuery = t.value;
        renderTimbraScroll();
    }
});
