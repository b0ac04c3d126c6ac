// The schema-built panel of one card: its inputs, options, run button, price and output.
var MB = 1048576;

function modChips(list) {
    return list.map(function (m) {
        var mod = MOD[m] || { label: m, icon: 'file' };
        return '<span class="chip chip--soft">' + ic(mod.icon) + esc(mod.label) + '</span>';
    }).join('');
}

function toolPanelMarkup(card) {
    return '<div class="tp"><div class="tp-bar"><button type="button" class="text-btn" data-act="tool-back">' + ic('chevron-left') + 'All tools</button>' +
        '<button type="button" class="text-btn" data-act="tool-agent">' + ic('sparkles') + 'Ask Talvenor instead</button></div>' +
        '<div class="tp-head"><span class="tile tile--lg" data-hue="' + esc(card.hue) + '">' + ic(card.icon) + '</span><div><div class="tp-name">' + esc(card.name) +
        (card.isNew ? ' <span class="badge-new">NEW</span>' : '') + '</div><div class="muted">' + esc(card.desc) + '</div><div class="tp-mods">' + modChips(card.in) +
        ic('arrow-right') + modChips(card.out) + '</div></div></div>' +
        '<div class="tool-panel"><div id="tpIn" class="tp-in"></div><div id="tpOut" class="tp-out"></div></div></div>';
}

// Whether an asset can fill an input of this modality (an audio input also takes a video's sound).
function fitsModality(a, mod) {
    if (!a || a.skeleton || a.failed) return false;
    if (mod === 'audio') return a.kind === 'audio' || a.kind === 'stems' || a.kind === 'video';
    return a.kind === mod;
}

function fillFiles(fields, form) {
    var files = fields.filter(function (f) { return f.type === 'file'; });
    var pending = getA(form.pendingInput);
    if (pending) {
        var target = files.find(function (f) { return fitsModality(pending, f.accept); });
        if (target) form.files[target.name] = pending.id;
        form.pendingInput = null;
    }
    files.forEach(function (f) {
        if (getA(form.files[f.name])) return;
        var sel = getA(state.selSession);
        var pick = fitsModality(sel, f.accept) ? sel : state.session.map(getA).find(function (a) { return fitsModality(a, f.accept); });
        if (pick) form.files[f.name] = pick.id;
        else delete form.files[f.name];
    });
}

function optionLabel(v) {
    return String(v).replace(/_/g, ' ').replace(/(^|\s)(\S)/g, function (m, sp, ch) { return sp + ch.toUpperCase(); });
}

function isTakesField(f) {
    return f.type === 'number' && ['versions', 'num_versions', 'takes', 'n'].indexOf(f.name) >= 0;
}

function ctxField(f) {
    return /prompt|description|style/.test(f.name);
}

function limitLine(fileInput) {
    if (!fileInput || !fileInput.max_bytes) return '';
    var text = 'Up to ' + Math.round(fileInput.max_bytes / MB) + ' MB' + (fileInput.max_duration_sec ? ', ' + fmtDur(fileInput.max_duration_sec) : '');
    return '<div class="muted small">' + esc(text) + '</div>';
}

function fileSlotMarkup(card, f, form) {
    var a = getA(form.files[f.name]);
    var modLabel = (MOD[f.accept] || MOD.audio).label;
    var head = '<div class="tp-label">' + esc(f.label) + (f.required ? '' : ' <span class="muted small">Optional</span>') + '</div>';
    if (a) {
        var meta = a.uploadError ? esc(a.uploadError) : a.uploading ? 'Uploading…' : esc(sessionMeta(a));
        return head + '<div class="tp-slot is-filled" data-drop="tool-slot" data-tool="' + esc(card.id) + '" data-mod="' + esc(f.accept) + '" data-field="' + esc(f.name) + '">' +
            '<span class="s-icon">' + ic(sessionIcon(a)) + '</span><span class="s-text"><span class="s-name">' + esc(a.name) + '</span><span class="muted small">' + meta +
            '</span></span><button type="button" class="text-btn" data-act="slot-pick" data-field="' + esc(f.name) + '">Change</button></div>' + limitLine(f.file);
    }
    return head + '<button type="button" class="tp-slot is-empty" data-act="slot-pick" data-field="' + esc(f.name) + '" data-drop="tool-slot" data-tool="' + esc(card.id) +
        '" data-mod="' + esc(f.accept) + '">' + ic('upload') + '<span>' + esc('Drop ' + modLabel.toLowerCase() + ' here') + '</span><span class="muted small">or pick from your session</span></button>' +
        limitLine(f.file);
}

