// The Plugins tab: the DAW strip, the cards, the details dialog and the tab's actions.
var plugReplacing = false; // true while a render swaps the tab's markup
function plugKindLabel(row) {
    return row.kind === 'instrument' ? 'Instrument' : 'Effect';
}

function plugTracks(pid) {
    return slotsRunning(pid).map(slotTrack);
}

function plugDawStrip() {
    var list = slotsState.list;
    var n = list.length;
    var chips = list.map(function (s) {
        var p = slotsState.pending[slotIdOf(s)];
        var colour = slotColour(s);
        var what;
        if (p) what = '<span class="slot-what is-loading">' + esc('Loading ' + p.name + '…') + '</span>';
        else if (plugText(s.pluginId)) {
            var known = findPlugin(plugText(s.pluginId));
            what = '<span class="slot-what">' + ic(slotKind(s) === 'instrument' ? 'piano' : 'sliders-horizontal') +
                esc(plugText(s.pluginName) || (known && known.name) || plugText(s.pluginId)) + '</span>';
        } else what = '<span class="slot-what is-empty">' + esc(slotHost(slotKind(s)) + ' · empty') + '</span>';
        return '<div class="slot-chip" data-slot="' + esc(slotIdOf(s)) + '"><span class="dot"' + (colour ? ' style="background:' + esc(colour) + '"' : '') + '></span>' +
            '<span class="slot-track">' + esc(slotTrack(s)) + '</span>' + what + '</div>';
    }).join('');
    return '<section class="daw-strip" aria-label="In your DAW"><div class="daw-head"><span class="label">In your DAW</span>' +
        '<span class="muted small">' + esc(n + ' Zembroline ' + (n === 1 ? 'slot' : 'slots') + ' on your tracks') + '</span></div>' +
        (n ? '<div class="slot-chips">' + chips + '</div>'
            : '<p class="daw-empty muted">Put <b>Zembroline FX</b> on an audio track, or <b>Zembroline Instrument</b> on a MIDI track, and it shows up here. Then load any plugin below straight onto that track.</p>') +
        '</section>';
}

function plugCard(row, natives) {
    var pid = esc(row.id);
    var send = '';
    if (natives) {
        send = slotPendingFor(row.id) ? '<span class="pl-badge">Loading…</span>'
            : '<button type="button" class="btn btn--coral pl-load" data-act="plugin-send" data-pid="' + pid + '">' + ic('arrow-down-to-line') + 'Load</button>';
    }
    var title = pluginsState.renaming === row.id
        ? '<input id="plugRename" class="pl-rename" type="text" maxlength="60" aria-label="Plugin name" value="' + esc(row.name) + '">'
        : '<span class="pl-name" title="' + esc(row.name) + '">' + esc(row.name) + '</span>';
    var by = plugByline(row);
    var tracks = plugTracks(row.id);
    var foot = [esc(plugKindLabel(row))];
    if (by) foot.push(esc('by ' + by));
    if (tracks.length) foot.push(esc('On ' + tracks.join(', ')));
    return '<article class="pl-card" data-pid="' + pid + '"><div class="pl-media">' + plugThumbMarkup(row) + send + '</div>' +
        '<div class="pl-title">' + title + '<button type="button" class="icon-btn" data-act="plugin-more" data-pid="' + pid + '" aria-label="' +
        esc('More options for ' + row.name) + '">' + ic('ellipsis') + '</button></div>' +
        '<p class="pl-sum' + (row.summary ? '' : ' muted') + '">' + esc(row.summary || 'No description yet.') + '</p>' +
        '<div class="pl-foot fine">' + foot.join(' · ') + '</div></article>';
}

function plugGrid(label, rows, natives) {
    if (!rows.length) return '';
    return '<section class="pl-group"><h3 class="label">' + esc(label + ' · ' + rows.length) + '</h3><div class="plugin-grid">' +
        rows.map(function (r) { return plugCard(r, natives); }).join('') + '</div></section>';
}

