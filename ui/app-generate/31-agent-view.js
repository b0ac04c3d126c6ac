// The agent view: bar, thread, composer, attachment chips and the composer's menus.
var PROMPT_MAX_PX = 120;

function tierOf(id) {
    return AGENT_TIERS.find(function (t) { return t.id === id; }) || AGENT_TIERS[1];
}

function renderAgent() {
    var view = $('#viewAgent');
    if (!view) return;
    if (!$('#prompt', view)) {
        view.innerHTML = '<div class="ag-bar"><button type="button" id="chatTitle" class="ag-title" data-act="chat-history"></button>' +
            '<button type="button" class="btn" data-act="new-chat">' + ic('plus') + '<span>New chat</span></button></div>' +
            '<div id="thread" class="thread"><div id="threadInner" class="thread-inner"></div></div>' +
            '<div id="composer" class="composer" data-drop="composer"><div id="atts" class="atts"></div>' +
            '<textarea id="prompt" rows="2" placeholder="Describe the music you want to create… (type @ to reference)" aria-label="Message Talvenor"></textarea>' +
            '<div class="composer-bar"><button type="button" id="plusBtn" class="icon-btn" data-act="composer-plus" aria-label="Add from your session or upload">' + ic('plus') + '</button>' +
            '<button type="button" class="mode-pill" data-act="mode-menu"><span class="dot"></span><span>Talvenor</span>' + ic('chevron-down') + '</button>' +
            '<button type="button" class="text-btn" data-act="custom">Custom</button><span class="spacer"></span>' +
            '<button type="button" id="tierBtn" class="text-btn" data-act="tier-menu"></button>' +
            '<button type="button" id="sendBtn" class="send-btn" data-act="send" aria-label="Send">' + ic('arrow-up') + '</button></div></div>';
    }
    renderAgentBar();
    renderThread();
    renderAttachChips();
    updateSendBtn();
}

function renderAgentBar() {
    var title = $('#chatTitle');
    if (title) title.innerHTML = '<span>' + esc(state.thread.length ? state.chatTitle : 'New chat') + '</span>' + ic('chevron-down');
    var tier = $('#tierBtn');
    if (tier) {
        tier.innerHTML = '<span>' + esc(tierOf(state.agentMode).id) + '</span>' + ic('chevron-down');
        tier.setAttribute('aria-label', 'Agent tier: ' + tierOf(state.agentMode).id);
    }
}

function renderThread() {
    var inner = $('#threadInner');
    if (!inner) return;
    inner.innerHTML = state.thread.length ? state.thread.map(msgHTML).join('') : agentEmptyHTML(false);
    afterThreadRender(inner);
}

// New messages join the end of a drawn thread, so a long chat is not drawn again per send.
function appendMsgs(list) {
    var inner = $('#threadInner');
    if (!inner || !inner.querySelector('.msg')) {
        renderThread();
        return;
    }
    inner.insertAdjacentHTML('beforeend', list.map(msgHTML).join(''));
    afterThreadRender(inner);
}

function afterThreadRender(scope) {
    if (window.ZBOrb && ZBOrb.mountOrbs) ZBOrb.mountOrbs(scope);
    hydrateThumbs(scope);
}

function scrollThread() {
    var t = $('#thread');
    if (t) t.scrollTop = t.scrollHeight;
}

// Redraws one message in place, so parallel runs never touch each other's elements.
function updateMsg(msg) {
    var el = document.getElementById('msg-' + msg.id);
    if (!el) return;
    var holder = document.createElement('div');
    holder.innerHTML = msgHTML(msg);
    var fresh = holder.firstChild;
    el.replaceWith(fresh);
    afterThreadRender(fresh);
    renderAgentBar();
}

function chatSessionItems() {
    return state.session.map(getA).filter(Boolean);
}

function agentSuggestions() {
    var items = chatSessionItems();
    var drums = items.find(function (a) { return a.inst === 'drums'; }) || items.find(function (a) { return a.source === 'daw'; }) || items[0];
    var hum = items.find(function (a) { return /hum/i.test(a.name || ''); }) || items[0];
    var sel = getA(state.selSession) || items[0];
    return [
        { icon: 'audio-waveform', a: drums, text: 'Write a bassline that locks to ' + (drums ? drums.name : 'my drums') },
        { icon: 'music', a: hum, text: 'Turn ' + (hum ? hum.name : 'my hum') + ' into a full song' },
        { icon: 'split', a: sel, text: 'Separate ' + (sel ? sel.name : 'this clip') + ' into stems' },
        { icon: 'sparkles', shown: 'A riser that lands on the next downbeat', text: 'Make a 4-bar riser that lands on the downbeat' },
    ];
}

function agentHeroHTML(inTools) {
    return '<div class="tl-hero"><div class="tl-hero-head"><span class="tile tile--lg tile--tl">' + ic('timbra') + '</span><b>Talvenor</b></div>' +
        '<p class="serif tl-hero-line">One agent. Every tool. Just describe the song you’re after.</p>' +
        '<p class="muted">Intelligent music creation with multi-step reasoning. Talvenor picks the right tools, chains them together, and gets you there in one go — every individual tool below is also available if you want hands-on control.</p>' +
        (inTools ? '<button type="button" class="btn btn--coral" data-act="tab" data-tab="agent">Open Talvenor</button>' : '') + '</div>';
}

