'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const { page } = require('../../test-dom.js');
const { synth, everyControl } = require('./fixtures.js');

function mountStyled(opts = {}, hostCss = '') {
    const t = page();
    if (hostCss) {
        const st = t.doc.createElement('style');
        st.textContent = hostCss;
        t.doc.head.appendChild(st);
    }
    const h = t.win.ZBFaceplate.mountFaceplate(t.host, { plugin: synth(), level: () => 0, onBypass: () => {}, ...opts });
    const cs = (sel) => t.win.getComputedStyle(typeof sel === 'string' ? t.host.querySelector(sel) : sel);
    const token = (name) => t.win.getComputedStyle(h.element).getPropertyValue('--' + name).trim();
    return { t, h, cs, token, root: h.element };
}

// A host page that styles every element kind it can think of, loudly.
const HOSTILE_PAGE = 'button, div, span, section, input { padding: 40px !important; min-height: 0 !important; width: 3px !important; height: 3px !important; display: inline !important; opacity: .1 !important; } .zb-label { display: none !important; }';

test('computed element styles, also under a host page with its own styles', () => {
    for (const hostCss of ['', HOSTILE_PAGE]) {
        const { t, cs } = mountStyled({}, hostCss);
        const every = page();
        const { plugin, layout } = everyControl();
        if (hostCss) {
            const st = every.doc.createElement('style');
            st.textContent = hostCss;
            every.doc.head.appendChild(st);
        }
        every.win.ZBFaceplate.mountFaceplate(every.host, { plugin, layout, level: () => 0 });
        const ecs = (sel) => every.win.getComputedStyle(every.host.querySelector(sel));
        const cases = [
            [cs, '.zb-knob[data-size="m"]', { width: '56px', height: '56px' }],
            [ecs, '.zb-knob[data-size="hero"]', { width: '128px' }],
            [ecs, '.zb-knob[data-size="s"]', { width: '38px' }],
            [ecs, '.zb-fader', { width: '34px', height: '150px' }],
            [ecs, '.zb-slider', { height: '26px', minWidth: '150px' }],
            [ecs, '.zb-vbar', { height: '28px' }],
            [ecs, '.zb-num', { minWidth: '78px' }],
            [cs, '.zb-btn.toggle', { minHeight: '32px', display: 'inline-flex', opacity: '1' }],
            [cs, '.zb-btn.icon', { width: '32px', height: '32px' }],
            [cs, '.zb-led', { width: '8px', height: '8px' }],
            [cs, '.zb-screen', { display: 'block' }],
            [cs, '.zb-meter', { width: '10px' }],
            [cs, '.zb-vu', { width: '180px', height: '112px' }],
            [cs, '.zb-made img', { width: '14px', height: '14px' }],
            [cs, '.zb-label', { display: 'block' }],
            [cs, '.zb-panel', { display: 'flex' }],
            [cs, '.zb-body', { display: 'grid' }],
            [cs, '.zbfp', { display: 'block', overflow: 'hidden' }],
        ];
        for (const [get, sel, want] of cases) {
            const got = get(sel);
            for (const k in want) assert.equal(got[k], want[k], sel + ' ' + k + (hostCss ? ' under a hostile page' : ''));
        }
        // A bare DOM leaves var() in place; browsers resolve it to the fallback.
        assert.match(cs('.zb-screen').height, /112px/);
        assert.equal(t.doc.querySelectorAll('style[data-zb-faceplate]').length, 1);
    }
});

test('bypass greys body and drawer only; the needle replaces the bars', () => {
    const { h, cs, root } = mountStyled({ layout: { advanced: ['gain'] } });
    h.setBypassed(true);
    assert.equal(cs('.zb-body').opacity, '0.55');
    assert.equal(cs('.zb-body').filter, 'grayscale(1)');
    assert.equal(cs('.zb-drawer').opacity, '0.55');
    assert.equal(cs('.zb-header').opacity, '1');
    assert.equal(cs('.zb-vu').display, 'none');
    assert.equal(cs('.zb-meters').display, 'flex');
    for (const attr of ['data-meter', 'data-meter-style']) {
        root.setAttribute(attr, 'needle');
        assert.equal(cs('.zb-vu').display, 'block');
        assert.equal(cs('.zb-meters').display, 'none');
        root.removeAttribute(attr);
    }
    root.setAttribute('data-meter-style', 'led');
    assert.equal(cs('.zb-vu').display, 'none');
    const analog = mountStyled({ skin: { json: { skin: 2, base: 'analog' } } });
    assert.equal(analog.cs('.zb-vu').display, 'block');
});