function plugMineBody(natives) {
    var s = pluginsState;
    var out = '';
    if (s.error) {
        out += '<div class="pl-error" role="alert">' + ic('circle-alert') + '<span>' + esc(s.error) + '</span>' +
            '<button type="button" class="btn" data-act="plugins-reload">Try again</button></div>';
    }
    if (s.items === null) {
        if (!s.error) out += '<p class="pl-note muted">' + (s.loading ? '<span class="spinner"></span>Loading your plugins…' : '') + '</p>';
        return out;
    }
    if (!s.items.length) {
        return out + '<p class="pl-note muted">No plugins yet. Ask Talvenor for one — “a warm tape saturation effect” or “a soft pad synth”.</p>';
    }
    var fx = s.items.filter(function (r) { return r.kind !== 'instrument'; });
    var inst = s.items.filter(function (r) { return r.kind === 'instrument'; });
    return out + plugGrid('Effects', fx, natives) + plugGrid('Instruments', inst, natives);
}

function plugSoonCard() {
    return '<div class="pl-soon"><span class="label">Coming soon</span><h2>All Plugins</h2>' +
        '<p class="muted">Effects and instruments made by the Zembroline community. Audition any of them on your track and load it in one click.</p>' +
        '<button type="button" class="btn" data-act="plugins-seg" data-v="mine">Back to your plugins</button></div>';
}

function renderPlugins() {
    var view = $('#viewPlugins');
    if (!view || !pluginsShowing()) return;
    var s = pluginsState;
    if (s.items === null && !pluginsLoad && !s.error) {
        loadPlugins(); // renders again when it starts and ends
        return;
    }
    var natives = slotNativesExist();
    if (natives && !slotsState.timer) startSlotPolling();
    plugDropDetailsFace();
    var mine = s.seg !== 'all';
    var count = s.items ? '<span class="seg-count tnum">' + s.items.length + '</span>' : '';
    var head = '<div class="pl-head"><div class="seg" role="tablist">' +
        '<button type="button" class="seg-btn" role="tab" data-act="plugins-seg" data-v="mine" aria-selected="' + mine + '">Your Plugins' + count + '</button>' +
        '<button type="button" class="seg-btn" role="tab" data-act="plugins-seg" data-v="all" aria-selected="' + !mine + '">All Plugins</button></div>' +
        (mine ? '<div class="pl-new"><button type="button" class="btn" data-act="plugin-new" data-v="effect">' + ic('plus') + 'New effect</button>' +
            '<button type="button" class="btn" data-act="plugin-new" data-v="instrument">' + ic('plus') + 'New instrument</button></div>' : '') + '</div>';
    var body = mine ? (natives ? plugDawStrip() : '') + plugMineBody(natives) : plugSoonCard();
    var top = view.scrollTop;
    // A poll or a reload may render while the user types a name: the typing stays.
    var typing = $('#plugRename', view);
    var kept = typing ? { value: typing.value, start: typing.selectionStart, end: typing.selectionEnd } : null;
    plugReplacing = true;
    view.innerHTML = '<div class="plugins">' + head + body + '</div>';
    plugReplacing = false;
    view.scrollTop = top;
    plugPlaceFaces(view);
    plugBindRename(view, kept);
}

function plugBindRename(view, kept) {
    var field = $('#plugRename', view);
    if (!field) return;
    var pid = pluginsState.renaming;
    var done = function (keep) {
        if (pluginsState.renaming !== pid) return;
        pluginsState.renaming = '';
        var row = findPlugin(pid);
        var name = plugCleanName(field.value);
        if (keep && row && name && name !== row.name) renamePlugin(pid, name);
        else renderPlugins();
    };
    field.addEventListener('keydown', function (ev) {
        if (ev.key === 'Enter') {
            ev.preventDefault();
            done(true);
        } else if (ev.key === 'Escape') {
            ev.preventDefault();
            ev.stopPropagation();
            done(false);
        }
    });
    field.addEventListener('blur', function () {
        if (!plugReplacing) done(true);
    });
    field.focus();
    if (kept) {
        field.value = kept.value;
        field.setSelectionRange(kept.start, kept.end);
    } else field.select();
}

