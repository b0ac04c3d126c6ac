'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const { page } = require('../../test-dom.js');

function mount(options = {}) {
    const t = page({ faceplate: false, keyboard: true });
    const log = [];
    const kb = t.win.ZBKeyboard.mountKeyboard(t.host, {
        onNoteOn: (n, v) => log.push(['on', n, v]),
        onNoteOff: (n) => log.push(['off', n]),
        ...options,
    });
    const $ = (s) => t.host.querySelector(s);
    const $$ = (s) => [...t.host.querySelectorAll(s)];
    const keys = $('.zbkb-keys');
    const bed = $('.zbkb-bed');
    return { t, kb, log, $, $$, keys, bed };
}

const range = (m) => [m.$('.zbkb-range').textContent, m.$('.zbkb-kbd').textContent];
const note = (m, n) => m.$('.zbkb-k[data-note="' + n + '"]');

test('range normalisation and base', () => {
    const cases = [
        [{}, 'C2-C7', 'C4', 36, 25],
        [{ low: 61, high: 66 }, 'C4-D5', 'C4', null, null],
        [{ low: 'x', high: null }, 'C2-C7', 'C4', null, null],
        [{ low: 100, high: 90 }, 'F6-G7', 'C7', null, null],
        [{ low: 0, high: 5 }, 'C-1-C0', 'C-1', null, null],
        [{ low: 125, high: 200 }, 'G8-G9', 'C9', null, null],
    ];
    for (const [opts, text, kbd, whites, blacks] of cases) {
        const m = mount(opts);
        assert.deepEqual(range(m), [text, kbd], JSON.stringify(opts));
        if (whites !== null) {
            assert.equal(m.$$('.zbkb-w').length, whites);
            assert.equal(m.$$('.zbkb-b').length, blacks);
        }
    }
    const m = mount();
    m.kb.setRange(0, 5);
    assert.deepEqual(range(m), ['C-1-C0', 'C-1']);
    assert.equal(m.$$('.zbkb-k').length, 13);
});

test('geometry, labels and the marker', () => {
    const m = mount();
    const whites = m.$$('.zbkb-w');
    assert.equal(whites[0].style.left, '0%');
    assert.ok(Math.abs(parseFloat(whites[1].style.width) - 100 / 36) < 1e-3);
    assert.ok(whites[35].classList.contains('zbkb-last'));
    assert.deepEqual(m.$$('.zbkb-c').map((c) => c.textContent), ['C2', 'C3', 'C4', 'C5', 'C6', 'C7']);
    // C#2 centre: boundary above C2 moved by -0.12 of a white key; width 0.6.
    const w = 1 / 36;
    const cs = note(m, 37);
    assert.ok(Math.abs(parseFloat(cs.style.left) - (w - 0.12 * w - 0.3 * w) * 100) < 1e-3);
    assert.ok(Math.abs(parseFloat(cs.style.width) - 0.6 * w * 100) < 1e-3);
    // Black keys come after the white keys so they lie on top.
    const all = m.$$('.zbkb-k');
    assert.ok(all.slice(0, 36).every((k) => k.classList.contains('zbkb-w')));
    // Marker from C4 to the right edge of C5.
    const qw = m.$('.zbkb-qw');
    assert.equal(qw.hidden, false);
    assert.ok(Math.abs(parseFloat(qw.style.left) - 14 * w * 100) < 1e-3);
    assert.ok(Math.abs(parseFloat(qw.style.width) - 8 * w * 100) < 1e-3);
    const root = m.$('.zbkb');
    assert.equal(root.getAttribute('role'), 'group');
    assert.equal(root.getAttribute('aria-label'), 'Piano keyboard');
    assert.equal(root.tabIndex, 0);
    assert.equal(m.t.doc.querySelectorAll('#zbkb-style-1').length, 1);
    m.t.win.ZBKeyboard.mountKeyboard(m.t.host, {});
    assert.equal(m.t.doc.querySelectorAll('#zbkb-style-1').length, 1);
    // Layout: the keybed is 11 % of the width within 72..90; narrow keys hide the labels.
    m.t.setRect(root, 0, 0, 400, 100);
    m.t.win.dispatchEvent(new m.t.win.Event('resize'));
    assert.equal(m.bed.style.height, '72px');
    assert.ok(root.classList.contains('zbkb-tight'));
    m.t.setRect(root, 0, 0, 700, 100);
    m.t.win.dispatchEvent(new m.t.win.Event('resize'));
    assert.equal(m.bed.style.height, '77px');
    m.t.setRect(root, 0, 0, 1200, 100);
    m.t.win.dispatchEvent(new m.t.win.Event('resize'));
    assert.equal(m.bed.style.height, '90px');
    assert.ok(!root.classList.contains('zbkb-tight'));
});

