// The Tools tab: cards by category with search, the workflows, and opening a card.
function toolMatches(card, q) {
    if (!q) return true;
    return (card.name + ' ' + card.desc).toLowerCase().indexOf(q.toLowerCase()) >= 0;
}

function toolCardMarkup(card) {
    return '<div class="tool-card" role="button" tabindex="0" data-act="tool-open" data-tool="' + esc(card.id) + '" data-drop="tool" title="' + esc(card.desc) + '">' +
        '<span class="tile" data-hue="' + esc(card.hue) + '">' + ic(card.icon) + '</span><div class="tool-card-text"><div class="tool-name">' + esc(card.name) +
        (card.isNew ? ' <span class="badge-new">NEW</span>' : '') + '</div><div class="muted small">' + esc(card.desc) + '</div></div></div>';
}

function toolsHero() {
    return '<div class="tl-hero tools-hero"><div class="tl-hero-head"><span class="tile tile--lg tile--tl">' + ic('sparkles') + '</span><div><div class="tool-name">Talvenor</div>' +
        '<div class="serif">One agent. Every tool. Just describe the song you’re after.</div></div></div>' +
        '<p class="muted">Intelligent music creation with multi-step reasoning. Talvenor picks the right tools, chains them together, and gets you there in one go — every individual tool below is also available if you want hands-on control.</p>' +
        '<div><button type="button" class="btn btn--coral" data-act="tab" data-tab="agent">Open Talvenor</button></div></div>';
}

function toolsBodyMarkup() {
    var q = String(state.toolsQuery || '').trim();
    var html = q ? '' : toolsHero();
    var any = false;
    CATEGORIES.forEach(function (cat) {
        var cards = TOOLS.filter(function (t) { return t.cat === cat.id && toolMatches(t, q); });
        if (!cards.length) return;
        any = true;
        html += '<section id="cat-' + cat.id + '" class="tool-sec"><div class="label">' + esc(cat.label) + '</div><div class="tool-grid">' +
            cards.map(toolCardMarkup).join('') + '</div></section>';
    });
    if (!any) {
        html += '<div class="empty"><p>' + esc('No tool matches “' + q + '”.') + '</p><button type="button" class="link" data-act="ask-agent" data-text="' + esc(q) +
            '">Ask Talvenor instead</button></div>';
    }
    return html;
}

function workflowsBodyMarkup() {
    if (state.workflowsError) {
        return '<div class="empty"><p>' + esc(state.workflowsError) + '</p><button type="button" class="btn" data-act="wf-retry">Try again</button></div>';
    }
    if (!state.workflows) return '<div class="empty muted">Loading workflows…</div>';
    var groups = [];
    state.workflows.forEach(function (w) {
        var heading = w.heading || 'Workflows';
        var g = groups.find(function (x) { return x.heading === heading; });
        if (!g) groups.push(g = { heading: heading, items: [] });
        g.items.push(w);
    });
    return groups.map(function (g) {
        return '<section class="wf-sec"><div class="label">' + esc(g.heading) + '</div><p class="muted small">Talvenor runs every step for you</p><div class="wf-grid">' +
            g.items.map(function (w) {
                return '<div class="wf-card"><div class="tool-name">' + esc(w.name) + '</div><div class="muted small">' + esc(w.desc) + '</div>' +
                    '<div class="wf-foot"><span class="muted small">' + esc((w.steps || 0) + ' steps') + '</span><button type="button" class="btn" data-act="wf-run" data-id="' +
                    esc(w.id) + '">Run</button></div></div>';
            }).join('') + '</div></section>';
    }).join('');
}

function renderToolsBody() {
    var el = $('#toolsScroll');
    if (el) el.innerHTML = state.toolsSeg === 'workflows' ? workflowsBodyMarkup() : toolsBodyMarkup();
}

function renderTools() {
    var view = $('#viewTools');
    if (!view) return;
    if (state.toolOpen && TOOL_BY_ID[state.toolOpen]) {
        view.innerHTML = toolPanelMarkup(TOOL_BY_ID[state.toolOpen]);
        renderToolIn();
        renderToolOut();
        return;
    }
    var count = state.workflows ? '<span class="seg-count">' + state.workflows.length + '</span>' : '';
    var seg = '<div class="seg tools-seg" role="tablist">' + [['tools', 'Tools', ''], ['workflows', 'Workflows', count]].map(function (s) {
        return '<button type="button" class="seg-btn" data-act="tools-seg" data-v="' + s[0] + '" aria-selected="' + (state.toolsSeg === s[0] ? 'true' : 'false') + '">' +
            s[1] + s[2] + '</button>';
    }).join('') + '</div>';
    var head = '<div class="tools-head">' + seg;
    if (state.toolsSeg !== 'workflows') {
        head += '<div class="tools-search"><input id="toolSearch" type="search" autocomplete="off" spellcheck="false" placeholder="Search AI tools…" value="' +
            esc(state.toolsQuery) + '"><span class="muted small">Drag a clip from your session onto a tool to start with it</span></div>' +
            '<div class="cat-chips">' + CATEGORIES.filter(function (c) { return TOOLS.some(function (t) { return t.cat === c.id; }); }).map(function (c) {
                return '<button type="button" class="chip" data-act="cat-jump" data-cat="' + c.id + '">' + esc(c.label) + '</button>';
            }).join('') + '</div>';
    }
    view.innerHTML = head + '</div><div id="toolsScroll" class="tools-scroll"></div>';
    renderToolsBody();
}

function toolForm(id) {
    if (!state.toolForm[id]) state.toolForm[id] = { values: {}, files: {}, ctx: true };
    return state.toolForm[id];
}

function openTool(id, input) {
    var card = TOOL_BY_ID[id];
    if (!card) return;
    var route = TIMBRA_ROUTE[id];
    if (route) {
        if (route === 'browse') {
            state.timbraView = null;
            setTab('timbra', true);
        } else {
            setTab('timbra');
            callIf('openTimbraTrain', route, input || undefined);
        }
        return;
    }
    state.toolOpen = id;
    var form = toolForm(id);
    if (input) form.pendingInput = input;
    if (state.tab !== 'tools') setTab('tools');
    else renderTools();
    var col = $('#tpIn');
    if (col) col.scrollTop = 0;
}

ACTIONS['tools-seg'] = function (el) {
    state.toolsSeg = el.getAttribute('data-v') === 'workflows' ? 'workflows' : 'tools';
    if (state.toolsSeg === 'workflows') loadWorkflows();
    renderTools();
};
ACTIONS['cat-jump'] = function (el) {
    var sec = $('#cat-' + el.getAttribute('data-cat'));
    if (sec) sec.scrollIntoView({ behavior: 'smooth', block: 'start' });
};
ACTIONS['tool-open'] = function (el) { openTool(el.getAttribute('data-tool')); };
ACTIONS['tool-back'] = function () {
    state.toolOpen = null;
    renderTools();
};
ACTIONS['ask-agent'] = function (el) {
    var text = el.getAttribute('data-text') || '';
    setTab('agent');
    callIf('sendPrompt', text);
};
ACTIONS['wf-retry'] = function () {
    state.workflowsError = '';
    loadWorkflows();
    renderTools();
};

root.addEventListener('input', function (ev) {
    var t = ev.target;
    if (!t || !t.getAttribute) return;
    if (t.id === 'toolSearch') {
        state.toolsQuery = t.value;
        renderToolsBody();
    }
});