function agentEmptyHTML() {
    return '<div id="agentEmpty" class="agent-empty">' + agentHeroHTML(false) + '<div class="label">Start from your session</div><div class="tl-suggest">' +
        agentSuggestions().map(function (s) {
            return '<button type="button" class="suggest" data-act="suggest" data-v="' + esc(s.text) + '"' + (s.a ? ' data-id="' + esc(s.a.id) + '"' : '') + '>' +
                ic(s.icon) + '<span>' + esc(s.shown || s.text) + '</span></button>';
        }).join('') + '</div></div>';
}

function attIcon(a) {
    if (a.kind === 'timbra') return 'timbra';
    if (a.kind === 'midi') return 'keyboard-music';
    if (a.kind === 'video') return 'clapperboard';
    if (a.kind === 'image') return 'image';
    if (a.source === 'capture') return 'mic';
    return 'audio-lines';
}

function attChipHTML(a, removable) {
    var local = a.source === 'daw' || a.source === 'capture' || a.source === 'file';
    var cls = a.kind === 'timbra' ? ' att--timbra' : local ? '' : ' att--ai';
    var text = a.kind === 'timbra' ? a.name + ' · Timbra' : a.name;
    var title = a.kind === 'timbra' ? ' title="' + esc(agentTimbraLabel(a) + ' Timbra') + '"' : '';
    return '<span class="att' + cls + '"' + title + '>' + ic(attIcon(a)) + '<span class="att-name">' + esc(text) + '</span>' +
        (removable ? '<button type="button" class="att-x" data-act="att-remove" data-id="' + esc(a.id) + '" aria-label="' + esc('Remove ' + a.name) + '">' + ic('x') + '</button>' : '') +
        '</span>';
}

function contextChipText() {
    if (agentVideoNoTempo()) {
        var c = state.ctx;
        return (typeof c.seconds === 'number' ? fmtDur(c.seconds) : '0:00') + (c.fps ? ' · ' + c.fps + ' fps' : '');
    }
    var sig = state.ctx.sig || [4, 4];
    return [fmtTempo(hostTempo()) + ' BPM', state.key ? keyLabel(state.key) : '', sig[0] + '/' + sig[1]].filter(Boolean).join(' · ');
}

function renderAttachChips() {
    var el = $('#atts');
    if (!el) return;
    if (!state.thread.length && $('#agentEmpty')) renderThread();
    el.innerHTML = state.attachments.map(getA).filter(Boolean).map(function (a) { return attChipHTML(a, true); }).join('') +
        '<span class="att att--ctx" title="Talvenor always knows your session’s tempo, key and meter">' + ic('link-2') + '<span>' + esc(contextChipText()) + '</span></span>';
}

// The context chip follows the host; the empty thread's suggestions follow the session.
ZBHost.on('context', function () {
    var el = $('#atts .att--ctx span');
    if (el) el.textContent = contextChipText();
});

function attachToChat(id) {
    if (!getA(id)) return;
    if (state.attachments.indexOf(id) < 0) state.attachments.push(id);
    renderAttachChips();
}

function focusAgentPrompt() {
    var p = $('#prompt');
    if (p) p.focus();
}

function growPrompt(field) {
    field.style.height = 'auto';
    field.style.height = Math.min(PROMPT_MAX_PX, field.scrollHeight) + 'px';
}

function updateSendBtn() {
    var p = $('#prompt');
    var b = $('#sendBtn');
    if (p && b) b.classList.toggle('is-ready', !!p.value.trim());
}

function timbraForMenu() {
    var saved = state.timbraLib.map(getA).filter(function (a) { return a && state.timbraSaved.has(a.id); });
    var browse = state.timbraLib.map(getA).filter(function (a) { return a && !a.training && !state.timbraSaved.has(a.id); }).slice(0, 2);
    var seen = {};
    return state.timbraMine.map(getA).concat(saved, browse).filter(function (a) {
        if (!a || seen[a.id]) return false;
        seen[a.id] = true;
        return true;
    });
}

function openAttachMenu(anchor) {
    var items = [{ header: 'From this session' }];
    chatSessionItems().forEach(function (a) {
        items.push({ v: 'a:' + a.id, label: a.name, sub: sessionMeta(a), icon: attIcon(a), checked: state.attachments.indexOf(a.id) >= 0 });
    });
    var models = timbraForMenu();
    if (models.length) {
        items.push({ header: 'Timbra' });
        models.forEach(function (a) {
            items.push({ v: 'a:' + a.id, label: a.name, sub: [agentTimbraLabel(a), a.desc].filter(Boolean).join(' · '), icon: a.icon || 'timbra', tile: a.hue || 'rose',
                checked: state.attachments.indexOf(a.id) >= 0 });
        });
    }
    items.push({ v: 'timbra', label: 'Browse all Timbra…', icon: 'timbra' }, 'sep', { v: 'upload', label: 'Upload a file…', icon: 'upload' },
        { v: 'library', label: 'From your library…', icon: 'library' });
    openMenu(anchor, items, function (v) {
        if (v.indexOf('a:') === 0) {
            attachToChat(v.slice(2));
            focusAgentPrompt();
        } else if (v === 'timbra') setTab('timbra');
        else if (v === 'library') setTab('library');
        else if (v === 'upload') {
            Promise.resolve(pickFiles()).then(function (ids) {
                (Array.isArray(ids) ? ids : []).forEach(attachToChat);
                focusAgentPrompt();
            }).catch(function () {});
        }
    }, { side: 'top', width: 300 });
}

