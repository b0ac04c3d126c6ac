'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const { page } = require('../../test-dom.js');
const { synth, recorder } = require('./fixtures.js');

const F = page().win.ZBFaceplate;
const num = (id, name, extra = {}) => ({ id, name, type: 'float', min: 0, max: 1, default: 0.5, ...extra });

test('displays found from names and units', () => {
    const hz = { unit: 'Hz', min: 20, max: 20000, default: 1000 };
    const db = { unit: 'dB', min: -18, max: 18, default: 0 };
    const cases = [
        ['envelope in its group', [num('amp_attack', 'Attack', { group: 'Amp' }), num('amp_release', 'Release', { group: 'Amp' })],
            [{ type: 'V03', attack: 'amp_attack', release: 'amp_release', group: 'Amp' }]],
        ['release from another group', [num('amp_attack', 'Attack', { group: 'Amp' }), num('rel', 'Release', { group: 'Other' })],
            [{ type: 'V03', attack: 'amp_attack', release: 'rel', group: 'Amp' }]],
        ['envelope with decay and sustain', [num('atk', 'A'), num('dec', 'D'), num('sus', 'S'), num('rel', 'R')],
            [{ type: 'V03', attack: 'atk', release: 'rel', group: '', decay: 'dec', sustain: 'sus' }]],
        ['attack alone', [num('attack', 'Attack')], []],
        ['transfer curve', [num('comp_thr', 'Threshold', { group: 'Comp' }), num('ratio', 'Ratio')],
            [{ type: 'V05', threshold: 'comp_thr', ratio: 'ratio', group: 'Comp' }]],
        ['three-band EQ', [
            num('low_freq', 'Low Freq', hz), num('low_gain', 'Low Gain', db),
            num('mid_freq', 'Mid Freq', hz), num('mid_gain', 'Mid Gain', db), num('mid_q', 'Mid Q', { min: 0.1, max: 10 }),
            num('high_freq', 'High Freq', hz), num('high_gain', 'High Gain', db)],
            [{ type: 'E01', bands: [
                { shape: 'lowshelf', freq: 'low_freq', gain: 'low_gain' },
                { shape: 'bell', freq: 'mid_freq', gain: 'mid_gain', q: 'mid_q' },
                { shape: 'highshelf', freq: 'high_freq', gain: 'high_gain' }] }]],
        ['band shapes from names', [
            num('hp_freq', 'Rumble', hz), num('hp_gain', 'G', db),
            num('lp_freq', 'Top end', hz), num('lp_gain', 'G', db),
            num('bass-f', 'Bass', hz), num('bass-db', 'G', db)],
            [{ type: 'E01', bands: [
                { shape: 'lowcut', freq: 'hp_freq', gain: 'hp_gain' },
                { shape: 'highcut', freq: 'lp_freq', gain: 'lp_gain' },
                { shape: 'lowshelf', freq: 'bass-f', gain: 'bass-db' }] }]],
        ['a single band gives no EQ', [num('low_freq', 'Low Freq', hz), num('low_gain', 'Low Gain', db)], []],
        ['filter with resonance and mode', [
            num('cutoff', 'Cutoff', { ...hz, group: 'F' }), num('res', 'Resonance', { group: 'F' }),
            { id: 'filter_type', name: 'Type', type: 'enum', options: ['LP', 'HP'], group: 'F' }],
            [{ type: 'E01', filter: { freq: 'cutoff', res: 'res', mode: 'filter_type' }, group: 'F' }]],
        ['hidden parameters take no part', [num('amp_attack', 'Attack'), num('amp_release', 'Release', { hidden: true })], []],
        ['enums do not count as numbers', [{ id: 'attack', name: 'Attack', type: 'enum', options: [] }, num('release', 'Release')], []],
    ];
    for (const [name, params, want] of cases) assert.deepEqual(JSON.parse(JSON.stringify(F.autoDisplays(params))), want, name);
});

