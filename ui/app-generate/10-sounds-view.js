// The Sounds tab: search, filters, the kit and the list of sounds made for this session.
var TYPE_LABEL = [['all', 'All'], ['loop', 'Loops'], ['one-shot', 'One-shots'], ['stems', 'Stems'], ['midi', 'MIDI']];
var SORTS = ['Best fit', 'Newest', 'Saved first', 'Tempo'];
var FILTER_NAMES = { inst: ['Instrument', 'instrument'], genre: ['Genre', 'genre'], mood: ['Mood', 'mood'] };
var SOUND_ROWS_FIRST = 40;
var SOUND_ROWS_CHUNK = 60;
var soundRowsJob = 0;
var INST_ALSO = { drums: ['perc', 'tabla'], bass: ['bass808'], vocals: ['vchop'] };

function instMatches(filter, inst) {
    return inst === filter || (INST_ALSO[filter] || []).indexOf(inst) >= 0;
}

function filteredSounds() {
    var f = state.filters;
    var q = String(state.query || '').trim().toLowerCase();
    return state.sounds.map(getA).filter(Boolean).filter(function (a) {
        if (a.skeleton) return true;
        if (state.soundsType !== 'all' && a.type !== soundTypeOf(state.soundsType)) return false;
        if (f.inst && !instMatches(f.inst, a.inst)) return false;
        if (f.genre && a.genre !== f.genre) return false;
        if (f.mood && a.mood !== f.mood) return false;
        if (q && !a.forQuery) {
            var inst = INSTR[a.inst];
            var text = [a.name, a.genre, inst ? inst.label : '', a.mood].filter(Boolean).join(' ').toLowerCase();
            if (text.indexOf(q) < 0) return false;
        }
        return true;
    });
}

// The type segment says "stems"; a stems sound's type is "stem".
function soundTypeOf(filter) {
    return filter === 'stems' ? 'stem' : filter;
}

function fitScore(a) {
    var s = a.skeleton ? -1 : 0;
    s += state.key && a.key && a.key.root === state.key.root ? 0 : 1;
    s += typeof a.bpm === 'number' && a.bpm > 0 && tempoKnown() ? Math.abs(a.bpm - hostTempo()) / 20 : 0.5;
    return s;
}

function sortSounds(list) {
    var scored = list.map(function (a, i) { return { a: a, i: i }; });
    var by;
    if (state.sort === 'Tempo') by = function (x) { return typeof x.a.bpm === 'number' && x.a.bpm > 0 ? x.a.bpm : 999; };
    else if (state.sort === 'Saved first') by = function (x) { return state.liked.has(x.a.id) ? 0 : 1; };
    else if (state.sort === 'Best fit') by = function (x) { return fitScore(x.a); };
    else return list.slice();
    scored.forEach(function (x) { x.v = by(x); });
    scored.sort(function (p, q) { return p.v - q.v || p.i - q.i; });
    return scored.map(function (x) { return x.a; });
}

function shownSounds() {
    return sortSounds(filteredSounds());
}

function tempoChipText() {
    return (tempoKnown() ? fmtTempo(hostTempo()) : '—') + ' BPM';
}

function soundPlaceholder() {
    var m = state.soundTimbra ? getA(state.soundTimbra) : null;
    if (!m) return 'Describe a sound or search — “dusty Rhodes chords”';
    if (m.timbraType === 'voice') return 'Describe a vocal for ' + m.name + ' — “airy oohs and ad-libs”';
    if (m.timbraType === 'instrument') return 'Describe a ' + m.name + ' part — “slow phrase that rises”';
    return 'Describe a sound in the ' + m.name + ' style';
}

function timbraPill() {
    var m = state.soundTimbra ? getA(state.soundTimbra) : null;
    if (!m) return '<button type="button" id="soundTimbraPill" class="chip chip--soft" data-act="sound-timbra" title="Generate with a voice, instrument or artist Timbra">' + ic('timbra') + '<span>Timbra</span></button>';
    var pic = /^https:\/\//i.test(String(m.coverUrl || '')) ? '<img class="pill-pic" src="' + esc(m.coverUrl) + '" alt="">' : '<span class="tile tile--xs" data-hue="' + esc(m.hue || 'magenta') + '">' + ic(m.icon || 'timbra') + '</span>';
    return '<button type="button" id="soundTimbraPill" class="chip chip--soft is-on" data-act="sound-timbra" title="New sounds use this Timbra">' + pic + '<span>' + esc(m.name) + '</span>' + ic('chevron-down') + '</button>';
}

