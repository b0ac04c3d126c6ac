// The agent's texts: tool names, input summaries, plain mentions, the DAW line and saved steps.
var AGENT_TIERS = [
    { id: 'Lite', model: 'flash', desc: 'Fastest, for quick ideas' },
    { id: 'Standard', model: 'standard', desc: 'Balanced' },
    { id: 'Pro', model: 'pro', desc: 'Deepest reasoning, best results' },
];
var HIDDEN_STEP_TOOLS = ['wait_for', 'workflow_', 'studio_say', 'plan_tasks'];
var TITLE_MAX = 34;
var agentTools = []; // the registry rows last read, for tool names

function bareToolName(name) {
    return String(name || '').replace(/^functions\./, '').replace(/:\d+$/, '');
}

function isHiddenTool(name) {
    var n = bareToolName(name).replace(/^v\d+_/, '');
    return HIDDEN_STEP_TOOLS.some(function (p) { return n.indexOf(p) === 0; });
}

function agentTitleWords(s) {
    return String(s).replace(/[_-]/g, ' ').replace(/\s+/g, ' ').trim().replace(/(^|\s)(\S)/g, function (m, sp, ch) { return sp + ch.toUpperCase(); });
}

function toolDisplayName(name) {
    if (!name) return 'Working';
    var n = bareToolName(name);
    var row = agentTools.find(function (r) { return r && (r.model + '_' + r.operation === n || r.operation === n || r.id === n); });
    if (row && row.name) return String(row.name);
    return agentTitleWords(n.replace(/^v\d+_/, ''));
}

function plainMentions(text) {
    return String(text === undefined || text === null ? '' : text)
        .replace(/<@file:[^:>]*:([^>]*)>/g, '$1')
        .replace(/<@file:[^>]*>/g, 'file');
}

var ADDRESS_OR_ID = /^(https?:\/\/\S+|[0-9a-fA-F-]{20,})$/;

function inputSummary(args) {
    if (typeof args === 'string') {
        try {
            args = JSON.parse(args);
        } catch (e) {
            return '';
        }
    }
    if (!isObj(args)) return '';
    var chips = [];
    Object.keys(args).forEach(function (k) {
        var v = args[k];
        if (chips.length >= 8 || k.charAt(0) === '_' || v === null || v === undefined || v === '' || typeof v === 'object') return;
        var s = String(v).trim();
        if (!s || ADDRESS_OR_ID.test(s)) return;
        s = plainMentions(s);
        chips.push(s.length > 60 ? agentTitleWords(k) : agentTitleWords(k) + ': ' + s);
    });
    return chips.join(' · ').slice(0, 160);
}

function cutTitle(text) {
    var t = String(text);
    return t.length > TITLE_MAX ? t.slice(0, 32) + '…' : t;
}

// The first sentence of an answer, else its start.
function answerTitle(answer) {
    var m = /^[\s\S]{0,199}?[.!?](?=\s|$)/.exec(answer);
    return m ? m[0].trim() : answer.slice(0, 120);
}

function agentTempoKnown() {
    return !!state.ctx.hasTempo || state.manualTempo !== null;
}

function agentVideoNoTempo() {
    return !!state.modeVideo && !state.ctx.hasTempo;
}

function dawContextLine() {
    var c = state.ctx;
    var parts = [];
    if (c.host && c.host !== 'Detecting host…') parts.push(c.host);
    if (agentVideoNoTempo()) {
        parts.push('video mode');
        if (c.fps) parts.push(c.fps + ' fps');
        if (typeof c.seconds === 'number') parts.push('playhead ' + fmtDur(c.seconds));
    } else {
        if (agentTempoKnown()) parts.push(fmtTempo(hostTempo()) + ' BPM');
        if (state.key) parts.push(keyLabel(state.key, true) + ' (' + (state.keyState === 'manual' ? 'set' : 'detected') + ')');
        if (Array.isArray(c.sig) && c.sig.length === 2) parts.push(c.sig[0] + '/' + c.sig[1]);
    }
    if (c.sampleRate) parts.push(Number(c.sampleRate) / 1000 + ' kHz');
    if (c.track && c.track.name) parts.push('track “' + c.track.name + '”');
    return '[DAW session: ' + parts.filter(Boolean).join(', ') + '. Put the tempo and key into generation prompts, pass the tempo to tools that take one, and cut loops to whole bars.]';
}

function agentPlanTool(s) {
    return s && (s.tool || s.tool_name || s.name);
}

function agentPlanFrom(steps) {
    return (Array.isArray(steps) ? steps : []).filter(function (s) {
        return isObj(s) && !s.hidden && !isHiddenTool(agentPlanTool(s));
    }).map(function (s) { return String(s.label || toolDisplayName(agentPlanTool(s))); });
}

function stepsFromMeta(meta) {
    meta = isObj(meta) ? meta : {};
    var plan = agentPlanFrom(isObj(meta.plan) ? meta.plan.steps : null);
    var steps = (Array.isArray(meta.steps) ? meta.steps : []).filter(function (s) {
        return isObj(s) && !isHiddenTool(agentPlanTool(s));
    }).map(function (s) {
        var failed = s.status === 'error' || !!s.error;
        return {
            name: toolDisplayName(agentPlanTool(s)), sub: Array.isArray(s.input_chips) ? s.input_chips.map(String).join(' · ') : '',
            ms: Number(s.duration_ms) || 0, status: failed ? 'error' : 'done', detail: s.error ? String(s.error) : '',
            out: typeof s.output_text === 'string' ? s.output_text.slice(0, 1200) : '', refs: Array.isArray(s.asset_refs) ? s.asset_refs : [],
        };
    });
    return { plan: plan, steps: steps };
}

function fmtStepMs(ms) {
    var s = Math.round((Number(ms) || 0) / 1000);
    return s < 60 ? s + 's' : Math.floor(s / 60) + 'm ' + (s % 60) + 's';
}

function agentTimbraLabel(a) {
    var types = typeof TIMBRA_TYPES !== 'undefined' ? TIMBRA_TYPES : null;
    var t = a && a.timbraType;
    if (types && types[t] && types[t].label) return String(types[t].label);
    return t ? agentTitleWords(t) : 'Timbra';
}

// The sentence that tells the agent which Timbra model to use.
function timbraSentence(a) {
    var name = a.name || 'Timbra';
    if (a.timbraType === 'instrument') return 'Play it on the instrument “' + name + '” (' + (a.modelName || name) + ').';
    if (a.timbraType === 'artist') return 'Use the artist Timbra “' + name + '” (timbra_id ' + (a.timbraId || '') + ').';
    return 'Sing with the voice “' + name + '”' + (a.cloneId ? ' (vocal_id ' + a.cloneId + ')' : ' (voice model ' + (a.modelName || name) + ')') + '.';
}