function plugCreated(row) {
    var d = new Date(row.when);
    return isNaN(d.getTime()) ? '' : d.toLocaleDateString('en-GB', { day: 'numeric', month: 'short', year: 'numeric' });
}

function openPluginDetails(pid) {
    var row = findPlugin(pid);
    if (!row) return;
    var by = plugByline(row);
    var tracks = plugTracks(pid);
    var rows = [
        ['Type', row.kind === 'instrument' ? 'Instrument · runs in Zembroline Instrument' : 'Effect · runs in Zembroline FX'],
        ['Made by', by || 'You'], ['Created', plugCreated(row)], ['Visibility', row.isPrivate ? 'Private · only you' : ''], ['On your tracks', tracks.join(', ')],
    ].filter(function (r) { return r[1]; });
    var face = row.thumb ? '<div class="pl-thumb pl-thumb--wide pl-picture"><img src="' + esc(row.thumb) + '" alt="" draggable="false"></div>'
        : row.pkg && plugRendererPresent() ? '<div class="pl-thumb pl-thumb--wide" data-details-face inert aria-hidden="true"></div>' : plugFallbackMarkup(row, 'pl-thumb--wide');
    var natives = slotNativesExist();
    var el = openDialog('<div class="pl-details" data-pid="' + esc(pid) + '">' + face +
        '<div class="pl-details-head"><h2>' + esc(row.name) + '</h2><button type="button" class="icon-btn" data-act="close-menu" aria-label="Close">' + ic('x') + '</button></div>' +
        '<p class="' + (row.summary ? '' : 'muted') + '">' + esc(row.summary || 'No description yet.') + '</p>' +
        '<dl class="pl-facts">' + rows.map(function (r) { return '<dt>' + esc(r[0]) + '</dt><dd>' + esc(r[1]) + '</dd>'; }).join('') + '</dl>' +
        '<div class="pl-details-actions">' + (natives ? '<button type="button" class="btn btn--coral" data-act="plugin-send" data-pid="' + esc(pid) + '">' + ic('arrow-down-to-line') + 'Load</button>' : '') +
        '<button type="button" class="btn btn--ai" data-act="plugin-edit" data-pid="' + esc(pid) + '">' + ic('sparkles') + 'Change with Talvenor</button></div></div>', 'pl-dialog');
    plugDetailsFaceInto(el.querySelector('[data-details-face]'), row);
}

function openDeletePlugin(pid) {
    var row = findPlugin(pid);
    if (!row) return;
    openDialog('<div class="pl-confirm"><h2>' + esc('Delete ' + row.name + '?') + '</h2>' +
        '<p class="muted">It’s removed from your plugins on every computer you sign in on. You can restore it from the recently deleted items of your library on the web for 30 days.</p>' +
        '<div class="pl-details-actions"><button type="button" class="btn" data-act="close-menu">Cancel</button>' +
        '<button type="button" class="btn btn--danger" data-act="plugin-delete" data-pid="' + esc(pid) + '">Delete</button></div></div>', 'pl-dialog');
}

function plugOpenAgent(text) {
    setTab('agent');
    var field = $('#prompt');
    if (!field) {
        callIf('renderAgent');
        field = $('#prompt');
    }
    if (!field) return;
    field.value = text;
    field.dispatchEvent(new Event('input', { bubbles: true }));
    field.focus();
    if (field.setSelectionRange) field.setSelectionRange(text.length, text.length);
}

function plugEditPrompt(row) {
    return 'Change my ' + row.name + ' plugin (zb:' + row.id + '): ';
}

function plugPid(el) {
    var holder = el.closest('[data-pid]');
    return holder ? holder.getAttribute('data-pid') : '';
}

