// The cloud library: items made into assets, paged loading with its cursor, and thumbnails.
var LIB_PAGE = 50;
var LIB_SEARCH_MS = 300;
var LIB_STEM_OPS = /separate_stems|stem_generate|stem_separation/;
var libResetPending = false;

function libSourceLabel(item, tags) {
    if (tags.indexOf('zembroline-plugin') >= 0) return 'This plugin';
    if (tags.some(function (t) { return t.indexOf('record') >= 0; })) return 'Recorded';
    if (item.taskId) return item.operation ? agentTitleWords(String(item.operation).replace(/_/g, ' ')) : 'Generated';
    return 'Uploads';
}

function libItemToAsset(item) {
    if (!isObj(item) || !item.id) return null;
    var meta = parseMeta(item.metadataJson);
    var tags = Array.isArray(item.tags) ? item.tags.map(String) : [];
    if (meta.library_hidden || meta.profile_hidden || meta.enterprise_api || tags.indexOf('element_view') >= 0) return null;
    // Plug-in packages belong to the Plugins tab.
    if (meta.zb_plugin || tags.indexOf('zb_plugin') >= 0) return null;
    var known = getA('f-' + item.id);
    if (known) return known;
    var file = String(item.originalFilename || '');
    var family = outputFamily(String(item.mimeType || '').toLowerCase(), file);
    var kind = family !== 'other' ? family : /\.(txt|md|json)$/i.test(file) ? 'text' : 'audio';
    var name = firstOf({ a: item.displayName, b: meta.song_name, c: meta.title, d: file.replace(/\.[^.]*$/, '') }, ['a', 'b', 'c', 'd']) || 'Untitled';
    var isStem = kind === 'audio' && (tags.indexOf('stem') >= 0 || meta.stemType !== undefined || LIB_STEM_OPS.test(String(item.operation || '')));
    var dur = meta.duration_ms !== undefined ? Number(meta.duration_ms) / 1000 : firstOf(meta, ['duration_seconds', 'duration']);
    var bpm = Number(firstOf(meta, ['original_tempo_bpm', 'tempo_bpm', 'bpm'])) || null;
    var size = Number(item.sizeBytes);
    return decorate(addAsset({
        id: 'f-' + item.id, kind: kind, name: String(name), fileId: item.id, blobHash: item.blobHash || undefined, mime: item.mimeType || '', source: 'library',
        src: libSourceLabel(item, tags), when: whenLabel(item.createdAt), dur: dur === undefined || dur === null || isNaN(Number(dur)) ? undefined : Number(dur), bpm: bpm,
        key: parseKey(firstOf(meta, ['musical_key', 'key_signature', 'key'])), coverBlobHash: item.coverBlobHash || meta.cover_blob_hash || undefined,
        createdAt: item.createdAt, type: kind === 'midi' ? 'midi' : isStem ? 'stem' : 'song', inst: isStem ? 'drums' : 'song', isStem: isStem || undefined,
        size: isNaN(size) ? undefined : size,
    }));
}

function loadLibrary(reset) {
    if (state.libLoading) {
        if (reset) libResetPending = true;
        return Promise.resolve();
    }
    if (!reset && state.libDone) return Promise.resolve();
    if (reset) {
        state.library = [];
        state.libCursor = null;
        state.libDone = false;
        state.libAutoPages = 0;
    }
    var list = state.library; // an account change replaces the list: this page then belongs to no one
    var cursor = state.libCursor;
    var q = String(state.libQuery || '').trim();
    state.libLoading = true;
    renderLibraryRows();
    return ZB.library.list({ q: q || undefined, pageLimit: LIB_PAGE, afterCreatedAt: cursor ? cursor.createdAt : undefined, afterId: cursor ? cursor.id : undefined })
        .then(function (body) {
            if (list !== state.library) return;
            var items = body && Array.isArray(body.items) ? body.items : [];
            items.forEach(function (item) {
                var a = libItemToAsset(item);
                if (a && list.indexOf(a.id) < 0) list.push(a.id);
            });
            var last = items[items.length - 1];
            if (isObj(last)) state.libCursor = { createdAt: last.createdAt, id: last.id };
            if (items.length < LIB_PAGE) state.libDone = true;
        }, function (err) {
            if (!(err && err.isAuth)) toast('Couldn’t load your library: ' + esc((err && err.message) || 'Try again'), 'circle-alert');
        }).then(function () {
            state.libLoading = false;
            if (libResetPending) {
                libResetPending = false;
                return loadLibrary(true);
            }
            renderLibraryRows();
        });
}

function hydrateThumbs(scope) {
    $$('[data-thumb]', scope).forEach(function (el) {
        var hash = el.getAttribute('data-thumb');
        el.removeAttribute('data-thumb');
        if (!hash) return;
        imageUrl(hash).then(function (url) {
            if (!url || !el.isConnected) return;
            var img = document.createElement('img');
            img.loading = 'lazy';
            img.alt = '';
            img.src = url;
            el.insertBefore(img, el.firstChild);
        });
    });
}

var libSearchTimer = null;

root.addEventListener('input', function (ev) {
    var t = ev.target;
    if (!t || t.id !== 'libSearch') return;
    clearTimeout(libSearchTimer);
    libSearchTimer = setTimeout(function () {
        libSearchTimer = null;
        state.libQuery = t.value;
        loadLibrary(true);
    }, LIB_SEARCH_MS);
});

// Scroll events do not bubble: listen in the capture phase.
root.addEventListener('scroll', function (ev) {
    var t = ev.target;
    if (!t || t.id !== 'libScroll') return;
    if (t.scrollHeight - t.scrollTop - t.clientHeight <= 300) loadLibrary(false);
}, true);
