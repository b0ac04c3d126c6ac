'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const { page } = require('../../test-dom.js');
const { synth, recorder } = require('./fixtures.js');

const num = (id, group, extra = {}) => ({ id, name: id.toUpperCase(), type: 'float', min: 0, max: 1, default: 0.5, group, ...extra });

function mount(opts, setup) {
    const t = page();
    if (setup) setup(t);
    const h = t.win.ZBFaceplate.mountFaceplate(t.host, opts);
    const titles = () => [...t.host.querySelectorAll('.zb-panel')].map((p) => {
        const l = p.querySelector(':scope > .zb-section-label');
        return l ? l.textContent : '';
    });
    return { t, h, titles, $: (s) => t.host.querySelector(s), $$: (s) => [...t.host.querySelectorAll(s)] };
}

const plugin = (parameters, extra = {}) => ({ id: 'zbp_layout000001', name: 'L', kind: 'effect', version: '', parameters, presets: [], ...extra });

test('panel planning', () => {
    const cases = [
        ['no groups', [num('a'), num('b')], {}, ['Controls']],
        ['a group and none', [num('a', 'Osc'), num('b'), num('c', 'Osc')], {}, ['Osc', 'Main']],
        ['explicit panels, rest in More, first placement wins', [num('a'), num('b'), num('c'), num('d')],
            { panels: [{ title: 'One', controls: ['a', 'b'] }, 'junk', { title: 7, controls: ['b', 'zz', 'c'] }], advanced: ['d'] }, ['One', '', ]],
        ['title cut at 32', [num('a')], { panels: [{ title: 'x'.repeat(40), controls: ['a'] }] }, ['x'.repeat(32)]],
        ['EQ display gets a wide panel first', [
            num('low_freq', 'Eq', { unit: 'Hz', min: 20, max: 20000 }), num('low_gain', 'Eq', { unit: 'dB', min: -12, max: 12 }),
            num('high_freq', 'Eq', { unit: 'Hz', min: 20, max: 20000 }), num('high_gain', 'Eq', { unit: 'dB', min: -12, max: 12 })], {}, ['EQ', 'Eq']],
        ['displays false', [num('amp_attack', 'Amp'), num('amp_release', 'Amp')], { displays: false }, ['Amp']],
        ['a display for a missing group', [num('a', 'Amp')], { displays: [{ type: 'V06', x: 'a', y: 'a', group: 'Nope' }, { type: 'E01', filter: { freq: 'a' } }] }, ['Filter', '', 'Amp']],
        ['a layout that is not an object', [num('a')], 'nonsense', ['Controls']],
    ];
    for (const [name, params, layout, want] of cases) {
        const { titles } = mount({ plugin: plugin(params), layout });
        assert.deepEqual(titles(), want, name);
    }
    // Without the option the package's own layout counts.
    const own = mount({ plugin: plugin([num('a'), num('b')], { layout: { panels: [{ title: 'Own', controls: ['a', 'b'] }] } }), layout: null });
    assert.deepEqual(own.titles(), ['Own']);
    const { $$ } = mount({ plugin: plugin([num('a'), num('b'), num('c'), num('d')]), layout: { panels: [{ title: 'One', controls: ['a', 'b'] }, { controls: ['b', 'c'] }], advanced: ['d', 'zz'] } });
    assert.equal($$('[aria-label="B"][role="slider"]').length, 1);
    assert.equal($$('.zb-panel').length, 2, 'nothing is left for More');
    assert.equal($$('.zb-drawer [aria-label="D"]').length, 1);
    assert.equal($$('.zb-drawer summary')[0].textContent, 'Advanced');
    assert.equal($$('.zb-drawer')[0].open, false);
});

