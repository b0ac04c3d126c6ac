'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const { page } = require('../../test-dom.js');
const { everyControl, EVERY, recorder } = require('./fixtures.js');

const BASES = ['zembroline', 'arcade', 'stainless', 'analog', 'neon', 'paper'];

function mountEvery(base) {
    const t = page();
    const { plugin, layout } = everyControl();
    const onChange = recorder();
    const skin = base ? { json: { skin: 2, base } } : undefined;
    const h = t.win.ZBFaceplate.mountFaceplate(t.host, { plugin, layout, skin, onChange });
    const ctl = (id) => t.host.querySelector('[aria-label="' + id.toUpperCase() + '"][role="slider"]');
    return { t, h, onChange, ctl };
}

function near(a, b, eps = 1e-6) {
    return Math.abs(a - b) < eps;
}

function last(rec, id) {
    const c = rec.calls.filter((x) => x[0] === id);
    return c[c.length - 1];
}

// The same interactions give the same values and phases in every skin.
for (const base of [null, ...BASES]) {
    test('continuous controls in skin ' + (base || 'built-in'), () => {
        const { t, onChange, ctl } = mountEvery(base);
        for (const [id, code] of EVERY) {
            const el = ctl(id);
            assert.ok(el, id + ' has no operated element');
            const horizontal = ['L02', 'L03', 'L05', 'L06'].includes(code);
            const absolute = ['L01', 'L02', 'L03', 'L06'].includes(code);
            t.setRect(el, 100, 100, horizontal ? 200 : 40, horizontal ? 20 : 150);

            onChange.clear();
            if (absolute) {
                // Absolute use: the value jumps under the pointer.
                const x = horizontal ? 150 : 120, y = horizontal ? 110 : 250 - 0.75 * 150;
                t.pointer(el, 'pointerdown', x, y);
                const want = horizontal ? 0.25 : 0.75;
                const lo = id === 'l03' ? -1 : 0, span = id === 'l03' ? 2 : 1;
                assert.ok(near(last(onChange, id)[1], lo + span * want), id + ' jumped to ' + last(onChange, id)[1]);
                t.pointer(el, 'pointerup', x, y);
            } else {
                // Relative use: 150 px up (200 px right) from the bottom reaches the top.
                const [x1, y1] = horizontal ? [300, 110] : [120, 100];
                t.pointer(el, 'pointerdown', 100, 250);
                assert.ok(el.classList.contains('is-drag'));
                t.pointer(el, 'pointermove', horizontal ? x1 : 100, horizontal ? 250 : y1 - 0);
                t.pointer(el, 'pointerup', 0, 0);
                assert.ok(!el.classList.contains('is-drag'));
                const hi = id === 'k02' ? 12 : id === 'k03' ? 12 : 1;
                assert.equal(last(onChange, id)[1], hi, id + ' did not reach the top');
            }
            assert.equal(onChange.calls[0][2], 'begin', id);
            assert.equal(onChange.calls[onChange.calls.length - 1][2], 'end', id);
            assert.ok(onChange.calls.slice(1, -1).every((c) => c[2] === 'change'), id);

            // Double-click resets to the default as one gesture.
            onChange.clear();
            t.dblclick(el);
            const def = id === 'k02' || id === 'l03' ? 0 : 0;
            assert.deepEqual(onChange.calls.map((c) => c[2]), ['begin', 'change', 'end'], id + ' reset');
            assert.equal(onChange.calls[1][1], def);

            // Keys: End to the top, Home to the bottom, Up one unit.
            onChange.clear();
            t.key(el, 'keydown', 'End');
            assert.equal(onChange.calls[1][1], id === 'k02' || id === 'k03' ? 12 : 1, id + ' End');
            t.key(el, 'keydown', 'Home');
            t.key(el, 'keydown', 'ArrowUp');
            const up = last(onChange, id)[1];
            if (id === 'k03') assert.equal(up, 1);
            else if (id === 'k02') assert.ok(near(up, -12 + 0.24));
            else if (id === 'l03') assert.ok(near(up, -0.98));
            else assert.ok(near(up, 0.01), id + ' up gave ' + up);
        }
    });
}