root.addEventListener('input', function (ev) {
    var t = ev.target;
    if (!t || t.id !== 'prompt') return;
    growPrompt(t);
    updateSendBtn();
    // "@" at the start or after white space opens the attach menu in its place.
    var at = t.selectionStart - 1;
    if (ev.data === '@' && at >= 0 && t.value.charAt(at) === '@' && (at === 0 || /\s/.test(t.value.charAt(at - 1)))) {
        t.value = t.value.slice(0, at) + t.value.slice(at + 1);
        t.setSelectionRange(at, at);
        updateSendBtn();
        openAttachMenu($('#plusBtn') || t);
    }
});

function copyToClipboard(text) {
    var done = function () { toast('Copied', 'copy'); };
    if (navigator.clipboard && navigator.clipboard.writeText) {
        navigator.clipboard.writeText(text).then(done, function () { copyByCommand(text); done(); });
        return;
    }
    copyByCommand(text);
    done();
}

function copyByCommand(text) {
    var area = document.createElement('textarea');
    area.value = text;
    area.setAttribute('readonly', '');
    area.style.position = 'fixed';
    area.style.opacity = '0';
    document.body.appendChild(area);
    area.select();
    try {
        document.execCommand('copy');
    } catch (e) { /* nothing more to try */ }
    area.remove();
}

function msgById(id) {
    return state.thread.find(function (m) { return m.id === id; });
}

function startNewChat() {
    if (state.viewingChat) {
        state.projectId = state.sessionProjectId;
        state.viewingChat = null;
        state.sessionProjectId = null;
    }
    state.thread = [];
    state.chatTitle = 'New chat';
    renderAgent();
    focusAgentPrompt();
    saveSession();
}

ACTIONS.send = function () { sendPrompt(); };
ACTIONS.suggest = function (el) {
    var id = el.getAttribute('data-id');
    if (id) attachToChat(id);
    sendPrompt(el.getAttribute('data-v'));
};
ACTIONS.followup = function (el) {
    var msg = msgById(el.getAttribute('data-msg'));
    var text = el.getAttribute('data-v') || '';
    if (msg && msg.failed && text === 'Retry') runAgent(msg.retryText, msg.retryAtts, { workflow: msg.workflow });
    else sendPrompt(text);
};
ACTIONS['step-open'] = function (el) {
    var msg = msgById(el.getAttribute('data-msg'));
    if (!msg) return;
    var i = Number(el.getAttribute('data-i'));
    msg.openStep = msg.openStep === i ? null : i;
    updateMsg(msg);
};
ACTIONS['new-chat'] = startNewChat;
ACTIONS['chat-history'] = function (el) { openChatHistory(el); };
ACTIONS['att-remove'] = function (el) {
    var id = el.getAttribute('data-id');
    state.attachments = state.attachments.filter(function (x) { return x !== id; });
    renderAttachChips();
};
ACTIONS['composer-plus'] = function (el) { openAttachMenu(el); };
ACTIONS['mode-menu'] = function (el) {
    openMenu(el, [{ v: 'agent', label: 'Talvenor', sub: 'Picks and chains the tools for you', checked: true }, { v: 'tool', label: 'Pick a tool yourself…' }], function (v) {
        if (v !== 'tool') return;
        state.toolOpen = null;
        setTab('tools');
    }, { side: 'top' });
};
ACTIONS.custom = function () {
    ZBHost.openExternal(API_BASE + '/').catch(function () {});
    toast('Custom length, structure and instruments are in the web composer', 'external-link');
};
ACTIONS['tier-menu'] = function (el) {
    openMenu(el, AGENT_TIERS.map(function (t) { return { v: t.id, label: t.id, sub: t.desc, checked: t.id === state.agentMode }; }), function (v) {
        state.agentMode = tierOf(v).id;
        renderAgentBar();
    }, { side: 'top', align: 'end' });
};
ACTIONS['copy-text'] = function (el) { copyToClipboard(el.getAttribute('data-text') || ''); };
ACTIONS.unclamp = function (el) {
    var block = el.closest('.blk-text');
    if (block) block.classList.remove('is-clamped');
    el.removeAttribute('data-act');
};
ACTIONS['chat-web'] = function () {
    if (state.projectId) ZBHost.openExternal(API_BASE + '/agent/' + encodeURIComponent(state.projectId) + '?aitool=talvenor').catch(function () {});
};