function textareaMarkup(card, f, form) {
    var tag = form.ctx && ctxField(f) && makesAudio(card) ? 'Tempo and key included' : !f.required ? 'Optional' : '';
    var ph = TOOL_HINTS[card.id] || f.description || 'Describe what you want…';
    var v = form.values[f.name] !== undefined ? form.values[f.name] : '';
    return '<div class="tp-label">' + esc(f.label) + (tag ? ' <span class="muted small">' + esc(tag) + '</span>' : '') + '</div>' +
        '<textarea class="tp-text" data-tool-field="' + esc(f.name) + '" rows="4" placeholder="' + esc(ph) + '"' + (f.maxLength ? ' maxlength="' + Number(f.maxLength) + '"' : '') +
        '>' + esc(v) + '</textarea>';
}

function segButtons(act, name, options, current, labels) {
    return '<div class="seg seg--sm">' + options.map(function (o, i) {
        return '<button type="button" class="seg-btn" data-act="' + act + '" data-field="' + esc(name) + '" data-v="' + esc(o) + '" aria-selected="' +
            (String(current) === String(o) ? 'true' : 'false') + '">' + esc(labels ? labels[i] : optionLabel(o)) + '</button>';
    }).join('') + '</div>';
}

function optionRowMarkup(f, form) {
    var v = form.values[f.name];
    var current = v !== undefined ? v : f.default;
    var control;
    if (f.type === 'bool') {
        var on = current === true || current === 'true';
        control = '<button type="button" class="switch" role="switch" data-act="tool-field-bool" data-field="' + esc(f.name) + '" aria-checked="' + (on ? 'true' : 'false') +
            '" aria-label="' + esc(f.label) + '"></button>';
    } else if (isTakesField(f)) {
        var top = Math.min(3, typeof f.max === 'number' ? f.max : 3);
        var takes = [];
        for (var n = 1; n <= top; n++) takes.push(n);
        return '<div class="tp-opt"><span>Takes</span>' + segButtons('tool-field-enum', f.name, takes, current) + '</div>';
    } else if (f.type === 'enum' && f.options.length <= 4) control = segButtons('tool-field-enum', f.name, f.options, current);
    else if (f.type === 'enum') {
        control = '<button type="button" class="chip" data-act="tool-field-menu" data-field="' + esc(f.name) + '">' +
            esc(current !== undefined && current !== null && current !== '' ? optionLabel(current) : 'Choose') + ic('chevron-down') + '</button>';
    } else if (f.type === 'number') {
        control = '<input type="number" class="tp-num" data-tool-field="' + esc(f.name) + '" step="' + (f.integer ? '1' : 'any') + '"' +
            (typeof f.min === 'number' ? ' min="' + f.min + '"' : '') + (typeof f.max === 'number' ? ' max="' + f.max + '"' : '') +
            ' placeholder="' + esc(f.default !== undefined ? f.default : '') + '" value="' + esc(v !== undefined ? v : '') + '">';
    } else if (f.type === 'multi') {
        var chosen = Array.isArray(v) ? v : Array.isArray(f.default) ? f.default : [];
        control = '<div class="tp-chips">' + f.options.map(function (o) {
            return '<button type="button" class="chip' + (chosen.indexOf(o) >= 0 ? ' is-on' : '') + '" data-act="tool-field-multi" data-field="' + esc(f.name) + '" data-v="' +
                esc(o) + '" aria-pressed="' + (chosen.indexOf(o) >= 0 ? 'true' : 'false') + '">' + esc(optionLabel(o)) + '</button>';
        }).join('') + '</div>';
    } else {
        var text = Array.isArray(v) ? v.join(', ') : v !== undefined ? v : '';
        control = '<input type="text" class="tp-str" data-tool-field="' + esc(f.name) + '" placeholder="' + esc(String(f.description || '').slice(0, 60)) + '" value="' +
            esc(text) + '"' + (f.maxLength ? ' maxlength="' + Number(f.maxLength) + '"' : '') + '>';
    }
    return '<div class="tp-opt"><span>' + esc(f.label) + '</span>' + control + '</div>';
}

