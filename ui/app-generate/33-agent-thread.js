// Drawing the thread: user bubbles, the agent's plan and step timeline, and its results.
var SUMMARY_SCROLL_CHARS = 600;
var AUDIO_ACTIONS = ['Regenerate', 'Separate stems', 'Make cover art', 'Extend it'];

function msgHTML(m) {
    if (m.role === 'user') {
        var atts = (m.atts || []).map(getA).filter(Boolean);
        return '<div class="msg msg--user" id="msg-' + esc(m.id) + '">' + (atts.length ? '<div class="msg-atts">' + atts.map(function (a) { return attChipHTML(a, false); }).join('') + '</div>' : '') +
            '<div class="bubble"><p class="bubble-text">' + esc(m.text) + '</p><span class="msg-time">' + esc(m.time || '') + '</span></div></div>';
    }
    var working = m.state === 'working';
    return '<div class="msg msg--agent' + (working ? ' is-working' : '') + (m.failed ? ' is-failed' : '') + '" id="msg-' + esc(m.id) + '">' +
        '<div class="msg-head"><span class="tile tile--xs tile--tl">' + ic('timbra') + '</span><span class="msg-title">' + esc(m.title) + '</span>' +
        '<span class="msg-time">' + esc(m.time || '') + '</span></div>' + planHTML(m) + '<div class="tl-steps">' + stepsHTML(m) + '</div>' + finalHTML(m) + '</div>';
}

function planHTML(m) {
    if (!m.plan || !m.plan.length) return '';
    return '<div class="tl-plan"><span class="label">Plan</span>' + m.plan.map(function (p) { return '<span class="tl-chip">' + esc(p) + '</span>'; })
        .join('<span class="tl-sep" aria-hidden="true">›</span>') + '</div>';
}

function agentOrb() {
    return '<canvas class="tl-orb" data-orb="loading" data-px="18" width="18" height="18" aria-hidden="true"></canvas>';
}

function stepsHTML(m) {
    var live = agentLiveStep(m);
    var rows = m.steps.map(function (s, i) {
        var isLive = s === live;
        var dot = s.status === 'error' ? 'is-error' : isLive ? 'is-running' : 'is-done';
        var more = !!(s.out || s.detail);
        var open = more && m.openStep === i;
        var time = isLive ? esc(s.progress || '') : s.ms !== undefined ? esc(fmtStepMs(s.ms)) : '';
        var head = '<span class="step-dot ' + dot + '"></span><span class="tl-name">' + esc(s.name) + '</span><span class="tl-sub">' + esc(s.sub || '') + '</span>' +
            (isLive ? agentOrb() : '') + '<span class="tl-ms tnum">' + time + '</span>' + (more ? ic(open ? 'chevron-up' : 'chevron-down', 'tl-chev') : '');
        return '<div class="tl-step' + (open ? ' is-open' : '') + '">' + (more ? '<div class="tl-step-head" role="button" tabindex="0" data-act="step-open" data-msg="' + esc(m.id) +
            '" data-i="' + i + '">' + head + '</div>' : '<div class="tl-step-head">' + head + '</div>') +
            (open ? '<div class="tl-detail">' + (s.detail ? '<p class="tl-error">' + esc(s.detail) + '</p>' : '') + (s.out ? '<pre class="tl-out-text">' + esc(s.out) + '</pre>' : '') + '</div>' : '') +
            '</div>';
    }).join('');
    if (m.state === 'working') {
        if (!live) rows += '<div class="tl-step"><div class="tl-step-head"><span class="step-dot is-running"></span><span class="tl-name">' + (m.steps.length ? 'Working…' : 'Thinking…') + '</span>' + agentOrb() + '</div></div>';
        return rows;
    }
    var text = String((m.failed ? m.title : m.answer || m.title) || '');
    rows += '<div class="tl-step tl-summary"><div class="tl-step-head"><span class="step-dot ' + (m.failed ? 'is-error' : 'is-done') + '"></span><span class="tl-name">Summary</span>' +
        '<span class="tl-sub"></span><span class="tl-ms tnum">' + esc(fmtStepMs(m.totalMs)) + '</span>' +
        (m.answer ? '<button type="button" class="chip chip--soft chip--xs" data-act="copy-text" data-text="' + esc(m.answer) + '">' + ic('copy') + 'Copy</button>' : '') + '</div>' +
        '<div class="tl-summary-text' + (text.length > SUMMARY_SCROLL_CHARS ? ' is-scroll' : '') + '">' + esc(text) + '</div></div>';
    return rows;
}