test('displays join their group panel; the filter display sits in the Filter panel', () => {
    const { $$, titles } = mount({ plugin: synth() });
    assert.deepEqual(titles(), ['Filter', 'Amp', 'Master']);
    const [filter, amp] = $$('.zb-panel');
    assert.ok(filter.querySelector('.zbfp-eq'));
    assert.ok(amp.querySelector('.zbfp-env'));
    // Toggles come first, then the knobs.
    const rows = [...filter.children].map((c) => c.className);
    assert.deepEqual(rows, ['zb-section-label zbfp-lbl', 'zb-screen zbfp-eq', 'zb-row zbfp-toggles', 'zb-row zbfp-knobs']);
    assert.equal($$('[aria-label="Secret"]').length, 0);
});

test('output meter placement', () => {
    const level = () => 0;
    const cases = [
        [{ level, plugin: synth() }, 'Master'],
        [{ level, plugin: plugin([num('a', 'Osc')]) }, 'Output'],
        [{ level, plugin: plugin([num('a', 'Osc'), num('b', 'Mix')]), layout: { panels: [{ title: 'Osc', controls: ['a'] }, { title: 'B', controls: ['b'], meter: true }] } }, 'B'],
        [{ level, plugin: synth(), layout: { meter: 'none' } }, null],
        [{ level, plugin: synth(), layout: { meter: false } }, null],
        [{ plugin: synth() }, null],
    ];
    for (const [opts, want] of cases) {
        const { $$ } = mount(opts);
        const with_ = $$('.zb-panel').filter((p) => p.querySelector('.zbfp-meter'));
        assert.equal(with_.length, want ? 1 : 0);
        if (want) assert.equal(with_[0].querySelector('.zb-section-label').textContent, want);
        if (!want) assert.equal($$('.zb-section-label').filter((l) => l.textContent === 'Output').length, 0);
    }
    const { $ } = mount({ level, plugin: synth() });
    const out = $('.zbfp-out');
    assert.deepEqual([...out.children].map((c) => c.className), ['zbfp-outmain', 'zbfp-meter']);
    assert.deepEqual([...$('.zbfp-meter').querySelectorAll('.zb-mtr .zb-label')].map((l) => l.textContent), ['L', 'R']);
});

test('balanced columns on resize', () => {
    let observed = null;
    const setup = (t) => {
        t.win.ResizeObserver = class {
            constructor(fn) {
                this.fn = fn;
            }
            observe(el) {
                observed = { el, fn: this.fn };
            }
            disconnect() {
                observed = null;
            }
        };
    };
    const cases = [
        [7, 1100, 4],
        [6, 1100, 3],
        [5, 1100, 5],
        [3, 300, 1],
        [4, 450, 2],
    ];
    for (const [n, width, want] of cases) {
        const params = [];
        for (let i = 0; i < n; i++) params.push(num('p' + i, 'G' + i));
        const { h } = mount({ plugin: plugin(params), layout: { displays: false } }, setup);
        Object.defineProperty(observed.el, 'clientWidth', { value: width + 36, configurable: true });
        observed.fn([]);
        assert.equal(observed.el.style.getPropertyValue('grid-template-columns'), 'repeat(' + want + ', minmax(0, 1fr))', n + ' panels in ' + width);
        h.destroy();
        assert.equal(observed, null);
    }
});