// y of the curve point at graph x, from the drawn path.
function curveY(box, x) {
    const d = box.querySelector('.crv').getAttribute('d');
    const pts = d.slice(1).split('L').map((p) => p.split(' ').map(Number));
    return pts.find((p) => p[0] === x)[1];
}

function mountDisplay(params, display, values = {}) {
    const t = page();
    const onChange = recorder();
    const plugin = { id: 'zbp_display00001', name: 'D', kind: 'effect', parameters: params };
    const h = t.win.ZBFaceplate.mountFaceplate(t.host, { plugin, values, onChange, layout: { panels: [{ title: 'X', controls: [], display }] } });
    return { t, h, onChange };
}

test('filter curve: a low-pass at full resonance peaks 14.4 dB at the cutoff; mode text picks the shape', () => {
    const cutoff = 20 * Math.sqrt(1000); // graph x = 300
    const params = [num('cutoff', 'Cutoff', { unit: 'Hz', min: 20, max: 20000, scale: 'log' }), num('res', 'Resonance'),
        { id: 'mode', name: 'Mode', type: 'enum', options: ['LP 12', 'HP 12', 'BP', 'Notch'], default: 'LP 12' }];
    const { t, h } = mountDisplay(params, { type: 'e01', filter: { freq: 'cutoff', res: 'res', mode: 'mode' } }, { cutoff, res: 1 });
    const box = t.host.querySelector('.zbfp-eq');
    assert.equal(box.querySelector('.corner').textContent, 'Filter');
    const db = (y) => ((100 - y) * 18) / 86;
    assert.ok(Math.abs(db(curveY(box, 300)) - 14.39) < 0.05, 'peak ' + db(curveY(box, 300)));
    // Far above the cutoff a low-pass falls; a high-pass passes.
    assert.ok(db(curveY(box, 600)) < -17);
    h.setValue('mode', 'HP 12');
    assert.ok(Math.abs(db(curveY(box, 600))) < 0.1);
    assert.ok(db(curveY(box, 0)) < -17);
    h.setValue('res', 0);
    assert.ok(Math.abs(db(curveY(box, 300)) + 3.01) < 0.1);
    assert.equal(box.querySelectorAll('.g.z').length, 0);
});

test('EQ graph: bands, grid and node drags in real units', () => {
    const hz = { unit: 'Hz', min: 20, max: 20000, scale: 'log', default: 1000 };
    const params = [num('mid_freq', 'Mid Freq', hz), num('mid_gain', 'Mid Gain', { unit: 'dB', min: -12, max: 12, default: 0 }), num('mid_q', 'Q', { min: 0.1, max: 10, default: 1 }),
        num('lc_freq', 'Low Cut', { ...hz, default: 20 }), num('lc_q', 'LC Q', { min: 0.1, max: 2, default: 0.7 })];
    const bands = [{ shape: 'bell', freq: 'mid_freq', gain: 'mid_gain', q: 'mid_q' }, { shape: 'lowcut', freq: 'lc_freq', q: 'lc_q' }];
    const { t, onChange } = mountDisplay(params, { type: 'E01', bands }, { mid_freq: 20 * Math.sqrt(1000), mid_gain: 6 });
    const box = t.host.querySelector('.zbfp-eq');
    assert.equal(box.querySelector('.corner').textContent, 'EQ');
    assert.equal(box.querySelectorAll('.g.z').length, 1);
    assert.deepEqual([...box.querySelectorAll('.gt')].map((e) => e.textContent), ['100', '1k', '10k', '+12', '\u221212']);
    const nodes = box.querySelectorAll('.eq-node');
    assert.deepEqual([...nodes].map((n) => n.textContent), ['1', '2']);
    assert.ok(Math.abs(((100 - curveY(box, 300)) * 18) / 86 - 6) < 0.05);
    assert.equal(parseFloat(nodes[0].style.left), 50);
    t.setRect(box, 0, 0, 600, 200);
    t.pointer(nodes[0], 'pointerdown', 300, 50);
    assert.deepEqual(onChange.calls.map((c) => c[0] + ':' + c[2]), ['mid_freq:begin', 'mid_gain:begin']);
    t.pointer(nodes[0], 'pointermove', 600, 0); // the top edge asks for +20.9 dB
    assert.equal(onChange.calls[2][1], 20000);
    assert.equal(onChange.calls[3][1], 12);
    t.pointer(nodes[0], 'pointermove', 600, 0); // sent again even when unchanged
    assert.equal(onChange.calls.filter((c) => c[2] === 'change').length, 4);
    t.pointer(nodes[0], 'pointerup', 600, 0);
    assert.deepEqual(onChange.calls.slice(-2).map((c) => c[0] + ':' + c[2]), ['mid_freq:end', 'mid_gain:end']);
    // A band without gain drags its q; the wheel changes the q as a gesture.
    onChange.clear();
    t.wheel(nodes[1], -1);
    assert.deepEqual(onChange.calls.map((c) => c[2]), ['begin', 'change', 'end']);
    assert.equal(onChange.calls[0][0], 'lc_q');
});

