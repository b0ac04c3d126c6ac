// Chat history: the recent chats menu and reopening a chat from its project messages.
var CHAT_PAGE = 30;
var MESSAGE_PAGE = 100;
var MESSAGE_PAGES_MAX = 10;
var chatList = { items: [], cursor: null, done: false };

function chatTitleOf(c) {
    return String(c.title || c.name || 'Untitled chat');
}

function loadChatPage(reset) {
    if (reset) chatList = { items: [], cursor: null, done: false };
    var list = chatList;
    return ZB.projects.recent(CHAT_PAGE, list.cursor || undefined).then(function (body) {
        body = body || {};
        var page = Array.isArray(body.items) ? body.items : Array.isArray(body.projects) ? body.projects : [];
        var known = {};
        list.items.forEach(function (c) { known[c.id] = true; });
        var fresh = page.filter(function (c) { return isObj(c) && c.id && (!c.kind || c.kind === 'chat') && !known[c.id]; });
        list.items = list.items.concat(fresh);
        list.cursor = body.nextCursor || null;
        list.done = !body.nextCursor;
        return fresh;
    });
}

function openChatHistory(anchor, more) {
    var firstNew = more ? chatList.items.length : 0;
    return loadChatPage(!more).then(function () { return null; }, function (err) { return err; }).then(function (err) {
        if (err) {
            toast('Couldn’t load your chats: ' + esc((err && err.message) || 'Try again'), 'circle-alert');
            if (!chatList.items.length) return;
        }
        if (!anchor || !anchor.isConnected) anchor = $('#chatTitle');
        if (!anchor) return;
        var items = [{ header: 'Your chats' }];
        if (!chatList.items.length) items.push({ v: 'none', label: 'No chats yet' });
        chatList.items.forEach(function (c) {
            items.push({ v: 'chat:' + c.id, label: chatTitleOf(c), sub: whenLabel(c.activityAt || c.updatedAt || c.createdAt),
                checked: c.id === state.projectId && state.thread.length > 0 });
        });
        if (!chatList.done) items.push({ v: 'more', label: 'Show older chats', icon: 'chevron-down' });
        items.push('sep', { v: 'web', label: 'All chats on ' + API_BASE.replace(/^https?:\/\//, ''), icon: 'external-link' });
        var menu = openMenu(anchor, items, function (v) {
            if (v === 'more') openChatHistory(anchor, true);
            else if (v === 'web') ZBHost.openExternal(API_BASE + '/agent').catch(function () {});
            else if (v.indexOf('chat:') === 0) chatPick(v.slice(5));
        }, { width: 300 });
        if (more) {
            var older = menu.querySelectorAll('[data-v^="chat:"]')[firstNew];
            if (older) menu.scrollTop = older.offsetTop - 36;
        }
    });
}

function chatPick(id) {
    var c = chatList.items.find(function (x) { return x.id === id; });
    var title = c ? chatTitleOf(c) : 'Chat';
    var inner = $('#threadInner');
    if (inner) inner.innerHTML = '<div class="chat-opening"><span class="spinner"></span><span>' + esc('Opening “' + title + '”…') + '</span></div>';
    return loadChat(id, title).catch(function (err) {
        toast('Couldn’t open that chat: ' + esc((err && err.message) || 'Try again'), 'circle-alert');
        renderThread();
    });
}

function chatReadMessages(projectId) {
    var all = [];
    function page(after, n) {
        return ZB.projects.messages(projectId, after).then(function (body) {
            var list = body && Array.isArray(body.messages) ? body.messages : [];
            all = all.concat(list);
            if (list.length < MESSAGE_PAGE || n + 1 >= MESSAGE_PAGES_MAX) return all;
            var last = list[list.length - 1];
            return page(last && last.sequenceNumber !== undefined ? last.sequenceNumber : after, n + 1);
        });
    }
    return page(0, 0);
}

function chatMessageMeta(m) {
    return parseMeta(m.metadataJson !== undefined ? m.metadataJson : m.metadata);
}

// Built packages carry their plug-in facts on the library item, looked up by file id.
function chatPluginFacts(messages) {
    var wants = messages.some(function (m) {
        var raw = m.metadataJson !== undefined ? m.metadataJson : m.metadata;
        return (typeof raw === 'string' ? raw : JSON.stringify(raw || {})).indexOf('application/zip') >= 0;
    });
    if (!wants) return Promise.resolve({});
    return ZB.library.list({ tag: 'zb_plugin', pageLimit: 100 }).then(function (body) {
        var facts = {};
        (body && Array.isArray(body.items) ? body.items : []).forEach(function (it) {
            var meta = parseMeta(it && it.metadataJson);
            if (it && it.id && isObj(meta.zb_plugin)) facts[it.id] = meta.zb_plugin;
        });
        return facts;
    }, function () { return {}; });
}

function chatRefAsset(ref) {
    var image = /^image\//.test(String(ref.mime || '')) || /image|art|cover/i.test(String(ref.kind || ref.type || ref.role || ''));
    return {
        file_id: ref.file_id, blob_hash: ref.blob_hash, mime: ref.mime || (image ? 'image/png' : 'audio/mpeg'), role: image ? 'album_art' : 'primary',
    };
}

function chatMessages(messages, facts, title) {
    var out = [];
    messages.forEach(function (m) {
        if (!isObj(m)) return;
        if (m.role === 'MESSAGE_ROLE_USER') {
            out.push({ id: newId('m'), role: 'user', atts: [], text: plainMentions(m.promptText || ''), time: whenLabel(m.createdAt) });
            return;
        }
        if (m.role !== 'MESSAGE_ROLE_ASSISTANT') return;
        var saved = stepsFromMeta(chatMessageMeta(m));
        var refs = [];
        saved.steps.forEach(function (s) {
            s.refs.forEach(function (ref) {
                if (!isObj(ref)) return;
                var raw = chatRefAsset(ref);
                var meta = { song_name: ref.song_name, duration_ms: ref.duration_ms };
                if (ref.file_id && facts[ref.file_id]) meta.zb_plugin = facts[ref.file_id];
                raw.metadata_json = meta;
                refs.push(raw);
            });
        });
        var answer = plainMentions(m.outputText || '').trim();
        var failed = m.status === 'MESSAGE_STATUS_FAILED';
        out.push({
            id: newId('m'), role: 'agent', state: 'done', title: answer || (failed ? 'That run didn’t finish.' : 'Done.'), answer: answer, plan: saved.plan, steps: saved.steps,
            active: null, time: whenLabel(m.createdAt), blocks: blocksFromOutput({ assets: refs }, { base: title || 'Song' }), followups: [], questions: null,
            failed: false, openStep: null, totalMs: saved.steps.reduce(function (t, s) { return t + (s.ms || 0); }, 0), live: '', seen: {}, calls: {},
        });
    });
    return out;
}

function loadChat(projectId, title) {
    var messages;
    return ZB.tools().then(function (rows) { agentTools = rows || agentTools; }, function () {}).then(function () {
        return chatReadMessages(projectId);
    }).then(function (list) {
        messages = list;
        return chatPluginFacts(list);
    }).then(function (facts) {
        var thread = chatMessages(messages, facts, title);
        if (!state.viewingChat) state.sessionProjectId = state.projectId;
        state.viewingChat = projectId;
        state.projectId = projectId;
        state.chatTitle = title || 'Chat';
        state.thread = thread;
        renderAgent();
        scrollThread();
        // Messages out of view are sized once drawn: settle on the end after that frame.
        requestAnimationFrame(scrollThread);
        thread.forEach(function (m) { if (m.blocks) prepareBlocks(m.blocks); });
        saveSession();
        return thread;
    });
}