function finalHTML(m) {
    if (m.state === 'working') return '';
    var blocks = m.blocks || [];
    var audio = [];
    var rest = [];
    blocks.forEach(function (b) {
        if (b.type === 'audio') audio = audio.concat((b.ids || []).map(getA).filter(Boolean));
        else rest.push(b);
    });
    var html = '';
    if (blocks.length) {
        var n = m.steps.length;
        html += '<div class="tl-final"><div class="tl-final-head"><span class="tl-name">Final output</span><span class="muted small">' + n + (n === 1 ? ' step' : ' steps') + '</span>' +
            (audio.length > 1 ? blkDragAll(audio, 'Drag all (' + audio.length + ')') : '') + '</div>' +
            audio.map(agentOutCard).join('') + rest.map(blockHTML).join('') + '</div>';
    }
    var chips = [];
    if (audio.length) AUDIO_ACTIONS.forEach(function (t) { chips.push(agentFollowChip(m, t)); });
    if (blocks.length && state.projectId) {
        chips.push('<button type="button" class="chip" data-act="chat-web">' + ic('external-link') + esc('Open on ' + API_BASE.replace(/^https?:\/\//, '')) + '</button>');
    }
    (m.followups || []).forEach(function (t) { chips.push(agentFollowChip(m, t)); });
    return html + (chips.length ? '<div class="tl-chips">' + chips.join('') + '</div>' : '');
}

function agentFollowChip(m, text) {
    return '<button type="button" class="chip' + (text === 'Retry' && m.failed ? ' chip--retry' : '') + '" data-act="followup" data-msg="' + esc(m.id) + '" data-v="' + esc(text) + '">' +
        (text === 'Retry' && m.failed ? ic('refresh-cw') : '') + esc(text) + '</button>';
}

function blkPrepClass(a) {
    return preparedPath(a) ? '' : ' is-preparing';
}

function blkDragAll(list, label) {
    return '<button type="button" class="chip chip--soft drag-chip' + (list.some(function (a) { return blkPrepClass(a); }) ? ' is-preparing' : '') + '" data-drag data-ids="' +
        esc(list.map(function (a) { return a.id; }).join(',')) + '" draggable="true">' + ic('grip-vertical') + esc(label) + '</button>';
}

function blkPlayBtn(a) {
    var on = state.playingId === a.id;
    return '<button type="button" class="icon-btn play-btn" data-act="play" data-id="' + esc(a.id) + '" aria-label="' + (on ? 'Pause' : 'Play') + '">' + ic(on ? 'pause' : 'play') + '</button>';
}

function blkGrip(a) {
    return '<span class="grip' + blkPrepClass(a) + '" title="Drag into your DAW">' + ic('grip-vertical') + '</span>';
}

function blkCover(a, cls) {
    var cover = getA(a.coverId);
    var hash = a.coverBlobHash || (cover && cover.blobHash) || (a.kind === 'image' || a.kind === 'video' ? a.blobHash : '');
    return '<span class="' + cls + '" style="' + esc(artStyle(a.seed || a.id)) + '"' + (hash ? ' data-thumb="' + esc(hash) + '"' : '') + '></span>';
}

function agentOutCard(a) {
    return '<div class="tl-out' + (state.playingId === a.id ? ' is-playing' : '') + (state.sel === a.id ? ' is-selected' : '') + '" data-act="row" data-id="' + esc(a.id) +
        '" data-drag draggable="true">' + blkGrip(a) + '<div class="tl-cover">' + blkCover(a, 'tl-art') + blkPlayBtn(a) + '</div>' +
        '<div class="tl-out-name"><b>' + esc(a.name) + '</b><small class="muted">' + esc(a.dur ? fmtDur(a.dur) : metaLine(a)) + '</small></div>' + waveform(a, 120) + '</div>';
}

function blkResRow(a) {
    return '<div class="res-row' + (state.playingId === a.id ? ' is-playing' : '') + (state.sel === a.id ? ' is-selected' : '') + '" data-act="row" data-id="' + esc(a.id) +
        '" data-drag draggable="true">' + blkGrip(a) + blkPlayBtn(a) + '<div class="res-name"><b>' + esc(a.name) + '</b><small class="muted">' + esc(metaLine(a)) + '</small></div>' +
        waveform(a, 72) + '</div>';
}

function blkHead(b, extra) {
    var icon = b.icon || (b.type === 'stems' ? 'layers' : b.type === 'midi' ? 'keyboard-music' : b.type === 'zbplugin' ? 'sliders-vertical' : b.type === 'files' ? 'file-text' :
        b.type === 'image' ? 'image' : b.type === 'video' ? 'clapperboard' : b.type === 'code' ? 'code' : b.type === 'audio' ? 'audio-lines' : 'file-text');
    return '<div class="blk-head">' + ic(icon) + '<span>' + esc(b.label || '') + '</span>' + (extra || '') + '</div>';
}

function blkSlotNatives() {
    var data = window.__JUCE__ && window.__JUCE__.initialisationData;
    var names = (data && data.__juce__functions) || [];
    return Array.isArray(names) && names.indexOf('slots_list') >= 0 && names.indexOf('slots_load') >= 0;
}

function blkPluginCard(a) {
    var p = a.zbPlugin || {};
    var thumb = typeof p.thumbnail_url === 'string' && /^https:\/\//i.test(p.thumbnail_url) ? '<img class="blk-pl-img" alt="" loading="lazy" src="' + esc(p.thumbnail_url) + '">' : '';
    return '<div class="blk-pl"><div class="blk-pl-thumb">' + (thumb || '<span class="tile tile--lg">' + ic('sliders-vertical') + '</span>') + '</div><div class="blk-pl-body">' +
        '<b>' + esc(a.name) + '</b><small class="muted">' + (p.kind === 'effect' || p.kind === 'fx' ? 'Effect' : 'Instrument') + ' · saved to Your Plugins</small>' +
        (p.description ? '<p class="small">' + esc(p.description) + '</p>' : '') + '<div class="blk-pl-acts">' +
        (blkSlotNatives() ? '<button type="button" class="btn btn--coral" data-act="chat-plugin-load" data-id="' + esc(a.id) + '">Load</button>' : '') +
        '<button type="button" class="btn" data-act="chat-plugin-open" data-id="' + esc(a.id) + '">Open in Plugins</button></div></div></div>';
}

function blkFileRow(a) {
    var ext = String(a.ext || (/\.([A-Za-z0-9]+)$/.exec(a.name || '') || [])[1] || 'txt').toLowerCase();
    var line = ext === 'zb' ? 'Zembroline plugin · load it from the Plugins tab' : ext.toUpperCase() + ' file · drag it into a folder or your DAW';
    return '<div class="res-row res-row--file"><span class="tile tile--sm">' + ic(ext === 'js' || ext === 'json' || ext === 'html' ? 'code-xml' : 'file-text') + '</span>' +
        '<div class="res-name"><b>' + esc(fileName(a)) + '</b><small class="muted">' + esc(line) + '</small></div>' +
        '<button type="button" class="chip chip--soft drag-chip' + blkPrepClass(a) + '" data-drag data-id="' + esc(a.id) + '" draggable="true">' + ic('grip-vertical') + esc(ext.toUpperCase()) + '</button></div>';
}

function blkMedia(a, video) {
    var sizeOrLen = video ? (a.dur ? fmtDur(a.dur) : '') : a.size ? Math.max(1, Math.round(Number(a.size) / 1024)) + ' KB' : '';
    return '<div class="blk-media" data-act="row" data-id="' + esc(a.id) + '" data-drag draggable="true"><div class="blk-media-pic">' + blkCover(a, 'blk-art') +
        (video ? '<span class="blk-play">' + ic('play') + '</span>' : '') + '<span class="blk-badge">' + (video ? 'MP4' : 'PNG') + '</span></div>' +
        '<b class="small">' + esc(a.name) + '</b>' + (sizeOrLen ? '<small class="muted">' + esc(sizeOrLen) + '</small>' : '') + '</div>';
}

function blockHTML(b) {
    var list = (b.ids || []).map(getA).filter(Boolean);
    var body = '';
    switch (b.type) {
    case 'audio':
        return '<div class="blk">' + blkHead(b, list.length > 1 ? blkDragAll(list, 'Drag all ' + list.length) : '') + list.map(blkResRow).join('') + '</div>';
    case 'midi':
        return '<div class="blk">' + blkHead(b) + list.map(blkResRow).join('') + '</div>';
    case 'stems':
        if (b.view === 'rows') return '<div class="blk">' + blkHead(b, list.length > 1 ? blkDragAll(list, 'Drag all ' + list.length) : '') + list.map(blkResRow).join('') + '</div>';
        body = '<div class="blk-stems">' + list.map(function (a) {
            return '<button type="button" class="chip stem-chip" data-act="row" data-id="' + esc(a.id) + '" data-drag draggable="true"><span class="dot" style="background:' +
                esc(a.color || STEM_COLORS[0]) + '"></span>' + esc(a.stemName || a.name) + '</button>';
        }).join('') + '</div>';
        break;
    case 'zbplugin':
        body = list.map(blkPluginCard).join('');
        break;
    case 'files':
        body = list.map(blkFileRow).join('');
        break;
    case 'text': {
        var t = String(b.text || b.body || '');
        var clamp = b.clamp || t.length > SUMMARY_SCROLL_CHARS;
        return '<div class="blk blk-text' + (clamp ? ' is-clamped' : '') + '">' + blkHead(b, '<button type="button" class="chip chip--soft chip--xs" data-act="copy-text" data-text="' + esc(t) + '">' +
            ic('copy') + 'Copy</button>') + '<div class="blk-text-body"' + (clamp ? ' data-act="unclamp"' : '') + '>' + esc(t) + '</div></div>';
    }
    case 'code': {
        var c = String(b.text || b.body || '');
        return '<div class="blk">' + blkHead(b, '<button type="button" class="chip chip--soft chip--xs" data-act="copy-text" data-text="' + esc(c) + '">' + ic('copy') + 'Copy</button>') +
            '<pre class="blk-code">' + esc(c) + '</pre></div>';
    }
    case 'image':
    case 'video':
        body = '<div class="blk-media-grid">' + list.map(function (a) { return blkMedia(a, b.type === 'video'); }).join('') + '</div>';
        break;
    case 'report':
    case 'list':
        body = '<dl class="blk-rows">' + (b.rows || []).map(function (r) {
            return '<div class="blk-kv"><dt>' + esc(r.label) + '</dt><dd>' + esc(r.value) + '</dd></div>';
        }).join('') + '</dl>';
        break;
    default:
        return '';
    }
    return '<div class="blk blk--' + esc(b.type) + '">' + blkHead(b) + body + '</div>';
}
