'use strict';
// Scripted capture and follow-clip natives, as the audio engine and bridge answer them.
module.exports = function () {
    return {
        capture_start: () => ({ ok: true }),
        capture_stop: () => ({ ok: true }),
        capture_cancel: () => ({ ok: true }),
        ara_follow: () => ({ ok: false, error: 'Follow clip needs ARA 2, which this host doesn\'t support. Use Capture instead.' }),
    };
};