test('token precedence: built-in, base, choice, skin', () => {
    const plain = mountStyled();
    assert.equal(plain.token('accent'), '#2BE38A');
    assert.equal(plain.token('knob-radius'), '50%');
    const cases = [
        [{ base: 'paper' }, { 'surface-solid': '#fbf8f1', 'knob-shadow': '2px 2px 0 var(--ink)', 'arc-value': '#FFE45C' }],
        [{ base: 'paper', knob: 'disc' }, { 'surface-solid': '#fbf8f1', 'knob-radius': '50%', 'arc-value': 'var(--accent)' }],
        [{ base: 'arcade' }, { accent: '#FFD23F', 'knob-radius': '0', dur: '150ms', 'scan-display': 'block' }],
        [{ base: 'arcade', motion: 'instant', tokens: { dur: '5ms' } }, { dur: '5ms', ease: 'linear' }],
        [{ base: 'stainless', texture: [] }, { 'lightbar-display': 'block' }],
        [{ base: 'neon', texture: [] }, { 'grid-display': 'block' }],
        [{ base: 'analog', texture: [] }, { 'screw-display': 'block' }],
        [{ base: 'zembroline', texture: ['screws', 'scanlines'] }, { 'screw-display': 'block', 'scan-display': 'block' }],
        [{ base: 'zembroline' }, { 'screw-display': 'none', 'scan-display': 'none' }],
        [{ shape: 'pixel' }, { 'border-w': '3px', 'radius-panel': '0' }],
        [{ meter: 'lightbar' }, { 'meter-seg-opacity': '1' }],
        [{ lighting: 'crt' }, { 'scan-display': 'block' }],
    ];
    for (const [json, want] of cases) {
        const m = mountStyled({ skin: { json: { skin: 2, ...json } } });
        for (const k in want) assert.equal(m.token(k), want[k], JSON.stringify(json) + ' ' + k);
    }
    // Empty texture list: the grain, brushed, ruled, wood and bracket layers stay hidden.
    const none = mountStyled({ skin: { json: { skin: 2, base: 'paper', texture: [] } } });
    assert.equal(none.cs('.zbfp-tex.ruled').display, 'none');
    const ruled = mountStyled({ skin: { json: { skin: 2, base: 'paper' } } });
    assert.equal(ruled.cs('.zbfp-tex.ruled').display, 'block');
    const grain = mountStyled({ skin: { json: { skin: 2, texture: ['grain'] } } });
    assert.equal(grain.cs('.zbfp-tex.grain').display, 'block');
    assert.equal(grain.cs('.zbfp-tex.brushed').display, 'none');
});

test('the stylesheet stays in its scope', () => {
    const { t } = mountStyled();
    const css = t.doc.querySelector('style[data-zb-faceplate]').textContent;
    const rules = css.replace(/@font-face\{[^}]*\}/g, '').replace(/@media[^{]*\{/g, '').split('}').map((r) => r.trim()).filter((r) => r.includes('{'));
    for (const rule of rules) {
        const [sel, body] = rule.split('{');
        for (const s of sel.split(/,(?![^(]*\))/)) assert.match(s.trim(), /^\.zbfp/, s);
        if (/^\.zbfp(\[data-[a-z-]+="[a-z]+"\])?$/.test(sel.trim()) && body.trim().startsWith('--')) continue; // token rules
        for (const d of body.split(/;(?![^(]*\))/)) if (d.trim() && !d.trim().startsWith('--')) assert.match(d, /!important$/, sel + ' ' + d);
    }
});