test('relative drag with Shift moves 15 % of the travel; wheel notches stop at the end', () => {
    const { t, onChange, ctl } = mountEvery(null);
    const k = ctl('k01');
    t.pointer(k, 'pointerdown', 0, 300);
    t.pointer(k, 'pointermove', 0, 150, { shiftKey: true });
    t.pointer(k, 'pointerup', 0, 150);
    assert.ok(near(last(onChange, 'k01')[1], 0.15));

    const h = t.win.ZBFaceplate;
    onChange.clear();
    // At 0.99 a notch up reaches 1; the next one changes nothing but still brackets a gesture.
    t.key(k, 'keydown', 'End');
    t.key(k, 'keydown', 'ArrowDown');
    onChange.clear();
    t.wheel(k, -100);
    assert.deepEqual(onChange.calls.map((c) => c.slice(1)), [[0.99, 'begin'], [1, 'change'], [1, 'end']]);
    onChange.clear();
    t.wheel(k, -100);
    assert.deepEqual(onChange.calls.map((c) => c[2]), ['begin', 'end']);
    t.wheel(k, 100, { shiftKey: true });
    assert.ok(near(last(onChange, 'k01')[1], 0.995));
    const keys = [
        ['PageDown', {}, 0.895],
        ['PageUp', {}, 0.995],
        ['ArrowLeft', { shiftKey: true }, 0.993],
        ['ArrowRight', {}, 1],
        ['Home', {}, 0],
    ];
    for (const [key, mods, want] of keys) {
        t.key(k, 'keydown', key, mods);
        assert.ok(near(last(onChange, 'k01')[1], want), key + ' gave ' + last(onChange, 'k01')[1]);
    }
    assert.equal(t.host.querySelector('.zbfp-status').textContent, 'K01 \u00b7 0');
});

test('log taper and steps', () => {
    const t = page();
    const onChange = recorder();
    const plugin = {
        id: 'zbp_taper000001', name: 'Taper', kind: 'effect',
        parameters: [
            { id: 'f', name: 'Freq', type: 'float', min: 20, max: 20000, scale: 'log', unit: 'Hz', default: 20 },
            { id: 'q', name: 'Quarter', type: 'float', min: 0, max: 1, step: 0.25, default: 0 },
        ],
    };
    t.win.ZBFaceplate.mountFaceplate(t.host, { plugin, onChange, layout: { controls: { f: { element: 'L02' }, q: { element: 'L02' } } } });
    const f = t.host.querySelector('[aria-label="Freq"]');
    const q = t.host.querySelector('[aria-label="Quarter"]');
    t.setRect(f, 0, 0, 200, 20);
    t.setRect(q, 0, 0, 200, 20);
    t.pointer(f, 'pointerdown', 100, 10);
    assert.ok(near(last(onChange, 'f')[1], 632.4555, 1e-3));
    t.pointer(f, 'pointerup', 100, 10);
    t.pointer(q, 'pointerdown', 70, 10); // 0.35 snaps to 0.25
    assert.equal(last(onChange, 'q')[1], 0.25);
    t.pointer(q, 'pointermove', 90, 10); // 0.45 snaps to 0.5
    assert.equal(last(onChange, 'q')[1], 0.5);
    t.pointer(q, 'pointerup', 90, 10);
    // K03 draws one tick per step.
    const ticks = (p) => {
        const tt = page();
        tt.win.ZBFaceplate.mountFaceplate(tt.host, { plugin: { id: 'zbp_ticks0000001', name: 'T', parameters: [p] } });
        return tt.host.querySelectorAll('.zb-knob .tick').length;
    };
    assert.equal(ticks({ id: 'a', name: 'A', type: 'int', min: 0, max: 12, default: 0 }), 13);
    assert.equal(ticks({ id: 'a', name: 'A', type: 'int', min: 0, max: 24, default: 0 }), 11);
    assert.equal(ticks({ id: 'a', name: 'A', type: 'float', min: 0, max: 1, step: 0.25, default: 0 }), 5);
});

test('Ctrl-click and Enter open the type-in field; typed text reads in real units', () => {
    const t = page();
    const onChange = recorder();
    const plugin = { id: 'zbp_typein000001', name: 'T', parameters: [{ id: 'f', name: 'Freq', type: 'float', min: 20, max: 20000, unit: 'Hz', default: 440 }] };
    t.win.ZBFaceplate.mountFaceplate(t.host, { plugin, onChange, layout: { controls: { f: { element: 'L02' } } } });
    const s = t.host.querySelector('[aria-label="Freq"]');
    t.setRect(s, 0, 0, 200, 20);
    t.pointer(s, 'pointerdown', 150, 10, { ctrlKey: true });
    assert.equal(onChange.calls.length, 0);
    let field = t.host.querySelector('input.zbfp-type');
    assert.ok(field);
    assert.equal(field.value, '440 Hz');
    assert.equal(field.getAttribute('aria-label'), 'Freq value');
    field.value = 'nonsense';
    t.key(field, 'keydown', 'Enter');
    assert.equal(t.host.querySelector('input.zbfp-type'), null);
    assert.equal(onChange.calls.length, 0);

    t.key(s, 'keydown', 'Enter');
    field = t.host.querySelector('input.zbfp-type');
    field.value = '2.4k';
    let reached = false;
    t.win.addEventListener('keydown', () => (reached = true));
    t.key(field, 'keydown', 'Enter');
    assert.equal(reached, false, 'a key in the field reached the page');
    assert.deepEqual(onChange.calls, [['f', 440, 'begin'], ['f', 2400, 'change'], ['f', 2400, 'end']]);

    // Escape cancels.
    t.key(s, 'keydown', 'Enter');
    field = t.host.querySelector('input.zbfp-type');
    field.value = '100';
    t.key(field, 'keydown', 'Escape');
    assert.equal(onChange.calls.length, 3);
});

