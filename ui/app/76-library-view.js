// The Library tab: head with search, filter chips and the rows of everything loaded so far.
var LIB_FILTERS = [
    { id: 'all', label: 'All', icon: 'library' }, { id: 'audio', label: 'Audio', icon: 'audio-lines' }, { id: 'stems', label: 'Stems', icon: 'layers' },
    { id: 'midi', label: 'MIDI', icon: 'keyboard-music' }, { id: 'video', label: 'Video', icon: 'clapperboard' }, { id: 'image', label: 'Images', icon: 'image' },
    { id: 'text', label: 'Text', icon: 'file-text' }, { id: 'saved', label: 'Saved', icon: 'heart' },
];
var LIB_AUTO_MIN_ROWS = 20;
var LIB_AUTO_MAX_PAGES = 20;
var LIB_KIND_TAG = { midi: 'MIDI', video: 'Video', image: 'Image', text: 'Text' };

function renderLibrary() {
    var view = $('#viewLibrary');
    if (!view) return;
    if (!$('#libScroll', view)) {
        var host = API_BASE.replace(/^https?:\/\//, '');
        view.innerHTML = '<div class="lib-head"><div><h2>Your library</h2><p class="muted small">' +
            esc('Everything you make on ' + host + ', in the Zembroline apps and here in the plugin.') + '</p></div>' +
            '<label class="lib-search">' + ic('search') + '<input id="libSearch" type="search" placeholder="Search your library" autocomplete="off"></label></div>' +
            '<div id="libFilters" class="lib-filters"></div><div id="libScroll" class="lib-scroll"><div id="libRows" class="lib-rows"></div></div>';
        $('#libSearch', view).value = state.libQuery;
    }
    $('#libFilters', view).innerHTML = LIB_FILTERS.map(function (f) {
        return '<button type="button" class="chip' + (state.libFilter === f.id ? ' is-on' : '') + '" data-act="lib-filter" data-v="' + f.id + '" aria-pressed="' +
            (state.libFilter === f.id ? 'true' : 'false') + '">' + ic(f.icon) + esc(f.label) + '</button>';
    }).join('');
    renderLibraryRows();
}

function libShown() {
    var f = state.libFilter;
    return state.library.map(getA).filter(function (a) {
        if (!a) return false;
        if (f === 'all') return true;
        if (f === 'saved') return state.liked.has(a.id);
        if (f === 'stems') return !!a.isStem;
        return a.kind === f;
    });
}

function libTags(a) {
    var kind = a.kind === 'audio' ? (a.isStem ? 'Stem' : 'Audio') : LIB_KIND_TAG[a.kind] || 'File';
    return kind + (a.key ? ' · ' + keyLabel(a.key) : '');
}

function libLength(a) {
    if (a.kind === 'image') return '';
    if (a.dur) return fmtDur(a.dur);
    return a.bars ? a.bars + ' bars' : '';
}

function libRowHTML(a) {
    var playable = a.kind === 'audio' || a.kind === 'stems' || a.kind === 'midi';
    var on = state.playingId === a.id;
    var pic = a.kind === 'image' || a.kind === 'video' || a.coverBlobHash;
    var thumb = pic ? '<span class="lthumb" style="' + esc(artStyle(a.seed)) + '" data-thumb="' + esc(a.coverBlobHash || a.blobHash || '') + '">' +
        (a.kind === 'video' ? '<span class="lthumb-play">' + ic('play') + '</span>' : '') + '</span>' :
        '<span class="tile tile--lg" data-hue="' + esc(a.hue || '') + '">' + ic(a.icon || 'audio-lines') + '</span>';
    return '<div class="lrow' + (on ? ' is-playing' : '') + (state.sel === a.id ? ' is-selected' : '') + '" data-act="row" data-id="' + esc(a.id) + '" data-drag draggable="true">' +
        '<span class="grip" title="Drag into your DAW">' + ic('grip-vertical') + '</span>' +
        (playable ? '<button type="button" class="icon-btn play-btn" data-act="play" data-id="' + esc(a.id) + '" aria-label="' + (on ? 'Pause' : 'Play') + '">' + ic(on ? 'pause' : 'play') + '</button>' : '<span></span>') +
        thumb + '<div class="lrow-name"><b>' + esc(a.name) + '</b><small class="muted">' + esc(libTags(a)) + '</small></div>' +
        '<div class="lrow-src"><span>' + esc(a.src || '') + '</span><small class="muted">' + esc(a.when || '') + '</small></div>' +
        '<span class="lrow-len tnum muted">' + esc(libLength(a)) + '</span>' +
        '<button type="button" class="icon-btn" data-act="lib-web" aria-label="Open in your library on the web" title="Open in your library on the web">' + ic('external-link') + '</button></div>';
}

var libDrawn = []; // ids of the rows on screen, in order

function renderLibraryRows() {
    var el = $('#libRows');
    if (!el) return;
    var rows = libShown();
    var ids = rows.map(function (a) { return a.id; });
    var tail = '';
    if (state.libLoading) tail = '<div class="lib-more lib-tail"><span class="spinner"></span><span>Loading…</span></div>';
    else if (!rows.length) tail = '<div class="lib-empty lib-tail muted">' + (String(state.libQuery || '').trim() ? esc('Nothing matches “' + state.libQuery.trim() + '”.') : 'Nothing here yet.') + '</div>';
    // A new page only adds rows: drawing just those keeps the loaded pictures in place.
    var grows = libDrawn.length > 0 && libDrawn.length <= ids.length && el.querySelectorAll('.lrow').length === libDrawn.length &&
        libDrawn.every(function (id, i) { return ids[i] === id; });
    var old = $('.lib-tail', el);
    if (grows) {
        if (old) old.remove();
        el.insertAdjacentHTML('beforeend', rows.slice(libDrawn.length).map(libRowHTML).join('') + tail);
    } else el.innerHTML = rows.map(libRowHTML).join('') + tail;
    libDrawn = ids;
    hydrateThumbs(el);
    // A filter sees only loaded pages; older matches are fetched a few pages at a time.
    if (state.libFilter !== 'all' && rows.length < LIB_AUTO_MIN_ROWS && !state.libDone && !state.libLoading && !libResetPending && state.libAutoPages < LIB_AUTO_MAX_PAGES) {
        state.libAutoPages++;
        loadLibrary(false);
    }
}

ACTIONS['lib-filter'] = function (el) {
    state.libFilter = el.getAttribute('data-v') || 'all';
    state.libAutoPages = 0;
    $$('#libFilters .chip').forEach(function (c) {
        var on = c.getAttribute('data-v') === state.libFilter;
        c.classList.toggle('is-on', on);
        c.setAttribute('aria-pressed', on ? 'true' : 'false');
    });
    renderLibraryRows();
};
ACTIONS['lib-web'] = function () { ZBHost.openExternal(API_BASE + '/library').catch(function () {}); };