function filtersMarkup() {
    var seg = '<div class="seg seg--sm" role="tablist">' + TYPE_LABEL.map(function (t) {
        return '<button type="button" class="seg-btn" data-act="sound-type" data-v="' + t[0] + '" aria-selected="' + (state.soundsType === t[0] ? 'true' : 'false') + '">' + esc(t[1]) + '</button>';
    }).join('') + '</div>';
    var chips = ['inst', 'genre', 'mood'].map(function (f) {
        var v = state.filters[f];
        var label = f === 'inst' && v ? INSTR[v].label : v || FILTER_NAMES[f][0];
        return '<button type="button" class="chip' + (v ? ' is-on' : '') + '" data-act="filter-menu" data-f="' + f + '">' + esc(label) + ic('chevron-down') + '</button>';
    }).join('');
    var keyChip = '<button type="button" class="chip' + (state.linkKey ? ' chip--sky' : '') + '" data-act="link-key" title="' +
        (state.linkKey ? 'Sounds follow your session key. Click to use each sound’s own key.' : 'Click to match sounds to your session key') + '">' +
        ic(state.linkKey ? 'link' : 'unlink-2') + '<span>' + esc(keyLabel(state.key)) + '</span></button>';
    var tempoChip = '<button type="button" class="chip' + (state.linkTempo ? ' chip--sky' : '') + '" data-act="link-tempo" title="' +
        (state.linkTempo ? 'Sounds follow your DAW tempo. Click to use each sound’s own tempo.' : 'Click to match sounds to your DAW tempo') + '">' +
        ic(state.linkTempo ? 'link' : 'unlink-2') + '<span class="tnum">' + esc(tempoChipText()) + '</span></button>';
    return seg + chips + '<span class="spacer"></span>' + keyChip + tempoChip;
}

function selectedSessionItem() {
    return state.selSession ? getA(state.selSession) : null;
}

function kitLine() {
    var parts = [];
    if (state.key) parts.push('In <b>' + esc(keyLabel(state.key, true)) + '</b>');
    if (tempoKnown()) parts.push((parts.length ? ' at ' : 'At ') + '<b>' + esc(fmtTempo(hostTempo())) + ' BPM</b>');
    var text = parts.length ? parts.join('') : 'Fitted to your session';
    var src = selectedSessionItem();
    if (src) text += ', matched to ' + esc(src.name);
    return text;
}

function gripMarkup(a, extra) {
    return '<span class="grip' + (isDragReady(a) ? '' : ' is-preparing') + (extra ? ' ' + extra : '') + '" data-id="' + esc(a.id) + '" title="Drag into your DAW">' + ic('grip-vertical') + '</span>';
}

function kitCard(a) {
    if (a.skeleton) return '<div class="kit-item is-skeleton" data-id="' + esc(a.id) + '" aria-busy="true"><span class="sk sk--tile"></span><span class="sk"></span><span class="sk sk--wide"></span></div>';
    var inst = INSTR[a.inst];
    var playing = state.playingId === a.id;
    return '<div class="kit-item' + (playing ? ' is-playing' : '') + (state.sel === a.id ? ' is-selected' : '') + '" role="button" tabindex="0" data-act="row" data-drag data-id="' + esc(a.id) +
        '" title="Click to preview · drag into your DAW"><span class="tile kit-tile" data-hue="' + esc(a.hue || 'indigo') + '">' + ic(a.icon || 'audio-lines') +
        '<span class="kit-play">' + ic(playing ? 'pause' : 'play') + '</span></span><div class="kit-name">' + esc(a.name) + '</div><div class="kit-meta muted">' +
        esc((inst ? inst.label : '') + ' · ' + (a.bars || 0) + ' bars') + '</div>' + waveform(a, 48) + gripMarkup(a) + '</div>';
}