test('filter node: the first move does not make the resonance jump', () => {
    const params = [num('cutoff', 'Cutoff', { unit: 'Hz', min: 20, max: 20000, scale: 'log' }), num('res', 'Resonance')];
    const { t, onChange } = mountDisplay(params, { type: 'E01', filter: { freq: 'cutoff', res: 'res' } }, { cutoff: 1000, res: 0.5 });
    const box = t.host.querySelector('.zbfp-eq');
    t.setRect(box, 0, 0, 600, 200);
    const node = box.querySelector('.eq-node');
    const top = (parseFloat(node.style.top) / 100) * 200;
    const left = (parseFloat(node.style.left) / 100) * 600;
    t.pointer(node, 'pointerdown', left, top);
    t.pointer(node, 'pointermove', left, top);
    const res = onChange.calls.filter((c) => c[0] === 'res' && c[2] === 'change').pop();
    assert.ok(Math.abs(res[1] - 0.5) < 1e-6, 'resonance jumped to ' + res[1]);
    const f = onChange.calls.filter((c) => c[0] === 'cutoff' && c[2] === 'change').pop();
    assert.ok(Math.abs(f[1] - 1000) < 0.5, 'cutoff moved to ' + f[1]);
    t.pointer(node, 'pointerup', left, top);
});

test('envelope handles and curve', () => {
    const params = [num('a', 'Attack'), num('d', 'Decay'), num('s', 'Sustain'), num('r', 'Release')];
    const { t, onChange } = mountDisplay(params, { type: 'V03', attack: 'a', decay: 'd', sustain: 's', release: 'r' }, { a: 0, d: 0, s: 1, r: 0 });
    const box = t.host.querySelector('.zbfp-env');
    assert.equal(box.querySelector('.corner').textContent, 'Envelope');
    const hs = box.querySelectorAll('.adsr-h');
    assert.equal(hs.length, 4);
    // P1 = (18, 16): 3 % of 600 and 11.43 % of 140.
    assert.equal(parseFloat(hs[0].style.left), 3);
    assert.equal(parseFloat(hs[0].style.top), 11.429);
    t.setRect(box, 0, 0, 420, 140);
    t.pointer(hs[0], 'pointerdown', 10, 10);
    t.pointer(hs[0], 'pointermove', 60, 10); // 50 / 420 * 4.2 = 0.5
    t.pointer(hs[0], 'pointerup', 60, 10);
    assert.deepEqual(onChange.calls.map((c) => c[2]), ['begin', 'change', 'end']);
    assert.ok(Math.abs(onChange.calls[1][1] - 0.5) < 1e-9);
    onChange.clear();
    t.pointer(hs[2], 'pointerdown', 0, 0);
    t.pointer(hs[2], 'pointermove', 0, 56); // 56 / 140 * 140 / 112 = 0.5 down
    t.pointer(hs[2], 'pointerup', 0, 56);
    assert.ok(Math.abs(onChange.calls[1][1] - 0.5) < 1e-9);
    assert.equal(onChange.calls[1][0], 's');
});

