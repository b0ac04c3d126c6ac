// Running a card: input checks, the payload from the form, uploads, the run and its result.
var COST_QUOTE = /costs ([\d,]+) tokens/;

function baseNameOf(name) {
    return String(name || '').replace(/ — capture \d+$/, '').replace(/\.[A-Za-z0-9]{1,5}$/, '');
}

function fieldValue(f, form) {
    var v = form.values[f.name];
    return v === undefined ? undefined : v;
}

// A toast text for the first field that stops the run, else ''.
function inputProblem(fields, form) {
    for (var i = 0; i < fields.length; i++) {
        var f = fields[i];
        if (f.type === 'file') {
            var a = getA(form.files[f.name]);
            if (!a) {
                if (f.required) return 'Add ' + f.label.toLowerCase() + ' first — drop it on the slot';
                continue;
            }
            var fileInput = f.file || {};
            if (fileInput.max_bytes && Number(a.size) > fileInput.max_bytes) return a.name + ' is larger than ' + Math.round(fileInput.max_bytes / MB) + ' MB';
            if (fileInput.max_duration_sec && Number(a.dur) > fileInput.max_duration_sec) return a.name + ' is longer than ' + fmtDur(fileInput.max_duration_sec);
            continue;
        }
        var v = fieldValue(f, form);
        var empty = isEmptyValue(typeof v === 'string' ? v.trim() : v);
        if (f.required && empty && f.default === undefined) return 'Fill in ' + f.label.toLowerCase();
    }
    return '';
}

function payloadFromForm(card, row, fields, form) {
    var props = (isObj(row.schema) && isObj(resolveSchema(row.schema, row.schema).properties)) ? resolveSchema(row.schema, row.schema).properties : {};
    var payload = {};
    var ctx = form.ctx && makesAudio(card) ? ctxPrompt() : '';
    fields.forEach(function (f) {
        if (f.type === 'file') return;
        var v = fieldValue(f, form);
        if (typeof v === 'string') v = v.trim();
        if (isEmptyValue(v)) return; // the service applies the default
        if (f.type === 'number') {
            v = Number(v);
            if (!isFinite(v)) return;
        } else if (f.type === 'list' && typeof v === 'string') {
            v = v.split(',').map(function (s) { return s.trim(); }).filter(Boolean);
        } else if (f.type === 'bool') v = v === true || v === 'true';
        if (f.type === 'textarea' && ctx && ctxField(f)) v = v + ', ' + ctx;
        payload[f.name] = v;
    });
    if (form.budget && has(props, 'budget_tokens')) payload.budget_tokens = form.budget.value;
    form.budget = null;
    if (form.ctx && makesAudio(card) && tempoKnown()) {
        ['bpm', 'tempo', 'tempo_bpm'].forEach(function (k) {
            if (has(props, k) && payload[k] === undefined) payload[k] = Math.round(hostTempo());
        });
    }
    var longest = 0;
    fields.forEach(function (f) {
        var a = f.type === 'file' ? getA(form.files[f.name]) : null;
        if (a && Number(a.dur) > longest) longest = Number(a.dur);
    });
    if (longest > 0) {
        Object.keys(props).forEach(function (k) {
            var node = resolveSchema(props[k], row.schema) || {};
            if (!isPricingLength(k, node)) return;
            var v = k === 'audio_minutes' ? Math.ceil(longest / 60 * 100) / 100 : Math.ceil(longest);
            if (typeof node.maximum === 'number') v = Math.min(node.maximum, v);
            payload[k] = v;
        });
    }
    return payload;
}

function has(obj, k) {
    return Object.prototype.hasOwnProperty.call(obj, k);
}

function refreshToolViews(id) {
    if (state.toolOpen !== id || state.tab !== 'tools') return;
    renderToolIn();
    renderToolOut();
}

// The metadata's key, else the text after its last "key ".
function detectedKey(output) {
    var key = parseKey(parseMeta(output && output.metadataJson).key);
    var text = String((output && output.text) || '');
    var at = text.lastIndexOf('key ');
    return key || (at >= 0 ? parseKey(text.slice(at + 4)) : null);
}

function applyDetectedKey(output) {
    var key = detectedKey(output);
    if (!key || state.keyState === 'manual') return;
    state.key = key;
    state.keyState = 'detected';
    onKeyChange();
    saveSession();
    toast('Session key set to ' + esc(keyLabel(key, true)), 'key');
}

function runTool(card) {
    if (typeof card === 'string') card = TOOL_BY_ID[card];
    if (!card) return Promise.resolve();
    if (TIMBRA_ROUTE[card.id]) {
        openTool(card.id);
        return Promise.resolve();
    }
    var binding = bindCard(card);
    if (!binding) return Promise.resolve();
    var current = state.toolRuns[card.id];
    if (current && current.state === 'running') return Promise.resolve();
    var form = toolForm(card.id);
    var row = rowFor(binding, form.version);
    var fields = schemaFields(row.schema);
    fillFiles(fields, form);
    var problem = inputProblem(fields, form);
    if (problem) {
        toast(esc(problem), 'circle-alert');
        return Promise.resolve();
    }
    var payload = payloadFromForm(card, row, fields, form);
    var run = state.toolRuns[card.id] = { state: 'running', p: 2, step: 'Uploading input' };
    refreshToolViews(card.id);
    var fileFields = fields.filter(function (f) { return f.type === 'file' && getA(form.files[f.name]); });
    var inputs = fileFields.map(function (f) { return getA(form.files[f.name]); });
    return Promise.all(fileFields.map(function (f, i) {
        return fileIdOf(inputs[i]).then(function (id) { payload[f.name] = f.multiple ? [id] : id; });
    })).then(function () {
        run.step = 'Starting';
        refreshToolViews(card.id);
        return runOp({ operation: binding.operation, row: row }, payload, {
            raw: true,
            label: card.name,
            onProgress: function (pct, text) {
                if (state.toolRuns[card.id] !== run) return;
                run.p = Math.min(99, Math.max(run.p, Number(pct) || 0));
                run.step = text || 'Working';
                if (state.toolOpen === card.id && state.tab === 'tools') renderToolOut();
            },
        });
    }).then(function (output) {
        var base = baseNameOf(inputs[0] ? inputs[0].name : card.name) || card.name;
        var blocks = blocksFromOutput(output, { base: base, label: card.name });
        state.toolRuns[card.id] = { state: 'done', blocks: blocks };
        blocks.forEach(function (b) {
            (b.ids || []).forEach(function (id) {
                var a = getA(id);
                if (a) Promise.resolve(callIf('ensurePrepared', a)).catch(function () {});
            });
        });
        if (DETECT_CARDS.indexOf(card.id) >= 0) applyDetectedKey(output);
        toast(esc(card.name) + ' finished', 'circle-check');
        loadAccount();
        refreshToolViews(card.id);
    }, function (err) {
        var text = reportError(err);
        var quote = isObj(row.schema) && has((resolveSchema(row.schema, row.schema).properties || {}), 'budget_tokens') ? COST_QUOTE.exec(text) : null;
        state.toolRuns[card.id] = { state: 'error', error: text, budget: quote ? { text: quote[1], value: Number(quote[1].replace(/,/g, '')) } : null };
        refreshToolViews(card.id);
    });
}

ACTIONS['tool-run'] = function () {
    var card = openCard();
    if (card) runTool(card);
};
ACTIONS['tool-run-budget'] = function () {
    var card = openCard();
    var run = card && state.toolRuns[card.id];
    if (!run || !run.budget) return;
    toolForm(card.id).budget = run.budget;
    runTool(card);
};