function kitMarkup() {
    if (!state.kit.length) {
        var src = selectedSessionItem();
        return '<div class="kit-item kit-build" role="button" tabindex="0" data-act="new-kit">' + ic('plus') + '<b>Build a kit</b><span class="muted">Drums, bass, keys and texture that fit ' +
            esc(src ? src.name : 'your session') + '</span></div>';
    }
    return state.kit.map(getA).filter(Boolean).map(kitCard).join('');
}

function soundRow(a) {
    var id = esc(a.id);
    if (a.skeleton) {
        return '<div class="row is-skeleton" role="option" aria-busy="true" data-id="' + id + '"><span></span><span></span><span class="sk sk--tile"></span><span class="sk"></span><span class="sk sk--wide"></span></div>';
    }
    if (a.failed) {
        return '<div class="row is-failed" role="option" data-id="' + id + '"><span></span><span></span><span class="tile tile--sm" data-hue="graphite">' + ic('circle-alert') +
            '</span><div class="row-name"><div class="nm">Couldn’t make this one</div><div class="tags muted">' + esc(a.errorMsg) + '</div></div>' +
            '<button type="button" class="btn row-retry" data-act="sound-retry" data-id="' + id + '">Retry</button></div>';
    }
    var playing = state.playingId === a.id;
    var k = shownKey(a);
    var b = shownBpm(a);
    var liked = state.liked.has(a.id);
    var keyCell = '<span class="cell cell-key' + (k.moved ? ' is-moved' : '') + '"' + (k.moved ? ' title="' + esc('Re-pitched from ' + keyLabel(a.key) + ' to match your session') + '"' : '') + '>' +
        esc(keyLabel(k.key)) + (k.moved ? ic('refresh-cw') : '') + '</span>';
    var tempoCell = '<span class="cell cell-tempo tnum' + (b.moved ? ' is-moved' : '') + '"' + (b.moved ? ' title="' + esc('Stretched from ' + fmtTempo(a.bpm) + ' BPM to match your DAW') + '"' : '') + '>' +
        (b.bpm ? esc(fmtTempo(b.bpm)) + ' <small>bpm</small>' : '—') + (b.moved ? ic('refresh-cw') : '') + '</span>';
    return '<div class="row' + (state.sel === a.id ? ' is-selected' : '') + (playing ? ' is-playing' : '') + (a.isNew ? ' is-new' : '') + (a.fresh ? ' is-fresh' : '') +
        '" role="option" aria-selected="' + (state.sel === a.id ? 'true' : 'false') + '" data-act="row" data-drag data-id="' + id + '">' + gripMarkup(a) +
        '<button type="button" class="play-btn" data-act="play" data-id="' + id + '" aria-label="' + esc((playing ? 'Pause ' : 'Play ') + a.name) + '">' + ic(playing ? 'pause' : 'play') + '</button>' +
        '<span class="tile tile--sm" data-hue="' + esc(a.hue || 'indigo') + '">' + ic(a.icon || 'audio-lines') + '</span>' +
        '<div class="row-name"><div class="nm">' + esc(a.name) + (a.isNew ? '<span class="badge-new">NEW</span>' : '') + '</div><div class="tags muted">' + esc(rowTags(a)) + '</div></div>' +
        waveform(a, 64) + keyCell + tempoCell + '<span class="cell cell-len tnum">' + esc(lenLabel(a)) + '</span>' +
        '<div class="row-acts"><button type="button" class="icon-btn' + (liked ? ' is-on' : '') + '" data-act="like" data-id="' + id + '" aria-label="Save to library" aria-pressed="' + (liked ? 'true' : 'false') + '">' + ic('heart') +
        '</button><button type="button" class="icon-btn" data-act="ai-menu" data-id="' + id + '" aria-label="' + esc('AI actions for ' + a.name) + '">' + ic('sparkles') + '</button></div></div>';
}

function sessionFacts(lead) {
    var t = '';
    if (state.key) t += lead + keyLabel(state.key, true);
    if (tempoKnown()) t += ' at ' + fmtTempo(hostTempo()) + ' BPM';
    return t;
}

function firstSessionAudio() {
    return state.session.map(getA).find(function (a) { return a && a.kind === 'audio'; }) || null;
}