function runNote(card) {
    var o = card.out;
    if (['audio', 'stems', 'midi', 'video'].some(function (m) { return o.indexOf(m) >= 0; })) return 'Results land on the right. Drag them into your DAW.';
    if (o.indexOf('model') >= 0) return 'Training runs in the cloud. Keep working.';
    return 'Results show on the right.';
}

function toolInMarkup(card) {
    var map = currentRegistry();
    if (!map) {
        if (regError) return '<div class="empty"><p>Couldn’t load tools</p><p class="muted small">' + esc(regError) + '</p></div>';
        registry().then(function () {
            if (state.toolOpen === card.id) renderToolIn();
        }, function (err) {
            regError = reportError(err);
            if (state.toolOpen === card.id) renderToolIn();
        });
        return '<div class="empty muted">Loading the tool…</div>';
    }
    var binding = bindCard(card);
    if (!binding) {
        var slug = WEB_SLUG[card.id] || card.id;
        return '<div class="tp-web"><div class="tp-name">Made on the web</div><p class="muted">This tool has its own editor on the web. Your session items are in your library there.</p>' +
            '<button type="button" class="btn btn--coral" data-act="open-web" data-url="' + esc(API_BASE + '/home?panels=tools&tool=' + encodeURIComponent(slug)) + '">' +
            ic('external-link') + esc('Open ' + card.name) + '</button></div>';
    }
    var form = toolForm(card.id);
    var row = rowFor(binding, form.version);
    var fields = schemaFields(row.schema);
    fillFiles(fields, form);
    var html = '';
    if (binding.rows.length > 1) {
        html += '<div class="tp-opt"><span>Model</span><button type="button" class="chip" data-act="tool-version">' + esc(row.model || row.name || 'Default') + ic('chevron-down') + '</button></div>';
    }
    fields.filter(function (f) { return f.type === 'file'; }).forEach(function (f) { html += fileSlotMarkup(card, f, form); });
    fields.filter(function (f) { return f.type === 'textarea'; }).forEach(function (f) { html += textareaMarkup(card, f, form); });
    var rest = fields.filter(function (f) { return f.type !== 'file' && f.type !== 'textarea'; });
    if (makesAudio(card) || rest.length) {
        html += '<div class="tp-opts">';
        if (makesAudio(card)) {
            html += '<div class="tp-opt"><span>Match my session</span><button type="button" class="switch" role="switch" data-act="tool-ctx" aria-checked="' +
                (form.ctx ? 'true' : 'false') + '" aria-label="Match my session"></button></div><div class="tp-opt muted small"><span>Tempo · key</span><span>' +
                esc((tempoKnown() ? fmtTempo(hostTempo()) + ' BPM' : '—') + ' · ' + keyLabel(state.key)) + '</span></div>';
        }
        rest.forEach(function (f) { html += optionRowMarkup(f, form); });
        html += '</div>';
    }
    var run = state.toolRuns[card.id];
    var busy = run && run.state === 'running';
    html += '<button type="button" class="btn btn--coral btn--block tp-run" data-act="tool-run"' + (busy ? ' disabled>Working…' : '>' + runButtonText(card, form)) +
        '</button><p class="muted small">' + esc(runNote(card)) + '</p>';
    askPrice(card, row, form);
    return html;
}

function runButtonText(card, form) {
    return esc(runVerb(card)) + (form.price ? ' <span class="tp-price">' + ic('zap') + esc(form.price) + '</span>' : '');
}

