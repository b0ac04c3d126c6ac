// Sending a prompt and one agent run: prompt, registry row, project messages, live frames, result.
var AGENT_HISTORY = 16;
var MODEL_VERSION = /^v\d+$/;

function sendPrompt(text) {
    var field = $('#prompt');
    var fromField = text === undefined || text === null;
    var t = String(fromField ? (field ? field.value : '') : text).trim();
    if (!t) {
        focusAgentPrompt();
        return Promise.resolve();
    }
    if (fromField && field) {
        field.value = '';
        growPrompt(field);
        updateSendBtn();
    }
    if (!state.thread.length) state.chatTitle = cutTitle(t);
    return runAgent(t, state.attachments.slice());
}

function agentHistoryEntry(m) {
    if (m.role === 'user') return { role: 'user', content: m.text || '' };
    return { role: 'assistant', content: m.answer || m.title || '' };
}

function agentRowFor(rows, workflow) {
    if (workflow) {
        var flows = rows.filter(function (r) { return r && r.operation === 'workflow'; });
        var runner = flows.find(function (r) { return String(r.model || '').indexOf('runner') >= 0; }) || flows[0];
        if (!runner) throw new Error('Workflows aren’t available right now');
        return runner;
    }
    var agents = rows.filter(function (r) { return r && r.operation === 'agent'; });
    var want = tierOf(state.agentMode).model;
    var row = agents.find(function (r) { return r.model === want; }) || agents.find(function (r) { return r.model === 'standard'; }) || agents[0];
    if (!row) throw new Error('Talvenor isn’t available right now');
    return row;
}

function agentPayload(text, prompt, history, projectId, workflow) {
    if (workflow) return { workflow_id: workflow.id, message: text, requirements: workflow.requirements, answers: {} };
    var payload = { prompt: prompt, messages: history, studio: { project_id: projectId, enabled: false } };
    if (MODEL_VERSION.test(state.model) && state.model !== 'v7') payload.model_version = state.model;
    return payload;
}

// The user's line and a pending reply in the project; the reply's id ties the run to it.
function addProjectMessages(projectId, text) {
    return ZB.projects.addMessage(projectId, { role: 'user', status: 'completed', promptText: text }).then(function (first) {
        return ZB.projects.addMessage(projectId, { role: 'assistant', status: 'pending', parentMessageId: first && first.id });
    }).then(function (second) { return (second && second.id) || null; }, function () { return null; });
}

function agentLiveStep(msg) {
    var last = msg.steps[msg.steps.length - 1];
    return msg.state === 'working' && last && !last.status ? last : null;
}

function onAgentFrame(msg, f) {
    if (f.seq !== undefined && f.seq !== null) {
        // A resumed stream may hand over frames this message already took.
        if (msg.seen[f.seq]) return;
        msg.seen[f.seq] = true;
    }
    if (f.type === 'GENERATION_EVENT_TYPE_PARTIAL_TEXT' && typeof f.textDelta === 'string') {
        msg.live += f.textDelta;
        return;
    }
    var p = f.partial;
    if (!isObj(p)) return;
    if (!p.kind) {
        if (typeof p.text === 'string') msg.live = p.text;
        return;
    }
    var step = p.call_id !== undefined ? msg.calls[p.call_id] : undefined;
    switch (p.kind) {
    case 'plan':
        if (Array.isArray(p.steps)) msg.plan = agentPlanFrom(p.steps);
        break;
    case 'tool_call': {
        var tool = p.tool || p.name || p.tool_name;
        if (isHiddenTool(tool)) return;
        if (step) step.sub = inputSummary(p.arguments);
        else {
            step = { name: toolDisplayName(tool), sub: inputSummary(p.arguments), start: Date.now() };
            msg.steps.push(step);
            if (p.call_id !== undefined) msg.calls[p.call_id] = step;
        }
        msg.active = msg.steps.indexOf(step);
        updateMsg(msg);
        scrollThread();
        return;
    }
    case 'tool_progress':
        if (!step) return;
        step.progress = [p.message, typeof p.progress === 'number' ? Math.round(p.progress) + '%' : ''].filter(Boolean).join(' · ');
        break;
    case 'tool_result':
        if (!step) return;
        step.ms = Date.now() - step.start;
        step.progress = '';
        if (p.status === 'error') {
            step.status = 'error';
            step.sub = String(p.friendly_error || p.error || 'failed');
        } else step.status = 'done';
        break;
    case 'suggestions':
        var list = Array.isArray(p.items) ? p.items : p.suggestions;
        if (Array.isArray(list)) {
            msg.followups = list.slice(0, 4).map(function (s) { return isObj(s) ? String(s.prompt || s.label || '') : String(s); }).filter(Boolean);
        }
        return;
    case 'questions':
        var qs = Array.isArray(p.questions) ? p.questions : p.items;
        msg.questions = { title: p.title, items: Array.isArray(qs) ? qs.filter(isObj) : [] };
        return;
    default:
        return;
    }
    updateMsg(msg);
}

