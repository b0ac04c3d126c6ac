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
