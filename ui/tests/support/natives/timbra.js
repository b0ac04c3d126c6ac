'use strict';
// Scripted natives of Timbra: the MIDI tone render and the dataset build. Each answers like the
// native side: a missing path is refused with the native's sentence.

const path = require('path');

function baseName(p) {
    return path.win32.basename(String(p)).replace(/\.[^.]+$/, '');
}

module.exports = function () {
    let renders = 0;
    return {
        files_renderMidiTone: (o) => {
            if (!o || !o.path) return { ok: false, error: 'That MIDI file isn\'t available.' };
            renders++;
            const name = baseName(o.path) + ' (tone)' + (renders > 1 ? '(' + renders + ')' : '');
            return { ok: true, item: { id: 'local-tone' + String(renders).padStart(8, '0'), path: 'C:\\sess\\files\\' + name + '.wav', name,
                fileName: name + '.wav', kind: 'audio', mime: 'audio/wav', size: 768000, duration: 8, peaks: [0.2, 0.6, 0.9, 0.4] } };
        },
        files_buildDataset: (o) => {
            const paths = (o && Array.isArray(o.paths) ? o.paths : []).filter(Boolean);
            if (!paths.length) return { ok: false, error: 'Add recordings first.' };
            const clean = String((o && o.modelName) || 'model').replace(/[\\/:*?"<>|]/g, '').replace(/ /g, '_');
            const file = clean + '-dataset.zip';
            return { ok: true, path: 'C:\\sess\\datasets\\' + file, splits: paths.length * 3,
                item: { id: 'local-dataset0001', path: 'C:\\sess\\datasets\\' + file, name: clean + '-dataset', fileName: file, kind: 'file', mime: 'application/zip', size: 4096 } };
        },
    };
};

// Page functions of other views that Timbra calls, for trees where they are not there yet:
// each is defined only when missing, so the real ones run once they exist.
module.exports.pageStandIns = function () {
    // The browser's own reportError is not the page's.
    const def = (name, fn) => {
        if (typeof window[name] !== 'function' || /\[native code\]/.test(Function.prototype.toString.call(window[name]))) window[name] = fn;
    };
    def('secondsForBars', (b) => b * state.ctx.sig[0] * (4 / state.ctx.sig[1]) * 60 / hostTempo());
    def('ctxPrompt', () => [state.ctx.hasTempo ? fmtTempo(hostTempo()) + ' bpm' : '', state.key ? keyLabel(state.key, true) : ''].filter(Boolean).join(', '));
    def('reportError', (e) => (e && e.isAuth ? 'Sign in again to keep working.' : e && e.isFunds ? 'Not enough tokens' : (e && e.message) || 'That didn’t work'));
    def('blockHTML', (b) => '<div class="fx-block"><b>' + esc(b.label) + '</b>' + (b.ids || []).map((id) => '<span>' + esc((getA(id) || {}).name) + '</span>').join('') +
        (b.text ? '<p>' + esc(b.text) + '</p>' : '') + '</div>');
    def('togglePlay', () => {});
    def('ensurePrepared', (a) => (a.path ? Promise.resolve(a.path) : ZBHost.assets.prepare({ assetId: a.id }).then((r) => {
        if (!r || !r.ok) throw new Error((r && r.error) || 'Couldn’t prepare this file');
        return r.path;
    })));
    def('runOp', (target, args, opts) => ZB.tools().then((list) => {
        const rank = (m) => Number((/(?:^|-)v(\d+)$/.exec(String(m || '')) || [])[1] || 0);
        const rows = list.filter((r) => r.operation === target.operation).sort((x, y) => rank(y.model) - rank(x.model));
        const row = rows.find((r) => r.model === target.version) || rows[0];
        if (!row) throw new Error(target.operation + ' isn’t available right now');
        const props = (row.schema && row.schema.properties) || {};
        const payload = {};
        Object.keys(args).forEach((k) => {
            const v = args[k];
            if (v === null || v === undefined || v === '') return;
            const name = k.split('|').find((n) => n in props);
            if (!name) return;
            const p = props[name];
            if (Array.isArray(p.enum)) {
                const hit = p.enum.find((e) => String(e).toLowerCase() === String(v).toLowerCase());
                if (hit !== undefined) payload[name] = hit;
                return;
            }
            let out = v;
            if (p.type === 'integer' || p.type === 'number') {
                out = Number(v);
                if (p.type === 'integer') out = Math.round(out);
                if (p.minimum !== undefined) out = Math.max(p.minimum, out);
                if (p.maximum !== undefined) out = Math.min(p.maximum, out);
            } else if (typeof out === 'string' && p.maxLength) out = out.slice(0, p.maxLength);
            payload[name] = out;
        });
        return ensureProject().then((projectId) => ZB.generate({ toolId: row.id, payload, projectId, onEvent: (f) => {
            if (f && typeof f.progressPct === 'number' && opts && opts.onProgress) opts.onProgress(f.progressPct);
        } }));
    }));
};