test('transfer curve and pad', () => {
    const params = [num('thr', 'Threshold', { min: -60, max: 0, default: -20 }), num('ratio', 'Ratio', { min: 1, max: 20, default: 4 }), num('x', 'Tone'), num('y', 'Drive')];
    const { t, onChange } = mountDisplay(params, { type: 'V05', threshold: 'thr', ratio: 'ratio' });
    const d = t.host.querySelector('.zbfp-transfer .crv').getAttribute('d');
    assert.ok(d.endsWith('L160.00 40.00'), d.slice(-20)); // 0 dB in gives -15 dB out
    assert.ok(d.startsWith('M0.00 160.00'));
    const r2 = mountDisplay(params, { type: 'V06', x: 'x', y: 'y' });
    const pad = r2.t.host.querySelector('.zb-xy');
    assert.equal(pad.getAttribute('aria-label'), 'Tone and Drive');
    r2.t.setRect(pad, 0, 0, 180, 180);
    r2.t.pointer(pad, 'pointerdown', 45, 45);
    r2.t.pointer(pad, 'pointermove', 180, 180);
    r2.t.pointer(pad, 'pointerup', 180, 180);
    assert.deepEqual(r2.onChange.calls.map((c) => c.join(':')), [
        'x:0.5:begin', 'y:0.5:begin', 'x:0.25:change', 'y:0.75:change', 'x:1:change', 'y:0:change', 'x:1:end', 'y:0:end']);
    assert.equal(pad.style.getPropertyValue('--x'), '1.0000');
});

test('displays that cannot be drawn leave their panel with its controls', () => {
    for (const display of [{ type: 'Z99', x: 'a', y: 'b' }, { type: 'V06', x: 'a', y: 'hid' }, { type: 'V03' }, 'nonsense']) {
        const t = page();
        const plugin = { id: 'zbp_display00002', name: 'D', parameters: [num('a', 'A'), num('hid', 'H', { hidden: true })] };
        t.win.ZBFaceplate.mountFaceplate(t.host, { plugin, layout: { panels: [{ title: 'P', controls: ['a'], display }] } });
        assert.equal(t.host.querySelectorAll('.zb-screen, .zb-xy').length, 0, JSON.stringify(display));
        assert.equal(t.host.querySelectorAll('.zb-knob').length, 1);
    }
});

test('meter ballistics on a scripted frame clock', () => {
    const t = page();
    let level = 1.0;
    t.win.ZBFaceplate.mountFaceplate(t.host, { plugin: synth(), level: () => level });
    const bar = t.host.querySelector('.zb-meter');
    const led = t.host.querySelector('.zb-clipled');
    const lvl = () => parseFloat(bar.style.getPropertyValue('--lvl'));
    const pk = () => parseFloat(bar.style.getPropertyValue('--pk'));
    t.frame(0);
    // 0 dBFS: target 60/66, the bar rises 60 % of the way, the clip light is on.
    assert.equal(lvl(), +((60 / 66) * 0.6).toFixed(3));
    assert.ok(led.classList.contains('on'));
    level = 0;
    const before = lvl();
    t.frame(16);
    assert.equal(lvl(), +(before * 0.88).toFixed(3));
    assert.equal(pk(), +before.toFixed(3));
    t.frame(600);
    assert.ok(led.classList.contains('on'));
    t.frame(601);
    assert.ok(!led.classList.contains('on'));
    t.frame(720); // more than 700 ms after the peak: the mark falls by 0.008
    assert.equal(pk(), +(before - 0.008).toFixed(3));
    // A level function that throws counts as silence.
    level = undefined;
    const broken = page();
    broken.win.ZBFaceplate.mountFaceplate(broken.host, { plugin: synth(), level: () => { throw new Error('x'); } });
    broken.frame(0);
    assert.equal(broken.host.querySelector('.zb-meter').style.getPropertyValue('--lvl'), '0.000');
    const needle = broken.host.querySelector('.zb-vu .nd');
    assert.equal(needle.getAttribute('transform'), 'rotate(-48.00 80 96)');
});