function askPrice(card, row, form) {
    if (form.priceFor === row.id) return;
    form.priceFor = row.id;
    ZB.get('/api/tools/pricing', { toolId: row.id }).then(function (body) {
        var p = isObj(body) && isObj(body.pricing) ? body.pricing : body || {};
        var base = Number(p.costBase) * (Number(p.costBaseMultiplier) || 1);
        if (form.priceFor !== row.id || !(base > 0) || p.costMode === 'usage') return;
        form.price = Math.round(base) + ' tokens';
        // Only the button changes, so a field being typed in keeps its focus.
        var btn = state.toolOpen === card.id ? $('#tpIn [data-act="tool-run"]') : null;
        if (btn && !btn.disabled) btn.innerHTML = runButtonText(card, form);
    }, function () {});
}

function renderToolIn() {
    var card = TOOL_BY_ID[state.toolOpen];
    var el = $('#tpIn');
    if (!card || !el) return;
    el.innerHTML = toolInMarkup(card);
}

function blockMarkup(b) {
    if (typeof blockHTML === 'function') return blockHTML(b);
    var names = (b.ids || []).map(getA).filter(Boolean).map(function (a) { return '<div class="res-name">' + esc(a.name) + '</div>'; }).join('');
    return '<div class="block"><div class="label">' + esc(b.label) + '</div>' + names + (b.text ? '<pre class="res-text">' + esc(b.text) + '</pre>' : '') + '</div>';
}

function toolOutMarkup(card) {
    var labels = card.out.map(function (m) { return (MOD[m] || { label: m }).label; }).join(' + ');
    var head = '<div class="tp-out-head"><span class="label">Output</span><span class="muted small">' + esc(labels) + '</span></div>';
    var run = state.toolRuns[card.id];
    if (!run) {
        var media = ['audio', 'stems', 'midi', 'video', 'image'].some(function (m) { return card.out.indexOf(m) >= 0; });
        return head + '<div class="empty"><p>Results land here</p><p class="muted small">' +
            (media ? 'Preview them, then drag any of them straight into your DAW.' : 'Copy them, or send them to Talvenor to keep going.') + '</p></div>';
    }
    if (run.state === 'running') {
        return head + '<div class="tp-progress"><div class="tp-step">' + esc(run.step) + '</div><div class="progress" style="--p:' + (run.p / 100).toFixed(3) + '"></div>' +
            '<div class="muted small tnum">' + Math.round(run.p) + '%</div></div>';
    }
    if (run.state === 'error' && run.budget) {
        var rest = String(run.error).replace(/Confirm the cost to go ahead,?\s*/i, '').trim();
        return head + '<div class="empty"><p>' + esc('This one costs ' + run.budget.text + ' tokens') + '</p><p class="muted small">' + esc(rest) + '</p>' +
            '<button type="button" class="btn btn--coral" data-act="tool-run-budget">' + esc('Run for ' + run.budget.text + ' tokens') + '</button></div>';
    }
    if (run.state === 'error') {
        return head + '<div class="empty"><p>Couldn’t finish</p><p class="muted small">' + esc(run.error) + '</p><button type="button" class="btn" data-act="tool-run">Retry</button></div>';
    }
    if (!run.blocks || !run.blocks.length) return head + '<div class="empty"><p>Done</p><p class="muted small">The tool finished without a file to show.</p></div>';
    return head + '<div class="tp-blocks">' + run.blocks.map(blockMarkup).join('') + '</div>';
}

function renderToolOut() {
    var card = TOOL_BY_ID[state.toolOpen];
    var el = $('#tpOut');
    if (!card || !el) return;
    el.innerHTML = toolOutMarkup(card);
}

function openCard() {
    return TOOL_BY_ID[state.toolOpen] || null;
}

function openForm() {
    var card = openCard();
    return card ? toolForm(card.id) : null;
}