test('hit test and velocity', () => {
    const m = mount();
    m.t.setRect(m.keys, 0, 0, 360, 100); // white keys 10 px wide
    const cases = [
        // x, y, note, velocity
        [5, 62, 36, 86], // white key just below the black band
        [5, 100, 36, 127],
        [5, 150, 36, 127], // y clamps to the bottom
        [10, 0, 37, 20], // top edge of C#2 (spans 7.8 .. 13.8)
        [10, 31, 37, 74],
        [13.9, 10, 38, 31], // just past C#2: the white key D2
        [359.9, 100, 96, 127],
    ];
    for (const [x, y, n, v] of cases) {
        m.log.length = 0;
        m.t.pointer(m.bed, 'pointerdown', x, y);
        m.t.pointer(m.bed, 'pointerup', x, y);
        assert.deepEqual(m.log, [['on', n, v], ['off', n]], JSON.stringify([x, y]));
    }
    m.log.length = 0;
    for (const [x, y] of [[-1, 50], [360, 50]]) {
        m.t.pointer(m.bed, 'pointerdown', x, y);
        m.t.pointer(m.bed, 'pointerup', x, y);
    }
    m.t.pointer(m.bed, 'pointerdown', 5, 50, { button: 2 });
    assert.deepEqual(m.log, []);
    m.t.setRect(m.keys, 0, 0, 0, 0);
    m.t.pointer(m.bed, 'pointerdown', 5, 50);
    assert.deepEqual(m.log, []);
});

test('dragging across keys; moving without a press plays nothing', () => {
    const m = mount();
    m.t.setRect(m.keys, 0, 0, 360, 100);
    m.t.pointer(m.bed, 'pointermove', 5, 90);
    assert.deepEqual(m.log, []);
    m.t.pointer(m.bed, 'pointerdown', 5, 90);
    m.t.pointer(m.bed, 'pointermove', 6, 90);
    m.t.pointer(m.bed, 'pointermove', 15, 90);
    m.t.pointer(m.bed, 'pointermove', 25, 90);
    m.t.pointer(m.bed, 'pointerup', 25, 90);
    assert.deepEqual(m.log.map((l) => l.slice(0, 2).join(' ')), ['on 36', 'off 36', 'on 38', 'off 38', 'on 40', 'off 40']);
    assert.ok(note(m, 40).classList.contains('on') === false);
    const ev = new m.t.win.MouseEvent('contextmenu', { bubbles: true, cancelable: true });
    m.bed.dispatchEvent(ev);
    assert.ok(ev.defaultPrevented);
});

test('holds across pointer and computer keys', () => {
    const m = mount();
    m.t.setRect(m.keys, 0, 0, 360, 100);
    m.t.pointer(m.bed, 'pointerdown', 145, 90); // C4
    assert.ok(note(m, 60).classList.contains('on'));
    m.t.key(m.t.doc.body, 'keydown', 'a', { code: 'KeyA' });
    m.t.pointer(m.bed, 'pointerup', 145, 90);
    assert.deepEqual(m.log.map((l) => l[0] + l[1]), ['on60']);
    m.t.key(m.t.doc.body, 'keyup', 'a', { code: 'KeyA' });
    assert.deepEqual(m.log.map((l) => l[0] + l[1]), ['on60', 'off60']);
    assert.equal(m.log[0][2], 116);
});

