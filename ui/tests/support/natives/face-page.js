'use strict';
// The slot editor's face natives, scripted. A test steers the answers through the page's
// `face` object (set in openPage's beforeLoad): init, library, audio, load. Natives that the
// editor completes with no value answer null, as the window's bridge delivers it.

const SIGNED_OUT = { state: 'signed-out', code: '', who: '', running: false, line: '', error: false, audioLine: '' };

function emptyInit() {
    return { values: {}, preset: '', bypassed: false, product: 'Zembroline Instrument', instrument: true, account: SIGNED_OUT };
}

module.exports = function () {
    const face = (page) => page.face || {};
    const none = () => null;
    return {
        zbInit() {
            const f = face(this);
            return 'init' in f ? f.init : emptyInit();
        },
        zbLibrary() {
            return 'library' in face(this) ? face(this).library : [];
        },
        zbAudioSearch() {
            return 'audio' in face(this) ? face(this).audio : [];
        },
        zbLoadFile() {
            return 'load' in face(this) ? face(this).load : '';
        },
        zbSet: none,
        zbBypass: none,
        zbPreset: none,
        zbView: none,
        zbPickFile: none,
        zbOpenFolder: none,
        zbAccountAction: none,
        zbAudioClick: none,
        zbAudioStop: none,
        zbAudioDrag: none,
        zbNoteOn: none,
        zbNoteOff: none,
    };
};
module.exports.SIGNED_OUT = SIGNED_OUT;
module.exports.emptyInit = emptyInit;