function plugCardButton(pid) {
    var card = $$('.pl-card', $('#viewPlugins')).find(function (c) { return c.getAttribute('data-pid') === pid; });
    return card ? card.querySelector('[data-act="plugin-send"]') || card : null;
}

ACTIONS['plugins-seg'] = function (el) {
    pluginsState.seg = el.getAttribute('data-v') === 'all' ? 'all' : 'mine';
    renderPlugins();
};
ACTIONS['plugins-reload'] = function () {
    pluginsState.items = null;
    pluginsState.error = '';
    renderPlugins();
};
ACTIONS['plugin-new'] = function (el) {
    plugOpenAgent(el.getAttribute('data-v') === 'instrument' ? 'Build me an instrument plugin: ' : 'Build me an effect plugin: ');
};
ACTIONS['plugin-more'] = function (el) {
    var pid = plugPid(el);
    var row = findPlugin(pid);
    if (!row) return;
    var items = [{ v: 'details', label: 'Details', icon: 'info' }, { v: 'edit', label: 'Change with Talvenor', icon: 'sparkles' }];
    if (!plugByline(row)) items.push({ v: 'rename', label: 'Rename', icon: 'square-pen' }, 'sep', { v: 'delete', label: 'Delete', icon: 'trash-2', danger: true });
    openMenu(el, items, function (v) {
        if (v === 'details') openPluginDetails(pid);
        else if (v === 'edit') plugOpenAgent(plugEditPrompt(row));
        else if (v === 'rename') {
            pluginsState.renaming = pid;
            renderPlugins();
        } else if (v === 'delete') openDeletePlugin(pid);
    }, { align: 'end' });
};
ACTIONS['plugin-send'] = function (el) {
    var pid = plugPid(el);
    var anchor = el.closest('.dialog') ? plugCardButton(pid) : el;
    openSendMenu(anchor || el, pid);
};
ACTIONS['plugin-edit'] = function (el) {
    var row = findPlugin(plugPid(el));
    closeMenu();
    if (row) plugOpenAgent(plugEditPrompt(row));
};
ACTIONS['plugin-delete'] = function (el) {
    var pid = plugPid(el);
    closeMenu();
    deletePlugin(pid);
};

// A built plug-in in a chat result: its asset carries the package's plug-in metadata.
function chatPluginAsset(el) {
    var holder = el.closest('[data-id]');
    var a = holder ? getA(holder.getAttribute('data-id')) : undefined;
    return a && isObj(a.zbPlugin) && a.zbPlugin.plugin_id !== undefined && a.zbPlugin.plugin_id !== null && a.zbPlugin.plugin_id !== '' ? a : null;
}

ACTIONS['chat-plugin-load'] = function (el) {
    var a = chatPluginAsset(el);
    if (!a) return;
    var zb = a.zbPlugin;
    var pid = String(zb.plugin_id);
    if (!findPlugin(pid)) {
        var version = plugText(zb.version);
        var files = a.fileId ? [{ id: String(a.fileId), version: version, displayName: '' }] : [];
        var name = plugText(zb.name) || String(a.name || 'Untitled plugin');
        pluginsState.items = [{
            id: pid, fileId: files.length ? files[0].id : '', fileIds: files.map(function (f) { return f.id; }), files: files, renamed: '', metaName: name, name: name,
            kind: zb.kind === 'instrument' ? 'instrument' : 'effect', version: version, summary: plugText(zb.description), author: '', authorId: '',
            thumb: plugThumbUrl(zb.thumbnail_url), isPrivate: true, when: new Date().toISOString(), pkg: null,
        }].concat(pluginsState.items || []);
    }
    startSlotPolling().then(function () {
        if (el.isConnected) openSendMenu(el, pid);
    });
};
ACTIONS['chat-plugin-open'] = function () {
    pluginsState.items = null;
    pluginsState.error = '';
    setTab('plugins');
    renderPlugins();
};