test('computer keys and octaves', () => {
    const m = mount();
    const body = m.t.doc.body;
    const down = (code, extra) => m.t.key(body, 'keydown', '', { code, ...extra });
    const up = (code) => m.t.key(body, 'keyup', '', { code });
    down('KeyA');
    down('KeyA', { repeat: true });
    down('KeyK');
    down('KeyW', { ctrlKey: true });
    assert.deepEqual(m.log, [['on', 60, 100], ['on', 72, 100]]);
    down('KeyX'); // base 72; the held A still ends 60
    assert.deepEqual(range(m), ['C2-C7', 'C5']);
    up('KeyA');
    assert.deepEqual(m.log[2], ['off', 60]);
    up('KeyK');
    m.t.key(body, 'keydown', 'e'); // no code: "Key" + key text
    assert.deepEqual(m.log[4], ['on', 75, 100]);
    m.t.key(body, 'keyup', 'e');
    // X at base 84 with the range 36..96 moves the base to 96 and the range to 48..108.
    down('KeyX');
    assert.deepEqual(range(m), ['C2-C7', 'C6']);
    down('KeyX');
    assert.deepEqual(range(m), ['C3-C8', 'C7']);
    // Z at base 0 and X at base 120 do nothing.
    m.kb.setRange(0, 24);
    assert.deepEqual(range(m), ['C-1-C1', 'C-1']);
    down('KeyZ');
    assert.deepEqual(range(m), ['C-1-C1', 'C-1']);
    m.kb.setRange(96, 127);
    assert.deepEqual(range(m), ['C7-G9', 'C7']);
    down('KeyX');
    down('KeyX');
    assert.deepEqual(range(m), ['C7-G9', 'C9']);
    down('KeyX');
    assert.deepEqual(range(m), ['C7-G9', 'C9']);
    // Octave buttons move the range, the base with it, and disable at the ends.
    const m2 = mount();
    const [minus, plus] = m2.$$('.zbkb-oct button');
    assert.equal(minus.textContent, '\u2212');
    assert.equal(minus.getAttribute('aria-label'), 'Octave down');
    m2.t.click(minus);
    assert.deepEqual(range(m2), ['C1-C6', 'C3']);
    m2.t.click(minus);
    m2.t.click(minus);
    assert.deepEqual(range(m2), ['C-1-C4', 'C1']);
    assert.equal(minus.disabled, true);
    m2.t.click(minus);
    assert.deepEqual(range(m2), ['C-1-C4', 'C1']);
    m2.t.click(plus);
    assert.deepEqual(range(m2), ['C0-C5', 'C2']);
});

test('editable targets never play notes', () => {
    const m = mount();
    const doc = m.t.doc;
    const targets = [
        ['input', { type: 'text' }, true],
        ['input', { type: 'search' }, true],
        ['input', { type: 'checkbox' }, false],
        ['input', { type: 'range' }, false],
        ['textarea', {}, true],
        ['select', {}, true],
        ['div', { contenteditable: 'true' }, true],
        ['button', {}, false],
    ];
    for (const [tag, attrs, editable] of targets) {
        const el = doc.createElement(tag);
        for (const k in attrs) el.setAttribute(k, attrs[k]);
        doc.body.appendChild(el);
        m.log.length = 0;
        m.t.key(el, 'keydown', 'a', { code: 'KeyA' });
        m.t.key(el, 'keyup', 'a', { code: 'KeyA' });
        assert.equal(m.log.length, editable ? 0 : 2, tag + JSON.stringify(attrs));
    }
});

test('outside lights', () => {
    const m = mount();
    m.kb.noteOn(60);
    assert.ok(note(m, 60).classList.contains('ext'));
    assert.equal(note(m, 60).style.getPropertyValue('--xo'), '0.397');
    m.kb.noteOn(60, 0);
    assert.ok(!note(m, 60).classList.contains('ext'));
    m.kb.noteOn(62, 500);
    assert.equal(note(m, 62).style.getPropertyValue('--xo'), '0.450');
    for (const bad of [60.5, '60', -1, 128, NaN]) m.kb.noteOn(bad, 100);
    assert.equal(m.$$('.ext').length, 1);
    m.kb.noteOff(62);
    m.kb.noteOff('x');
    assert.equal(m.$$('.ext').length, 0);
    m.kb.noteOn(64, 90);
    m.kb.setRange(48, 96);
    assert.ok(note(m, 64).classList.contains('ext'), 'lights survive a rebuild');
    assert.deepEqual(m.log, []);
});