test('discrete controls: toggles, choices, steppers and the rotary selector', () => {
    const t = page();
    const onChange = recorder();
    const opts = ['a', 'b', 'c'];
    const plugin = {
        id: 'zbp_discrete0001', name: 'D', kind: 'effect',
        parameters: [
            { id: 'b2', name: 'B2', type: 'bool', default: false, description: 'tip' },
            { id: 'b3', name: 'B3', type: 'bool', default: false },
            { id: 'b8', name: 'B8', type: 'bool', default: true },
            { id: 'seg', name: 'Seg', type: 'enum', options: opts, default: 'a' },
            { id: 'dd', name: 'Dd', type: 'enum', options: [{ value: 1, label: 'One' }, { value: 2, label: 'Two' }], default: 1 },
            { id: 'st', name: 'St', type: 'enum', options: opts, default: 'a' },
            { id: 'rot', name: 'Rot', type: 'enum', options: opts, default: 'c' },
            { id: 'rad', name: 'Rad', type: 'enum', options: opts, default: 'zz' },
            { id: 'ns', name: 'Ns', type: 'int', min: 0, max: 3, step: 2, default: 2 },
        ],
    };
    const layout = { controls: { b3: { element: 'B03' }, b8: { element: 'B08' }, dd: { element: 'S01' }, st: { element: 'S03' }, rot: { element: 'S05' }, rad: { element: 'B07' }, ns: { element: 'S03' } } };
    t.win.ZBFaceplate.mountFaceplate(t.host, { plugin, layout, onChange });
    const $ = (s) => t.host.querySelector(s);
    const phases = () => onChange.calls.map((c) => c[2]).join(',');

    const b2 = $('.zb-btn.zbfp-toggle');
    t.click(b2);
    assert.ok(b2.classList.contains('is-on') && b2.classList.contains('on'));
    assert.equal(b2.getAttribute('aria-pressed'), 'true');
    assert.equal(phases(), 'begin,change,end');
    const flip = $('.zb-flip');
    t.click(flip);
    assert.equal(flip.getAttribute('aria-checked'), 'true');
    assert.equal(flip.parentNode.querySelector('.zb-value').textContent, 'On');
    const chk = $('.zb-check');
    assert.ok(chk.classList.contains('is-on'));
    assert.equal(chk.querySelector('.zb-led'), null);

    onChange.clear();
    const segs = t.host.querySelectorAll('.zb-seg button');
    t.click(segs[2]);
    assert.deepEqual(onChange.calls[1], ['seg', 'c', 'change']);
    assert.ok(segs[2].classList.contains('is-on'));
    assert.equal(segs[2].getAttribute('aria-checked'), 'true');

    const dd = $('.zb-dd');
    assert.equal(dd.textContent, 'One');
    t.click(dd);
    const items = t.host.querySelectorAll('.zb-menu button');
    assert.deepEqual([...items].map((b) => b.textContent), ['One', 'Two']);
    assert.ok(items[0].classList.contains('is-on'));
    onChange.clear();
    t.click(items[1]);
    assert.equal($('.zb-menu'), null);
    assert.deepEqual(onChange.calls[1], ['dd', 2, 'change']);
    assert.equal(dd.textContent, 'Two');

    // Stepper: stays at the ends for enums; numbers move by step and clamp.
    const [stDown, stUp] = t.host.querySelectorAll('[aria-label="St down"], [aria-label="St up"]');
    onChange.clear();
    t.click(stDown);
    assert.deepEqual(onChange.calls.map((c) => c[2]), ['begin', 'end']);
    t.click(stUp);
    t.click(stUp);
    t.click(stUp);
    assert.equal(last(onChange, 'st')[1], 'c');
    const nsUp = $('[aria-label="Ns up"]');
    t.click(nsUp);
    assert.equal(last(onChange, 'ns')[1], 3);

    // Rotary: click goes on and wraps; keys stop at the ends.
    const rot = $('.zb-knob.rotary');
    assert.equal(rot.querySelectorAll('.tick').length, 3);
    assert.equal(rot.querySelector('.rl.on').textContent, 'c');
    t.click(rot);
    assert.equal(last(onChange, 'rot')[1], 'a');
    t.key(rot, 'keydown', 'ArrowLeft');
    onChange.clear();
    t.key(rot, 'keydown', 'ArrowLeft');
    assert.deepEqual(onChange.calls.map((c) => c[2]), ['begin', 'end']);
    // An unknown value marks no radio.
    assert.equal(t.host.querySelectorAll('.zb-radio .is-on').length, 0);
    assert.equal(t.host.querySelector('.zb-radio').getAttribute('role'), 'radiogroup');
});

