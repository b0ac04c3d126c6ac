'use strict';
// The Plugins tab's native side: packages on this computer (`plugins_local`) and a scripted
// slots folder (`slots_list`, `slots_load`) whose slots answer a load request with "ok", with an
// error sentence, or never. The slot natives only "exist" for a page whose initialisation data
// names them (withSlotNatives), as in the plug-in window.
const crypto = require('crypto');

// Small packages as plugins_local describes them: manifest facts, presets, layout and skin.
function pkg(id, name, kind, version, extra) {
    const params = kind === 'instrument'
        ? [{ id: 'attack', name: 'Attack', type: 'float', min: 1, max: 2000, default: 20, unit: 'ms', group: 'Envelope' },
            { id: 'release', name: 'Release', type: 'float', min: 10, max: 5000, default: 600, unit: 'ms', group: 'Envelope' },
            { id: 'cutoff', name: 'Cutoff', type: 'float', min: 40, max: 16000, default: 3000, unit: 'Hz', scale: 'log', group: 'Filter' }]
        : [{ id: 'drive', name: 'Drive', type: 'float', min: 0, max: 100, default: 35, unit: '%' },
            { id: 'tone', name: 'Tone', type: 'float', min: 200, max: 8000, default: 2400, unit: 'Hz', scale: 'log' },
            { id: 'mix', name: 'Mix', type: 'float', min: 0, max: 100, default: 100, unit: '%', semantics: ['mix'] }];
    return Object.assign({ id, version, name, kind, description: null, parameters: params,
        presets: [{ id: 'init', name: 'Init', values: {} }, { id: 'warm', name: 'Warm', values: {} }] }, extra || {});
}

const PACKAGES = [
    pkg('zbp_warmtape01', 'Warm Tape', 'effect', '1.2.0', { description: 'Tape saturation with a soft top end.' }),
    pkg('zbp_softpad001', 'Soft Pad', 'instrument', '1.0.0', { skin: { json: { base: 'analog', accent: '#ffb066' }, assets: {} } }),
];

// One library item of a plug-in package, as the service lists items tagged "zb_plugin".
function pluginItem(id, created, displayName, zb, extra) {
    return Object.assign({ id, createdAt: created, displayName, mimeType: 'application/zip', tags: ['zb_plugin'],
        metadataJson: { zb_plugin: Object.assign({ kind: 'effect' }, zb) } }, extra || {});
}

// The signed-in account of the tab's tests; its id makes plug-ins by author id 1 its own.
const USER = { id: 1, name: 'Ada', email: 'ada@example.com', initial: 'A' };
const SIGNED_IN = { auth_state: () => ({ state: 'signed-in', configured: true, user: USER }) };

function copy(v) {
    return JSON.parse(JSON.stringify(v));
}

// A slots folder. Slot fields: id, kind ("fx" | "instrument"), track, colour, answer ("ok",
// "never" or an error sentence), pluginId, pluginName, version, gone (not listed).
function slotBus(slots) {
    const bus = { slots: copy(slots || []), loads: [] };
    const record = (s) => ({ id: s.id, kind: s.kind, track: s.track || '', colour: s.colour || '', pluginId: s.pluginId || '', pluginName: s.pluginName || '',
        version: s.version || '', seen: Date.now(), since: 1, req: s.req || '', result: s.result || '' });
    // A slot picks a request up at the first listing after it ("loading") and answers at the next.
    bus.list = () => bus.slots.filter((s) => !s.gone).map((s) => {
        const r = s.incoming;
        if (r && s.answer !== 'never') {
            if (s.req !== r.req) {
                s.req = r.req;
                s.result = 'loading';
            } else {
                s.result = s.answer || 'ok';
                if (s.result === 'ok') Object.assign(s, { pluginId: r.plugin.pluginId, pluginName: r.plugin.name, version: r.plugin.version });
                s.incoming = null;
            }
        }
        return record(s);
    });
    bus.load = (id, plugin) => {
        bus.loads.push({ id, plugin });
        const s = bus.slots.find((x) => x.id === id && !x.gone);
        if (!s || !/^[a-z0-9-]{1,64}$/.test(String(id))) return { ok: false, error: 'That plugin slot is gone' };
        const req = crypto.randomUUID();
        s.incoming = { req, plugin };
        return { ok: true, req };
    };
    bus.slot = (id) => bus.slots.find((x) => x.id === id);
    return bus;
}

const DEFAULT_SLOTS = [
    { id: 'slot-vox', kind: 'fx', track: 'Vox', colour: '#93d3fb', answer: 'ok' },
    { id: 'slot-keys', kind: 'instrument', track: 'Keys', colour: '#a79bf8', answer: 'ok' },
];

// Natives for one page: the packages and the bus it scripts.
function natives(opts = {}) {
    const bus = opts.bus || slotBus(DEFAULT_SLOTS);
    const packages = opts.packages || PACKAGES;
    return {
        plugins_local: () => copy(typeof packages === 'function' ? packages() : packages),
        slots_list: () => bus.list(),
        slots_load: (id, plugin) => bus.load(id, plugin),
    };
}

const SLOT_NATIVE_NAMES = ['slots_list', 'plugins_local', 'slots_load'];

// Registers the slot natives' names in the page's initialisation data, as the plug-in window does.
function withSlotNatives(page) {
    return page.addInitScript((names) => {
        const data = window.__JUCE__ && window.__JUCE__.initialisationData;
        if (data) data.__juce__functions = (data.__juce__functions || []).concat(names);
    }, SLOT_NATIVE_NAMES);
}

module.exports = function () { return natives(); };
module.exports.natives = natives;
module.exports.slotBus = slotBus;
module.exports.withSlotNatives = withSlotNatives;
module.exports.PACKAGES = PACKAGES;
module.exports.pkg = pkg;
module.exports.pluginItem = pluginItem;
module.exports.USER = USER;
module.exports.SIGNED_IN = SIGNED_IN;
