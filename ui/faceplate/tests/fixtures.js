'use strict';
// Small packages shared by the faceplate tests.

function synth(extra = {}) {
    return {
        id: 'zbp_testsynth01',
        name: 'Test Synth',
        kind: 'instrument',
        version: '1.2.0',
        parameters: [
            { id: 'cutoff', name: 'Cutoff', type: 'float', min: 20, max: 20000, scale: 'log', unit: 'Hz', default: 1000, group: 'Filter', description: 'Filter cutoff' },
            { id: 'res', name: 'Resonance', type: 'float', min: 0, max: 1, default: 0.2, group: 'Filter' },
            { id: 'filter_type', name: 'Type', type: 'enum', options: ['LP 12', 'HP 12', 'BP'], default: 'LP 12', group: 'Filter' },
            { id: 'amp_attack', name: 'Attack', type: 'float', min: 0, max: 5, unit: 's', default: 0.01, group: 'Amp' },
            { id: 'amp_decay', name: 'Decay', type: 'float', min: 0, max: 5, unit: 's', default: 0.3, group: 'Amp' },
            { id: 'amp_sustain', name: 'Sustain', type: 'float', min: 0, max: 1, default: 0.7, group: 'Amp' },
            { id: 'amp_release', name: 'Release', type: 'float', min: 0, max: 5, unit: 's', default: 0.4, group: 'Amp' },
            { id: 'gain', name: 'Gain', type: 'float', min: -24, max: 24, unit: 'dB', default: 0, group: 'Master' },
            { id: 'mono', name: 'Mono', type: 'bool', default: false, group: 'Master' },
            { id: 'secret', name: 'Secret', type: 'float', min: 0, max: 1, default: 0.5, hidden: true },
        ],
        presets: [
            { id: 'a', name: 'A' },
            { id: 'b', name: 'B' },
            { id: 'c', name: 'C' },
        ],
        ...extra,
    };
}

// One control of every kind, each in its own panel.
const EVERY = [
    ['k01', 'K01', { type: 'float', min: 0, max: 1, default: 0 }],
    ['k02', 'K02', { type: 'float', min: -12, max: 12, default: 0 }],
    ['k03', 'K03', { type: 'int', min: 0, max: 12, default: 0 }],
    ['k04', 'K04', { type: 'float', min: 0, max: 1, default: 0 }],
    ['k05', 'K05', { type: 'float', min: 0, max: 1, default: 0 }],
    ['k07', 'K07', { type: 'float', min: 0, max: 1, default: 0 }],
    ['l01', 'L01', { type: 'float', min: 0, max: 1, default: 0 }],
    ['l02', 'L02', { type: 'float', min: 0, max: 1, default: 0 }],
    ['l03', 'L03', { type: 'float', min: -1, max: 1, default: 0 }],
    ['l05', 'L05', { type: 'float', min: 0, max: 1, default: 0 }],
    ['l06', 'L06', { type: 'float', min: 0, max: 1, default: 0 }],
    ['n01', 'N01', { type: 'float', min: 0, max: 1, default: 0 }],
];

function everyControl() {
    const parameters = EVERY.map(([id, , p]) => ({ id, name: id.toUpperCase(), ...p }));
    const controls = {};
    for (const [id, code] of EVERY) controls[id] = { element: code };
    return { plugin: { id: 'zbp_everycontrol1', name: 'Every', kind: 'effect', version: '', parameters, presets: [] }, layout: { controls } };
}

function recorder() {
    const calls = [];
    const fn = (id, value, phase) => calls.push([id, value, phase]);
    fn.calls = calls;
    fn.clear = () => calls.splice(0, calls.length);
    return fn;
}

module.exports = { synth, everyControl, EVERY, recorder };