function emptyMarkup() {
    var q = String(state.query || '').trim();
    if (q) {
        var t = 'Press Enter to generate “' + q + '”' + (state.key ? ' in ' + keyLabel(state.key) : '') + (tempoKnown() ? ' at ' + fmtTempo(hostTempo()) + ' BPM' : '') + '.';
        return '<div class="empty"><b>Nothing matches yet</b><p class="muted">' + esc(t) + '</p></div>';
    }
    var clip = firstSessionAudio();
    var chips = [
        'Dusty Rhodes chords' + (state.key ? ' in ' + keyLabel(state.key, true) : ''),
        'Half-time drums' + (tempoKnown() ? ' at ' + fmtTempo(hostTempo()) + ' BPM' : ''),
        clip ? 'Sub bass that follows ' + String(clip.name).split(' — ')[0] : 'Warm sub bass line',
    ];
    return '<div class="empty"><b>Describe a sound to make the first ones</b><p class="muted">' + esc('Every sound is made for this session' + sessionFacts(', in ') + '.') + '</p><div class="chips">' +
        chips.map(function (c) { return '<button type="button" class="chip" data-act="sound-suggest" data-v="' + esc(c) + '">' + esc(c) + '</button>'; }).join('') + '</div></div>';
}

function renderSoundList() {
    var rows = $('#rows');
    if (!rows) return;
    var list = shownSounds();
    var q = String(state.query || '').trim();
    $('#listTitle').textContent = q ? 'Results for “' + q + '”' : 'Fresh for your session';
    $('#listCount').textContent = state.sounds.map(getA).filter(function (a) { return a && !a.skeleton && !a.failed; }).length + ' sounds';
    var job = ++soundRowsJob;
    if (!list.length) {
        rows.innerHTML = emptyMarkup();
        return;
    }
    // The first screenful at once, the rest a chunk per frame: a long list never holds up typing.
    rows.innerHTML = list.slice(0, SOUND_ROWS_FIRST).map(soundRow).join('');
    var at = SOUND_ROWS_FIRST;
    var more = function () {
        if (job !== soundRowsJob || at >= list.length || !rows.isConnected) return;
        rows.insertAdjacentHTML('beforeend', list.slice(at, at + SOUND_ROWS_CHUNK).map(soundRow).join(''));
        at += SOUND_ROWS_CHUNK;
        requestAnimationFrame(more);
    };
    if (at < list.length) requestAnimationFrame(more);
}

function renderKit() {
    var kit = $('#kit');
    if (!kit) return;
    $('#kitSub').innerHTML = kitLine();
    kit.innerHTML = kitMarkup();
}

function renderSoundFilters() {
    var el = $('#soundFilters');
    if (el) el.innerHTML = filtersMarkup();
}

function renderSounds() {
    var view = $('#viewSounds');
    if (!view) return;
    var search = $('#soundSearch');
    var focused = search && document.activeElement === search;
    view.innerHTML = '<div class="sounds-head"><div class="sound-search">' + ic('search') + '<input id="soundSearch" type="text" autocomplete="off" spellcheck="false" placeholder="' +
        esc(soundPlaceholder()) + '" value="' + esc(state.query) + '">' + timbraPill() + '<span class="kbd">↵ generate</span></div>' +
        '<button type="button" class="btn btn--lg btn--ai" data-act="soundalike" title="Generate sounds like a clip from your session">' + ic('wand-sparkles') + 'Sound-alike</button></div>' +
        '<div id="soundFilters" class="sound-filters">' + filtersMarkup() + '</div>' +
        '<div id="soundsScroll" class="sounds-scroll"><div class="kit-head"><div><div class="label">Built for this session</div><div id="kitSub" class="kit-sub"></div></div>' +
        '<button type="button" class="text-btn" data-act="new-kit">' + ic('shuffle') + 'New kit</button></div><div id="kit" class="kit"></div>' +
        '<div class="list-head"><h2 id="listTitle"></h2><span id="listCount" class="muted"></span><span class="spacer"></span>' +
        '<button type="button" class="chip" data-act="sort-menu">' + ic('arrow-up-down') + '<span id="sortLabel">' + esc(state.sort) + '</span></button>' +
        '<button type="button" class="btn" data-act="gen-more">' + ic('plus') + 'Generate 4 more</button></div>' +
        '<div id="rows" class="rows" role="listbox" aria-label="Sounds"></div></div>';
    renderKit();
    renderSoundList();
    if (focused) {
        var s = $('#soundSearch');
        s.focus();
        s.setSelectionRange(s.value.length, s.value.length);
    }
}

