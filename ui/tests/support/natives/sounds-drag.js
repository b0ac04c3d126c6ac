'use strict';
// Scripted natives of previews, drag-out preparation, drags and file picks. A prepared file
// lands in a drag-out folder under the session's name; "assetReady" follows the answer.
const FORMAT_EXT = { WAV: 'wav', AIFF: 'aif', FLAC: 'flac', MP3: 'mp3' };

module.exports = function () {
    return {
        preview_play: () => ({ ok: true, duration: 8 }),
        preview_set: () => ({ ok: true }),
        assets_prepare: function (req) {
            const ext = req.kind === 'audio' ? FORMAT_EXT[String(req.format).toUpperCase()] || 'wav' : req.sourceExt || 'bin';
            const fileName = (req.name || 'Zembroline') + '.' + ext;
            const answer = { ok: true, assetId: req.assetId, path: '/home/ada/Music/Zembroline/' + (req.sessionName || 'Session') + '/' + fileName, fileName };
            setTimeout(() => this.emit('assetReady', answer).catch(() => {}), 0);
            return answer;
        },
        drag_begin: () => ({ ok: true }),
        files_pick: () => [],
    };
};

// Minimal stand-ins, installed in the page only where the real functions are missing, for the
// tool-registry functions the Sounds runs call (runOp, reportError, ctxPrompt).
module.exports.installPeers = function () {
    if (typeof window.ctxPrompt !== 'function') {
        window.ctxPrompt = function () {
            var parts = [];
            if (state.ctx.hasTempo || state.manualTempo !== null) parts.push(fmtTempo(hostTempo()) + ' bpm');
            if (state.key) parts.push(keyLabel(state.key, true));
            return parts.join(', ');
        };
    }
    // The browser has a reportError of its own that only logs.
    if (/\[native code\]/.test(Function.prototype.toString.call(window.reportError))) {
        window.reportError = function (err) {
            if (err && (err.isAuth || err.status === 401)) return 'Sign in again to keep working.';
            if (err && err.isFunds) return 'Not enough tokens';
            return (err && err.message) || 'That didn’t work';
        };
    }
    if (typeof window.runOp !== 'function') {
        window.runOp = function (target, args, opts) {
            var rank = function (m) { var x = /(?:^|-)v(\d+)$/.exec(String(m || '')); return x ? Number(x[1]) : 0; };
            return ZB.tools().then(function (rows) {
                var list = rows.filter(function (r) {
                    if (r.operation !== target.operation) return false;
                    if (!target.model) return true;
                    return target.model instanceof RegExp ? target.model.test(r.model) : r.model === target.model;
                }).sort(function (a, b) { return rank(b.model) - rank(a.model); });
                var row = (target.version && list.find(function (r) { return r.model === target.version; })) || list[0];
                if (!row) throw new Error(((opts && opts.label) || target.operation) + ' isn’t available right now');
                var props = (row.schema && row.schema.properties) || {};
                var payload = {};
                Object.keys(args || {}).forEach(function (k) {
                    var v = args[k];
                    if (v === null || v === undefined || v === '') return;
                    var name = k.split('|').find(function (n) { return props[n]; });
                    if (!name) return;
                    var p = props[name];
                    if (p.type === 'integer') v = Math.round(Number(v));
                    else if (p.type === 'number') v = Number(v);
                    if (typeof p.maximum === 'number') v = Math.min(v, p.maximum);
                    if (typeof p.minimum === 'number') v = Math.max(v, p.minimum);
                    if (p.enum) {
                        v = p.enum.find(function (e) { return String(e).toLowerCase() === String(v).toLowerCase(); });
                        if (v === undefined) return;
                    }
                    payload[name] = v;
                });
                return ensureProject().then(function (projectId) { return ZB.generate({ toolId: row.id, payload: payload, projectId: projectId }); });
            });
        };
    }
};