function fieldOf(name) {
    var card = openCard();
    var binding = card && bindCard(card);
    var row = rowFor(binding, toolForm(card ? card.id : '').version);
    return row ? schemaFields(row.schema).find(function (f) { return f.name === name; }) : null;
}

ACTIONS['tool-version'] = function (el) {
    var card = openCard();
    var binding = card && bindCard(card);
    if (!binding) return;
    var form = toolForm(card.id);
    var current = rowFor(binding, form.version);
    openMenu(el, [{ header: 'Model' }].concat(binding.rows.map(function (r) {
        return { v: r.model || '', label: r.model || r.name || 'Default', sub: r.name, checked: r === current };
    })), function (v) {
        form.version = v;
        form.price = null;
        form.priceFor = null;
        renderToolIn();
    });
};
ACTIONS['tool-ctx'] = function () {
    var form = openForm();
    if (!form) return;
    form.ctx = !form.ctx;
    renderToolIn();
};
ACTIONS['tool-field-bool'] = function (el) {
    var form = openForm();
    var name = el.getAttribute('data-field');
    var f = fieldOf(name);
    if (!form) return;
    var cur = form.values[name] !== undefined ? form.values[name] : f && f.default;
    form.values[name] = !(cur === true || cur === 'true');
    renderToolIn();
};
function setEnumValue(name, v) {
    var form = openForm();
    if (!form) return;
    form.values[name] = v !== '' && !isNaN(Number(v)) ? Number(v) : v;
    renderToolIn();
}
ACTIONS['tool-field-enum'] = function (el) { setEnumValue(el.getAttribute('data-field'), el.getAttribute('data-v')); };
ACTIONS['tool-field-menu'] = function (el) {
    var name = el.getAttribute('data-field');
    var f = fieldOf(name);
    var form = openForm();
    if (!f || !form) return;
    openMenu(el, f.options.map(function (o) {
        return { v: String(o), label: optionLabel(o), checked: String(form.values[name] !== undefined ? form.values[name] : f.default) === String(o) };
    }), function (v) { setEnumValue(name, v); });
};
ACTIONS['tool-field-multi'] = function (el) {
    var form = openForm();
    var name = el.getAttribute('data-field');
    var f = fieldOf(name);
    if (!form || !f) return;
    var raw = el.getAttribute('data-v');
    var v = f.options.find(function (o) { return String(o) === raw; });
    var list = Array.isArray(form.values[name]) ? form.values[name].slice() : Array.isArray(f.default) ? f.default.slice() : [];
    var at = list.indexOf(v);
    if (at >= 0) list.splice(at, 1);
    else list.push(v);
    form.values[name] = list;
    renderToolIn();
};
ACTIONS['slot-pick'] = function (el) {
    var card = openCard();
    var name = el.getAttribute('data-field');
    var f = fieldOf(name);
    if (!card || !f) return;
    var form = toolForm(card.id);
    pickAsset(el, f.accept, form.files[name], function (picked) {
        var id = Array.isArray(picked) ? picked[0] : picked;
        if (!getA(id)) return;
        form.files[name] = id;
        renderToolIn();
    });
};
ACTIONS['tool-agent'] = function () {
    var card = openCard();
    if (!card) return;
    var binding = bindCard(card);
    var row = rowFor(binding, toolForm(card.id).version);
    var form = toolForm(card.id);
    var first = row ? schemaFields(row.schema).find(function (f) { return f.type === 'file' && getA(form.files[f.name]); }) : null;
    var input = first ? getA(form.files[first.name]) : null;
    if (input && state.attachments.indexOf(input.id) < 0) state.attachments.push(input.id);
    setTab('agent');
    callIf('renderAttachChips');
    var prompt = $('#prompt');
    if (prompt) {
        prompt.value = 'Use ' + card.name + ' on ' + (input ? input.name : 'this') + ' — ';
        prompt.focus();
    }
};

root.addEventListener('input', function (ev) {
    var t = ev.target;
    if (!t || !t.getAttribute || !t.hasAttribute('data-tool-field')) return;
    var form = openForm();
    if (form) form.values[t.getAttribute('data-tool-field')] = t.value;
});