root.addEventListener('input', function (ev) {
    if (!ev.target || ev.target.id !== 'soundSearch') return;
    state.query = ev.target.value;
    renderSoundList();
});

ACTIONS['sound-type'] = function (el) {
    state.soundsType = el.getAttribute('data-v');
    $$('#soundFilters [data-act="sound-type"]').forEach(function (b) { b.setAttribute('aria-selected', b === el ? 'true' : 'false'); });
    renderSoundList();
};

ACTIONS['filter-menu'] = function (el) {
    var f = el.getAttribute('data-f');
    var choices = f === 'inst' ? INSTR_FILTER.map(function (k) { return { v: k, label: INSTR[k].label, icon: INSTR[k].icon, checked: state.filters.inst === k }; })
        : (f === 'genre' ? GENRES : MOODS).map(function (g) { return { v: g, label: g, checked: state.filters[f] === g }; });
    openMenu(el, [{ v: '', label: 'Any ' + FILTER_NAMES[f][1], checked: !state.filters[f] }, 'sep'].concat(choices), function (v) {
        state.filters[f] = v || null;
        renderSoundFilters();
        renderSoundList();
    });
};

function toggleLink(which) {
    state[which] = !state[which];
    renderSoundFilters();
    renderSoundList();
    renderKit();
    saveSession();
    schedulePrepRefresh();
}

ACTIONS['link-key'] = function () { toggleLink('linkKey'); };
ACTIONS['link-tempo'] = function () { toggleLink('linkTempo'); };

ACTIONS['sort-menu'] = function (el) {
    openMenu(el, SORTS.map(function (s) { return { v: s, label: s, checked: state.sort === s }; }), function (v) {
        state.sort = v;
        var label = $('#sortLabel');
        if (label) label.textContent = v;
        renderSoundList();
    });
};

ACTIONS['gen-more'] = function () { generateSounds(4, state.query); };

ACTIONS['sound-suggest'] = function (el) {
    var text = el.getAttribute('data-v');
    state.query = text;
    var s = $('#soundSearch');
    if (s) s.value = text;
    generateSounds(4, text);
};

ACTIONS['sound-retry'] = function (el) {
    var a = getA(el.getAttribute('data-id'));
    if (!a || !a.retry) return;
    var retry = a.retry;
    var at = state.sounds.indexOf(a.id);
    state.sounds.splice(at, 1);
    ASSETS.delete(a.id);
    var opts = {};
    Object.keys(retry.options || {}).forEach(function (k) { opts[k] = retry.options[k]; });
    opts.at = at;
    generateSounds(retry.n, retry.query, opts);
};

ACTIONS['new-kit'] = function () { newKit(); };

ACTIONS.soundalike = function (el) {
    var items = state.session.map(getA).filter(function (a) { return a && a.kind === 'audio'; }).map(function (a) {
        return { v: a.id, label: a.name, icon: a.source === 'capture' ? 'mic' : a.icon || 'audio-lines', sub: sessionMeta(a) };
    });
    openMenu(el, [{ header: 'Make sounds like…' }].concat(items, items.length ? ['sep'] : [], [{ v: '__pick', label: 'Choose a file…', icon: 'upload' }]), function (v) {
        if (v !== '__pick') {
            soundAlike(v);
            return;
        }
        pickFiles({}).then(function (ids) {
            var first = ids.map(getA).find(function (a) { return a && a.kind === 'audio'; });
            if (first) soundAlike(first.id);
        });
    }, { align: 'end' });
};

function soundAlike(id) {
    var a = getA(id);
    if (!a) return;
    generateSounds(4, '', { reference: a.id, genre: 'Sound-alike' });
}

var AI_MENU = [
    { v: 'variations', label: 'Make 4 variations', icon: 'shuffle' }, { v: 'extend', label: 'Extend', icon: 'arrow-right-from-line' },
    { v: 'similar', label: 'Find similar', icon: 'scan-search' }, 'sep',
    { v: 'stems', label: 'Separate stems', icon: 'layers' }, { v: 'key', label: 'Change key or tempo', icon: 'key' },
    { v: 'inpaint', label: 'Reimagine a section', icon: 'brush' }, { v: 'midi', label: 'Turn into MIDI', icon: 'keyboard-music' }, 'sep',
    { v: 'agent', label: 'Use in Talvenor', icon: 'sparkles' },
];
// The tool card each AI choice opens, found in the tool table by id or name.
var AI_TOOL = { stems: /stem.?separ|separate/i, key: /key/i, inpaint: /inpaint|reimagine/i, midi: /midi/i };