test('preset bar', () => {
    const cases = [
        [undefined, 'next', 'a'],
        [undefined, 'prev', 'b'],
        ['c', 'next', 'a'],
        ['a', 'prev', 'c'],
        ['zz', 'next', 'a'],
    ];
    for (const [start, dir, want] of cases) {
        const picked = [];
        const { $ } = mount({ plugin: synth(), preset: start, onPreset: (id) => picked.push(id) });
        const name = $('.zbfp-pn');
        if (start === undefined || start === 'zz') {
            assert.equal(name.textContent, 'Custom');
            assert.equal($('.zbfp-pname').getAttribute('data-tip'), 'Edited');
        }
        $(dir === 'next' ? '.zbfp-next' : '.zbfp-prev').dispatchEvent(new (name.ownerDocument.defaultView.MouseEvent)('click', { bubbles: true }));
        assert.deepEqual(picked, [want], JSON.stringify([start, dir]));
        assert.equal(name.textContent, want.toUpperCase());
    }
    const picked = [];
    const onChange = recorder();
    const { t, h, $, $$ } = mount({ plugin: synth(), preset: 'b', onPreset: (id) => picked.push(id), onChange });
    t.click($('.zbfp-pname'));
    const items = $$('.zb-menu [role="menuitem"]');
    assert.deepEqual(items.map((i) => i.textContent), ['A', 'B', 'C']);
    assert.ok(items[1].classList.contains('is-on'));
    t.click(items[2]);
    assert.deepEqual(picked, ['c']);
    // A user change shows Custom; setPreset never calls back.
    t.key($('[aria-label="Gain"]'), 'keydown', 'ArrowUp');
    assert.equal($('.zbfp-pn').textContent, 'Custom');
    h.setPreset('a');
    assert.equal($('.zbfp-pn').textContent, 'A');
    h.setPreset('nope');
    assert.equal($('.zbfp-pn').textContent, 'Custom');
    assert.deepEqual(picked, ['c']);
    assert.equal(mount({ plugin: plugin([num('a')]) }).$('.zb-preset'), null);
});

test('power, bypass look, status line and chrome', () => {
    const flips = [];
    const { t, h, $ } = mount({ plugin: synth(), onBypass: (b) => flips.push(b), chrome: false });
    const root = h.element;
    assert.ok(root.classList.contains('bare'));
    assert.equal(root.getAttribute('role'), 'group');
    assert.equal(root.getAttribute('aria-label'), 'Test Synth controls');
    assert.equal(root.getAttribute('data-base'), 'zembroline');
    const power = $('.zb-header .zb-btn.icon.round');
    assert.equal(power, $('.zb-header').lastElementChild);
    assert.ok(power.classList.contains('is-on'));
    t.click(power);
    assert.deepEqual(flips, [true]);
    assert.ok(root.classList.contains('is-bypassed'));
    assert.ok(!power.classList.contains('is-on'));
    h.setBypassed(false);
    assert.deepEqual(flips, [true]);
    assert.ok(!root.classList.contains('is-bypassed'));
    assert.equal($('.zb-badge').textContent, 'Instrument');

    const status = $('.zbfp-status');
    assert.equal(status.textContent, 'Instrument \u00b7 v1.2.0');
    const knob = $('[aria-label="Cutoff"]');
    t.pointer(knob, 'pointerenter', 0, 0);
    assert.equal(status.textContent, 'Cutoff \u00b7 1 kHz');
    t.pointer(knob, 'pointerdown', 0, 100);
    t.pointer(knob, 'pointerleave', 0, 0);
    assert.equal(status.textContent, 'Cutoff \u00b7 1 kHz', 'left while dragging');
    t.pointer(knob, 'pointerup', 0, 100);
    t.pointer(knob, 'pointerleave', 0, 0);
    assert.equal(status.textContent, 'Instrument \u00b7 v1.2.0');
    assert.equal(mount({ plugin: plugin([num('a')]) }).$('.zbfp-status').textContent, 'Effect');
    assert.equal(mount({ plugin: synth() }).$('.zbfp-power'), null);
    assert.equal($('.zb-made img').getAttribute('width'), '14');
});

test('setValue, setValues and non-finite values', () => {
    const onChange = recorder();
    const { h, $ } = mount({ plugin: synth(), values: { cutoff: NaN, gain: 'loud', res: 0.9, mono: true }, onChange });
    const text = (id) => $('[aria-label="' + id + '"]').parentNode.querySelector('.zb-value').textContent;
    assert.equal(text('Cutoff'), '1 kHz');
    assert.equal(text('Gain'), '0.0 dB');
    assert.equal($('[aria-label="Resonance"]').getAttribute('aria-valuenow'), '0.9');
    h.setValue('cutoff', Infinity);
    h.setValue('cutoff', '500');
    assert.equal(text('Cutoff'), '1 kHz');
    h.setValues({ cutoff: 440, secret: 0.1, nope: 3 });
    assert.equal(text('Cutoff'), '440 Hz');
    // The filter display listens too.
    const before = $('.zbfp-eq .crv').getAttribute('d');
    h.setValue('cutoff', 8000);
    assert.notEqual($('.zbfp-eq .crv').getAttribute('d'), before);
    h.setValues('nonsense');
    assert.equal(onChange.calls.length, 0);
});

