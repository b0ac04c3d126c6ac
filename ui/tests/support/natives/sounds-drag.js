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
