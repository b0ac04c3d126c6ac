// One registry operation run with progress, the error texts and the session context for prompts.
function opTitle(operation) {
    return String(operation || '').replace(/_/g, ' ').replace(/\s+/g, ' ').trim().replace(/(^|\s)(\S)/g, function (m, sp, ch) { return sp + ch.toUpperCase(); });
}

function pickRow(map, target) {
    var rows = (map && map.get(target.operation)) || [];
    rows = byRank(rows.filter(function (r) { return modelMatches(target.model, r.model); }));
    if (!rows.length) return null;
    if (target.version) {
        var exact = rows.find(function (r) { return r.model === target.version; });
        if (exact) return exact;
    }
    return rows[0];
}

function runOp(target, args, opts) {
    target = target || {};
    opts = opts || {};
    var rowReady = target.row ? Promise.resolve(target.row) : registry().then(function (map) { return pickRow(map, target); });
    return rowReady.then(function (row) {
        if (!row) throw new Error((opts.label || opTitle(target.operation)) + ' isn’t available right now');
        return ensureProject().then(function (projectId) {
            var payload = opts.raw ? (args || {}) : fitPayload(row.schema, args || {});
            var progress = typeof opts.onProgress === 'function' ? opts.onProgress : function () {};
            return ZB.generate({
                toolId: row.id,
                payload: payload,
                projectId: projectId,
                onEvent: function (ev) {
                    if (!ev) return;
                    if (typeof ev.progressPct === 'number') progress(ev.progressPct, '');
                    var part = ev.partial;
                    if (isObj(part) && part.kind === 'tool_progress') progress(Number(part.progress) || 0, part.message || '');
                    else if (isObj(part) && part.kind === 'status') progress(Number(part.progress) || 0, part.label || '');
                },
            });
        });
    });
}

function reportError(err) {
    if (err && err.isAuth) return 'Sign in again to keep working.';
    if (err && err.isFunds) return 'Not enough tokens';
    return (err && err.message) || 'That didn’t work';
}

function tempoKnown() {
    return !!state.ctx.hasTempo || state.manualTempo !== null;
}

function ctxPrompt() {
    var parts = [];
    if (tempoKnown()) parts.push(fmtTempo(hostTempo()) + ' bpm');
    if (state.key) parts.push(keyLabel(state.key, true));
    return parts.join(', ');
}