test('menu and type-in placement', () => {
    const { t, $ } = mount({ plugin: plugin([{ id: 'g', name: 'G', type: 'float', min: 0, max: 1, default: 0 }]) });
    const chassis = $('.zb-chassis');
    const knob = $('[aria-label="G"]');
    t.setRect(chassis, 100, 100, 400, 300);
    t.setRect(knob, 480, 150, 56, 56);
    knob.dispatchEvent(new t.win.MouseEvent('contextmenu', { bubbles: true, cancelable: true }));
    const menu = $('.zb-menu');
    assert.equal(menu.getAttribute('role'), 'menu');
    // jsdom has no layout: the menu counts as 190 wide and 0 high.
    assert.equal(menu.style.left, 400 - 190 - 4 + 'px');
    assert.equal(menu.style.top, 50 + 56 + 4 + 'px');
    t.setRect(knob, 200, 380, 56, 56);
    knob.dispatchEvent(new t.win.MouseEvent('contextmenu', { bubbles: true, cancelable: true }));
    assert.equal(t.host.querySelectorAll('.zb-menu').length, 1, 'opening one closes the other');
    assert.equal($('.zb-menu').style.top, 280 - 0 - 4 + 'px');
    t.key(knob, 'keydown', 'Enter');
    assert.equal($('.zb-menu'), null);
    const field = $('.zbfp-type');
    assert.equal(field.style.left, 100 + 28 - 48 + 'px');
    assert.equal(field.style.top, 280 + 28 - 14 + 'px');
});

test('destroy ends open gestures and removes everything', () => {
    const onChange = recorder();
    const levels = [];
    const { t, h, $ } = mount({ plugin: synth(), onChange, level: () => (levels.push(1), 0.5), skin: { json: { skin: 2, tokens: { accent: '#f0f' } } } });
    t.frame(0);
    const knob = $('[aria-label="Cutoff"]');
    t.pointer(knob, 'pointerdown', 0, 100);
    t.pointer(knob, 'pointermove', 0, 50);
    t.click($('.zbfp-pname'));
    h.destroy();
    assert.deepEqual(onChange.calls.map((c) => c[2]), ['begin', 'change', 'end']);
    assert.equal(t.host.children.length, 0);
    assert.equal(t.doc.head.querySelectorAll('style[data-zb-skin]').length, 0);
    assert.equal(t.doc.head.querySelectorAll('style[data-zb-faceplate]').length, 1);
    const n = levels.length;
    t.frame(16);
    assert.equal(levels.length, n, 'the meter still runs');
    // After destroy the handle does nothing.
    h.setValue('cutoff', 200);
    h.destroy();
    t.pointer(t.doc.body, 'pointerdown', 0, 0);
    assert.equal(onChange.calls.length, 3);
});

test('mount needs a plugin; accent and tints', () => {
    const t = page();
    assert.throws(() => t.win.ZBFaceplate.mountFaceplate(t.host, {}), /plugin/);
    assert.equal(t.host.children.length, 0);
    const h = t.win.ZBFaceplate.mountFaceplate(t.host, { plugin: synth() });
    assert.equal(h.accent, '#2BE38A');
    assert.equal(h.skinned, false);
    assert.equal(h.skinName, '');
    const h2 = t.win.ZBFaceplate.mountFaceplate(t.host, { plugin: synth(), accent: '#123456' });
    assert.equal(h2.accent, '#123456');
    t.win.ZBFaceplate.injectStyles(t.doc);
    assert.equal(t.doc.head.querySelectorAll('style[data-zb-faceplate]').length, 1);
});