function questionsBlock(q) {
    if (!q || !q.items.length) return null;
    return {
        type: 'list', label: q.title || 'A few details', icon: 'circle-help',
        rows: q.items.map(function (it) {
            var opts = Array.isArray(it.options) ? it.options.map(String).join(' · ') : '';
            return { label: String(it.q || ''), value: opts || String(it.hint || '') };
        }),
    };
}

function blockAssetIds(blocks) {
    var ids = [];
    (blocks || []).forEach(function (b) { (b.ids || []).forEach(function (id) { ids.push(id); }); });
    return ids;
}

function prepareBlocks(blocks) {
    blockAssetIds(blocks).forEach(function (id) {
        var a = getA(id);
        if (a) Promise.resolve().then(function () { return ensurePrepared(a); }).catch(function () {});
    });
}

function finishAgent(msg, output, text) {
    output = output || {};
    msg.blocks = blocksFromOutput({ assets: output.assets, metadataJson: output.metadataJson }, { base: text.slice(0, 40) });
    msg.answer = plainMentions(typeof output.text === 'string' && output.text ? output.text : msg.live).trim();
    msg.title = msg.answer ? answerTitle(msg.answer) : 'Done.';
    var qb = questionsBlock(msg.questions);
    if (qb) msg.blocks.push(qb);
    var saved = stepsFromMeta(parseMeta(output.metadataJson));
    if (saved.steps.length) msg.steps = saved.steps;
    if (saved.plan.length) msg.plan = saved.plan;
    msg.steps.forEach(function (s) {
        if (!s.status) s.status = 'done';
    });
    if (!msg.followups.length && msg.questions && msg.questions.items[0] && Array.isArray(msg.questions.items[0].options)) {
        msg.followups = msg.questions.items[0].options.map(String);
    }
    msg.totalMs = Date.now() - msg.started;
    msg.state = 'done';
    msg.active = null;
    prepareBlocks(msg.blocks);
    loadAccount().catch(function () {});
}

function failAgent(msg, err) {
    msg.state = 'done';
    msg.failed = true;
    msg.title = reportError(err);
    msg.followups = ['Retry'];
    msg.active = null;
    msg.totalMs = Date.now() - msg.started;
}

function runAgent(text, attachments, opts) {
    opts = opts || {};
    var atts = (attachments || []).slice();
    var history = state.thread.slice(-AGENT_HISTORY).map(agentHistoryEntry);
    var user = { id: newId('m'), role: 'user', atts: atts, text: text, time: nowTime() };
    var msg = {
        id: newId('m'), role: 'agent', state: 'working', title: 'On it…', answer: '', plan: [], steps: [], active: null, time: nowTime(), started: Date.now(),
        taskId: null, blocks: [], followups: [], questions: null, failed: false, retryText: text, retryAtts: atts, openStep: null, totalMs: 0,
        workflow: opts.workflow || null, live: '', seen: {}, calls: {},
    };
    state.thread.push(user, msg);
    state.attachments = [];
    if (!$('#threadInner')) renderAgent();
    else {
        appendMsgs([user, msg]);
        renderAgentBar();
        renderAttachChips();
    }
    scrollThread();

    var assets = atts.map(getA).filter(Boolean);
    var inSession = assets.filter(function (a) { return a.kind !== 'timbra'; });
    var models = assets.filter(function (a) { return a.kind === 'timbra'; });
    var missing = inSession.filter(function (a) { return !a.fileId; }).length;
    var upload = null;
    if (missing) {
        upload = { name: 'Uploading', sub: missing + (missing > 1 ? ' files' : ' file'), start: Date.now() };
        msg.steps.push(upload);
        msg.active = 0;
        updateMsg(msg);
    }
    var row;
    var prompt;
    var projectId;
    return Promise.all(inSession.map(function (a) {
        return fileIdOf(a).then(function (id) { return fileToken(a, id); });
    })).then(function (tokens) {
        if (upload) {
            upload.ms = Date.now() - upload.start;
            upload.status = 'done';
        }
        prompt = [text, tokens.join(' '), models.map(timbraSentence).join(' '), dawContextLine()].filter(Boolean).join('\n\n');
        return Promise.all([ensureProject(), ZB.tools()]);
    }).then(function (r) {
        projectId = r[0];
        agentTools = r[1] || [];
        row = agentRowFor(agentTools, msg.workflow);
        history.push({ role: 'user', content: prompt });
        return addProjectMessages(projectId, text);
    }).then(function (messageId) {
        return ZB.generate({
            toolId: row.id, projectId: projectId, messageId: messageId || undefined, payload: agentPayload(text, prompt, history, projectId, msg.workflow),
            onTask: function (id) { msg.taskId = id; },
            onEvent: function (f) { onAgentFrame(msg, f); },
        });
    }).then(function (output) {
        finishAgent(msg, output, text);
    }).catch(function (err) {
        if (upload && !upload.status) {
            upload.status = 'error';
            upload.sub = (err && err.message) || 'failed';
        }
        failAgent(msg, err);
    }).then(function () {
        updateMsg(msg);
        scrollThread();
    });
}