function aiToolCard(pattern) {
    var list = typeof TOOLS !== 'undefined' && Array.isArray(TOOLS) ? TOOLS : [];
    var card = list.find(function (t) { return pattern.test(t.id) || pattern.test(t.name); });
    return card ? card.id : null;
}

ACTIONS['ai-menu'] = function (el) {
    var a = getA(el.getAttribute('data-id'));
    if (!a) return;
    openMenu(el, [{ header: a.name }].concat(AI_MENU), function (v) {
        if (v === 'variations' || v === 'similar') generateSounds(4, '', { reference: a.id, after: a.id, inst: a.inst, genre: a.genre });
        else if (v === 'extend') generateSounds(1, '', { extend: a.id, after: a.id, bars: a.bars ? a.bars * 2 : 4, inst: a.inst, genre: a.genre });
        else if (AI_TOOL[v]) callIf('openTool', aiToolCard(AI_TOOL[v]), a.id);
        else if (v === 'agent') {
            if (state.attachments.indexOf(a.id) < 0) state.attachments.push(a.id);
            setTab('agent');
            callIf('renderAttachChips');
            var prompt = document.getElementById('prompt');
            if (prompt) prompt.focus();
        }
    }, { align: 'end' });
};

ACTIONS.like = function (el) {
    var id = el.getAttribute('data-id');
    var a = getA(id);
    if (!a) return;
    var on = !state.liked.has(id);
    var mark = function (value) {
        if (value) state.liked.add(id);
        else state.liked.delete(id);
        byId('data-act', 'like').forEach(function (b) {
            if (b.getAttribute('data-id') !== id) return;
            b.classList.toggle('is-on', value);
            b.setAttribute('aria-pressed', value ? 'true' : 'false');
        });
    };
    mark(on);
    saveSession();
    var done = function () { toast(on ? 'Saved to your library' : 'Removed from Saved', 'heart'); };
    if (!a.fileId) {
        done();
        return;
    }
    // The mark only stays once the library has it.
    ZB.post('/api/social', { fileId: a.fileId, kind: 'save', on: on }).then(done, function (err) {
        mark(!on);
        saveSession();
        toast(esc(errorText(err)), 'circle-alert');
    });
};

function timbraModels() {
    var seen = new Set();
    var out = [];
    [state.timbraMine, Array.from(state.timbraSaved), state.timbraLib].forEach(function (list, n) {
        (list || []).forEach(function (x) {
            var m = typeof x === 'string' ? getA(x) : x;
            if (!m || !m.id || seen.has(m.id) || m.training || m.failed) return;
            seen.add(m.id);
            out.push({ m: m, mine: n === 0 });
        });
    });
    return out;
}

ACTIONS['sound-timbra'] = function (el) {
    var items = [{ v: '', label: 'No Timbra', sub: 'Zembroline picks the sound', icon: 'sparkles', checked: !state.soundTimbra }];
    var models = timbraModels();
    [['voice', 'Voice'], ['instrument', 'Instrument'], ['artist', 'Artist']].forEach(function (t) {
        var group = models.filter(function (x) { return (x.m.timbraType === 'style' ? 'artist' : x.m.timbraType) === t[0]; });
        if (!group.length) return;
        items.push({ header: t[1] });
        group.forEach(function (x) {
            items.push({ v: x.m.id, label: x.m.name, sub: x.mine ? 'Your Timbra' : x.m.desc || '', icon: x.m.icon || 'timbra', tile: x.m.hue || 'magenta', checked: state.soundTimbra === x.m.id });
        });
    });
    items.push('sep', { v: '__browse', label: 'Browse and train Timbra…', icon: 'timbra' });
    openMenu(el, items, function (v) {
        if (v === '__browse') {
            setTab('timbra');
            return;
        }
        state.soundTimbra = v || null;
        renderSounds();
        var s = $('#soundSearch');
        if (s) s.focus();
    }, { width: 280 });
};
