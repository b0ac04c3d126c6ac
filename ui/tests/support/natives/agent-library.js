'use strict';
// Natives the agent chat, the library and the player call.
module.exports = function () {
    return {
        preview_set: () => ({ ok: true }),
        preview_play: () => ({ ok: true }),
    };
};