test('allOff and focus loss silence without, or with, callbacks', () => {
    const m = mount();
    m.t.setRect(m.keys, 0, 0, 360, 100);
    m.kb.noteOn(70);
    m.t.pointer(m.bed, 'pointerdown', 145, 90);
    m.kb.allOff();
    assert.equal(m.$$('.on, .ext').length, 0);
    m.t.pointer(m.bed, 'pointermove', 155, 90);
    m.t.pointer(m.bed, 'pointerup', 155, 90);
    assert.deepEqual(m.log.map((l) => l[0] + l[1]), ['on60']);

    const m2 = mount();
    m2.t.setRect(m2.keys, 0, 0, 360, 100);
    m2.t.pointer(m2.bed, 'pointerdown', 145, 90);
    m2.t.key(m2.t.doc.body, 'keydown', '', { code: 'KeyD' });
    m2.t.win.dispatchEvent(new m2.t.win.Event('blur'));
    assert.deepEqual(m2.log.map((l) => l[0] + l[1]), ['on60', 'on64', 'off64', 'off60']);
    m2.t.pointer(m2.bed, 'pointermove', 165, 90);
    m2.t.pointer(m2.bed, 'pointerup', 165, 90);
    m2.t.key(m2.t.doc.body, 'keyup', '', { code: 'KeyD' });
    assert.equal(m2.log.length, 4);
});

test('themes', () => {
    const m = mount({ theme: { white: '#eee', radius: '6px', black: 'red;color:blue', labelOn: '#111', accent: '#f00', bogus: 'x' } });
    const root = m.$('.zbkb');
    assert.ok(root.classList.contains('zbkb-th'));
    assert.equal(root.style.getPropertyValue('--kb-white'), '#eee');
    assert.equal(root.style.getPropertyValue('--kb-radius'), '6px');
    assert.equal(root.style.getPropertyValue('--kb-black'), '');
    assert.equal(root.style.getPropertyValue('--kb-label-on'), '#111');
    assert.equal(root.style.getPropertyValue('--accent'), '#f00');
    // Black keys take 0.7 of the radius: 4.2 px for 6 px.
    const css = m.t.doc.getElementById('zbkb-style-1').textContent;
    assert.match(css, /\.zbkb-th \.zbkb-b\{[^}]*calc\(var\(--kb-radius,3px\) \* \.7\)/);
    m.kb.setTheme(null);
    assert.ok(!root.classList.contains('zbkb-th'));
    assert.equal(root.style.getPropertyValue('--kb-white'), '');
    m.kb.setAccent('');
    m.kb.setAccent('#0f0');
    assert.equal(root.style.getPropertyValue('--accent'), '#0f0');
});

test('callback errors are thrown later and leave the keyboard whole; destroy releases notes', async () => {
    const t = page({ faceplate: false, keyboard: true });
    const errors = [];
    const offs = [];
    const realSetTimeout = t.win.setTimeout;
    t.win.setTimeout = (fn) => realSetTimeout(() => {
        try {
            fn();
        } catch (e) {
            errors.push(e.message);
        }
    }, 0);
    const kb = t.win.ZBKeyboard.mountKeyboard(t.host, { onNoteOn: () => { throw new Error('boom'); }, onNoteOff: (n) => offs.push(n) });
    t.key(t.doc.body, 'keydown', '', { code: 'KeyA' });
    t.key(t.doc.body, 'keydown', '', { code: 'KeyS' });
    assert.equal(t.host.querySelectorAll('.zbkb-k.on').length, 2);
    await new Promise((r) => setTimeout(r, 20));
    assert.deepEqual(errors, ['boom', 'boom']);
    kb.destroy();
    assert.deepEqual(offs.sort(), [60, 62]);
    assert.equal(t.host.children.length, 0);
    assert.ok(t.doc.getElementById('zbkb-style-1'));
    t.key(t.doc.body, 'keydown', '', { code: 'KeyD' });
    kb.noteOn(60);
    kb.destroy();
    assert.deepEqual(offs.sort(), [60, 62]);
    assert.throws(() => t.win.ZBKeyboard.mountKeyboard(null), /ZBKeyboard.mountKeyboard: host element required/);
    assert.deepEqual(Object.keys(t.win.ZBKeyboard), ['mountKeyboard']);
});