test('the control menu resets, types and copies', async () => {
    const t = page();
    const onChange = recorder();
    let copied = null;
    Object.defineProperty(t.win.navigator, 'clipboard', { value: { writeText: (s) => ((copied = s), Promise.resolve()) }, configurable: true });
    const plugin = { id: 'zbp_menu00000001', name: 'M', parameters: [{ id: 'g', name: 'Gain', type: 'float', min: -24, max: 24, unit: 'dB', default: 0 }, { id: 'b', name: 'Bo', type: 'bool', default: false }] };
    t.win.ZBFaceplate.mountFaceplate(t.host, { plugin, onChange, values: { g: -6 } });
    const k = t.host.querySelector('[aria-label="Gain"]');
    k.dispatchEvent(new t.win.MouseEvent('contextmenu', { bubbles: true, cancelable: true }));
    let items = [...t.host.querySelectorAll('.zb-menu [role="menuitem"]')];
    assert.deepEqual(items.map((b) => b.textContent), ['Reset to defaultDouble-click', 'Type a value\u2026Ctrl-click', 'Copy value']);
    assert.equal(t.host.querySelectorAll('.zb-menu .sep').length, 1);
    t.click(items[2]);
    assert.equal(copied, '-6.0 dB');
    k.dispatchEvent(new t.win.MouseEvent('contextmenu', { bubbles: true, cancelable: true }));
    t.click(t.host.querySelector('.zb-menu [role="menuitem"]'));
    assert.deepEqual(onChange.calls, [['g', -6, 'begin'], ['g', 0, 'change'], ['g', 0, 'end']]);
    // Bool menus have no type-in; a press outside closes the menu.
    t.host.querySelector('.zbfp-toggle').dispatchEvent(new t.win.MouseEvent('contextmenu', { bubbles: true, cancelable: true }));
    items = [...t.host.querySelectorAll('.zb-menu [role="menuitem"]')];
    assert.equal(items.length, 2);
    t.pointer(t.doc.body, 'pointerdown', 0, 0);
    assert.equal(t.host.querySelector('.zb-menu'), null);
});

test('knob drawing: dot ring, bipolar arc, hero sizes', () => {
    const t = page();
    const plugin = {
        id: 'zbp_knobdraw0001', name: 'K', kind: 'effect',
        parameters: [
            { id: 'dots', name: 'Dots', type: 'float', min: 0, max: 1, default: 0.5 },
            { id: 'bi', name: 'Bi', type: 'float', min: -12, max: 12, default: 0 },
            { id: 'big', name: 'Big', type: 'float', min: 0, max: 1, default: 0 },
            { id: 'sized', name: 'Sized', type: 'float', min: 0, max: 1, default: 0 },
            { id: 'odd', name: 'Odd', type: 'float', min: 0, max: 1, default: 0 },
        ],
    };
    const layout = { controls: { dots: { element: 'K05' }, big: { size: 'hero' }, sized: { element: 'K07', size: 'XL' }, odd: { size: 'huge' } } };
    const h = t.win.ZBFaceplate.mountFaceplate(t.host, { plugin, layout });
    const knob = (n) => t.host.querySelector('[aria-label="' + n + '"]');
    const dots = knob('Dots').querySelectorAll('.edot');
    assert.equal(dots.length, 24);
    assert.equal(knob('Dots').querySelectorAll('.edot.on').length, 1);
    assert.equal([...dots].indexOf(knob('Dots').querySelector('.edot.on')), 12);
    assert.equal(knob('Dots').style.getPropertyValue('--rot'), '165.00deg');
    // The first dot sits at the top, the last 330 degrees on.
    assert.equal(dots[0].getAttribute('cx'), '50.00');
    assert.equal(dots[0].getAttribute('cy'), '5.00');
    // A centred bipolar knob has an empty arc; moving right grows it from the top.
    assert.match(knob('Bi').querySelector('.val').getAttribute('d'), /^M50.00 6.00$/);
    h.setValue('bi', 12);
    assert.match(knob('Bi').querySelector('.val').getAttribute('d'), /^M50.00 6.00A44 44 0 0 1 81.11 81.11$/);
    assert.equal(knob('Big').getAttribute('data-size'), 'hero');
    assert.ok(knob('Big').parentNode.classList.contains('hero'));
    assert.equal(knob('Sized').getAttribute('data-size'), 'xl');
    assert.equal(knob('Odd').getAttribute('data-size'), 'm');
    assert.equal(knob('Dots').getAttribute('aria-valuetext'), '0.5');
});
