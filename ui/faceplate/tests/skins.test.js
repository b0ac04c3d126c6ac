'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const { page } = require('../../test-dom.js');
const { synth } = require('./fixtures.js');

const PNG = 'data:image/png;base64,iVBORw0KGgo=';
const WOFF = 'data:font/woff2;base64,d09GMgABAAAA';

function mount(skin, extra = {}) {
    const t = page();
    const h = t.win.ZBFaceplate.mountFaceplate(t.host, { plugin: synth(), skin, ...extra });
    const styles = [...t.doc.head.querySelectorAll('style[data-zb-skin]')];
    return { t, h, root: h.element, css: styles.map((s) => s.textContent).join('\n'), styles };
}

test('version reading, base, dimensions and textures', () => {
    const cases = [
        [{ skin: 2, base: 'ARCADE' }, { base: 'arcade', tex: 'scanlines', knob: null, meterStyle: 'pixel' }],
        [{ skin: 2, base: 'arcade', knob: 'DISC' }, { base: 'arcade', tex: 'scanlines', knob: 'disc' }],
        [{ skin: 2, base: 'nope', knob: 'blob' }, { base: 'zembroline', tex: '', knob: null, meterStyle: 'bar' }],
        [{ skin: 2, base: 'analog' }, { base: 'analog', meter: 'needle', meterStyle: 'needle', tex: 'screws wood' }],
        [{ skin: 2, base: 'analog', meter: 'led' }, { base: 'analog', meter: 'led', meterStyle: 'led' }],
        [{ skin: 2, base: 'stainless', texture: [] }, { tex: '' }],
        [{ skin: 2, texture: ['Grain', 'bogus', 'screws'] }, { tex: 'grain screws' }],
        // No version but a knob record: version 1, whose base is always the built-in one.
        [{ base: 'neon', knob: { style: 'pixel' } }, { base: 'zembroline', tex: '' }],
        [{ skin: 1, overlay: 'grid' }, { tex: 'brackets' }],
        [{ skin: 2, motion: 'Instant', lighting: 'crt', shape: 'pill' }, { motion: 'instant', lighting: 'crt', shape: 'pill' }],
    ];
    for (const [json, want] of cases) {
        const { root } = mount({ json });
        const a = (n) => root.getAttribute('data-' + n);
        if ('base' in want) assert.equal(a('base'), want.base, JSON.stringify(json));
        if ('tex' in want) assert.equal(a('tex'), want.tex, JSON.stringify(json));
        if ('knob' in want) assert.equal(a('knob'), want.knob, JSON.stringify(json));
        if ('meter' in want) assert.equal(a('meter'), want.meter, JSON.stringify(json));
        if ('meterStyle' in want) assert.equal(a('meter-style'), want.meterStyle, JSON.stringify(json));
        for (const d of ['motion', 'lighting', 'shape']) if (d in want) assert.equal(a(d), want[d]);
        assert.match(a('skin'), /^s\d+$/);
    }
});

test('token filter', () => {
    const cases = [
        ['#ff00aa', true],
        [12, true],
        ['calc(12px * 1.2)', true],
        ['"Press Start 2P", monospace', true],
        ['url(x.png)', false],
        ['URL (x.png)', false],
        ['red; background: blue', false],
        ['a@b', false],
        ['\\75rl(x)', false],
        ['rgba(0,0,0,.5', false],
        ['rgba(0,0,0,.5))', false],
        ['"Inter, sans-serif', false],
        ["'a' 'b", false],
        ['1px /* open', false],
        ['calc(2px*/3)', false],
        ['image-set("x" 1x)', false],
        ['expression(alert(1))', false],
        ['', false],
        ['x'.repeat(601), false],
        [{}, false],
        [Infinity, false],
    ];
    for (const [v, ok] of cases) {
        const { css } = mount({ json: { skin: 2, tokens: { '--accent': v } } });
        const has = /--accent:/.test(css.split('@layer')[0]);
        assert.equal(has, ok, JSON.stringify(v));
    }
    const { css } = mount({ json: { skin: 2, tokens: { accent: '#123456', '--ink': '#fff', notAToken: '#000' } } });
    assert.match(css, /--accent:#123456/);
    assert.match(css, /--ink:#fff/);
    assert.doesNotMatch(css, /notAToken/);
});

test('skin stylesheet filter and scoping', () => {
    const { t } = mount({ json: { skin: 2 } });
    const F = t.win.ZBFaceplate;
    const S = '.zbfp[data-skin="s9"]';
    const assets = { 'assets/bg.png': PNG };
    const cases = [
        ['body { color: red }', S + ' { color: red !important; }'],
        [':root, html .x { color: red }', S + ', ' + S + ' { color: red !important; }'],
        ['.zbfp .zb-knob { opacity: .5 }', S + ' .zb-knob { opacity: .5 !important; }'],
        ['.zbfp-x { top: 0 }', S + ' .zbfp-x { top: 0 !important; }'],
        ['.zb-btn { color: red; --x: 1; border: 0 !important }', S + ' .zb-btn { color: red !important; --x: 1; border: 0 !important; }'],
        ['@import "http://x/y.css"; .a { color: red }', S + ' .a { color: red !important; }'],
        ['@font-face { font-family: x; src: url(http://x) } .a { b: c }', S + ' .a { b: c !important; }'],
        ['.a { position : fixed }', S + ' .a { position: absolute !important; }'],
        ['.a { background: url("./assets/bg.png") }', S + ' .a { background: url("' + PNG + '") !important; }'],
        ['.a { background: url(http://evil/x.png) }', S + ' .a { background: none !important; }'],
        ['.a { background: u\\72l(http://evil/x.png) }', S + ' .a { background: u72l(http://evil/x.png) !important; }'],
        ['.a { background: image-set("http://evil/x.png" 1x) }', S + ' .a { background: none !important; }'],
        ['.a { background: -webkit-image-set("http://evil/x.png" 1x), red }', S + ' .a { background: none, red !important; }'],
        ['.a { width: expression(alert(1)) }', S + ' .a { width: (alert(1)) !important; }'],
        ['.a { behavior: url(x.htc); -moz-binding: url(x) }', S + ' .a { : none !important; }'],
        ['@media (max-width: 400px) { body { x: y } @import "z"; }', '@media (max-width: 400px){' + S + ' { x: y !important; }}'],
        ['@keyframes k { from { opacity: 0 } }', '@keyframes k{ from { opacity: 0 } }'],
        ['@page { margin: 0 } @layer a { .b { c: d } }', ''],
        ['/* c */ </style><script>x</script> .a { b: c }', '><script>x</script> .a { b: c !important; }'.replace(/^.*/, S + ' ><script>x</script> .a { b: c !important; }')],
        ['.a { b }', ''],
    ];
    for (const [css, want] of cases) assert.equal(F.scopeSkinCss(css, S, assets), want, css);
});

test('tokens, fonts, scale, element families and art', () => {
    const json = {
        skin: 2,
        name: 'Mine',
        base: 'paper',
        tokens: { accent: '#ff0000' },
        fonts: { families: { Hand: 'fonts/hand.woff2', 'Bad;name': 'fonts/hand.woff2', Missing: 'fonts/none.woff2' }, display: 'Hand', label: 'Missing', value: 'Bad;name', scale: 2 },
        elements: { knobs: { knob: 'pixel', 'pointer-color': '#00ff00' }, panels: { tokens: { surface: '#111' } }, bogus: { ink: '#fff' } },
        background: { image: 'assets/bg.png', fit: 'tile', tile: 4, position: 'top', opacity: 3 },
        pixelated: true,
    };
    const { css, h, root } = mount({ json, assets: { 'assets/bg.png': PNG, 'fonts/hand.woff2': WOFF } });
    assert.equal(h.skinName, 'Mine');
    assert.equal(h.skinned, true);
    const id = root.getAttribute('data-skin');
    assert.match(css, new RegExp('font-family: "Hand-' + id + '"'));
    assert.match(css, /font-family: "Hand"; src/);
    assert.doesNotMatch(css, /Bad;name|Missing/);
    assert.match(css, new RegExp('--font-display:"Hand-' + id + '","ZB Manrope",sans-serif'));
    assert.doesNotMatch(css, /--font-label|--font-value/);
    // Scale 2 counts as 1.4 and uses the base's own sizes.
    assert.match(css, /--label-size:calc\(14px \* 1.4\)/);
    assert.match(css, /--tip-size:calc\(12px \* 1.4\)/);
    assert.match(css, /\.zb-knob \{ --knob-body:var\(--surface-2\);.*--pointer-color:#00ff00; \}/);
    assert.match(css, /\.zb-panel \{ --surface:#111; \}/);
    assert.match(css, /\.zbfp-art \{ background-image: url\("data:image\/png;base64,iVBORw0KGgo="\) !important; background-size: 8px 8px !important; background-repeat: repeat !important; background-position: top !important; opacity: 1 !important; image-rendering: pixelated !important; \}/);
    assert.ok(root.querySelector('.zb-chassis > .zbfp-art'));
    const scale = (s) => mount({ json: { skin: 2, fonts: { scale: s } } }).css;
    assert.match(scale(0.5), /--label-size:calc\(11.5px \* 0.7\)/);
    assert.doesNotMatch(scale(1), /calc/);
});

test('version 1 to version 2', () => {
    const json = {
        skin: 1,
        name: 'Old',
        palette: { bg: '#f0f0f0', panel: '#202020', text: '#333333', dim: '#777', accent: '#ff8800', on: 'rgb(1, 2, 3)', onText: 'javascript:x', line: 'hsl(10deg, 20%, 30%)', onLine: '#abc' },
        shape: { radius: 50, controlRadius: 18, corner: 'square' },
        knob: { track: '#111', pointer: '#222', cap: 'transparent', style: 'facet' },
        overlay: 'scanlines',
        title: { case: 'none', glow: true },
        fonts: { display: 'fonts/d.woff2', body: 'fonts/b.woff2', labels: false },
        layout: { hero: ['a', 'b', 'c', 'd', 'e'], order: ['Master', 'Amp'] },
        css: '.zb-knob { display: none }',
    };
    const { css, root, t } = mount({ json, css: '.zb-knob { display: none }', assets: { 'fonts/d.woff2': WOFF, 'fonts/b.woff2': WOFF } });
    const want = [
        '--chassis-bg:#f0f0f0', '--surface-solid:#f0f0f0', '--bg:#f0f0f0', '--screen:#202020', '--surface-2:#202020',
        '--surface:rgba(0,0,0,.05)', '--screen-ink:#ff8800', '--line:hsl(10deg, 20%, 30%)', '--ink:#333333', '--header-ink:#333333',
        '--ink-2:#777', '--accent:#ff8800', '--btn-on-bg:rgb(1, 2, 3)', '--btn-on-border:1px solid #abc',
        '--radius-chassis:32px', '--radius-ctl:18px', '--radius-panel:22px', '--arc-track:#111', '--pointer-color:#222',
        '--knob-body:transparent', '--wordmark-case:none',
    ];
    for (const w of want) assert.ok(css.includes(w), w);
    assert.doesNotMatch(css, /btn-on-ink/);
    assert.equal(root.getAttribute('data-knob'), 'faceted');
    assert.equal(root.getAttribute('data-shape'), 'sharp');
    assert.equal(root.getAttribute('data-tex'), 'scanlines');
    assert.ok(root.classList.contains('title-glow'));
    assert.match(css, /--font-display:"zbskin-display-s\d+"/);
    assert.match(css, /--font-body:"zbskin-body-s\d+"/);
    assert.match(css, /--font-value:"zbskin-body-s\d+"/);
    assert.doesNotMatch(css, /--font-label/);
    // The old stylesheet is not applied.
    assert.doesNotMatch(css, /display: none/);
    // Group order and hero list reach the layout.
    const titles = [...t.host.querySelectorAll('.zb-section-label')].map((e) => e.textContent);
    assert.deepEqual(titles.slice(0, 3), ['Master', 'Amp', 'Filter']);
});

test('legibility rules', () => {
    const cases = [
        [{ ink: '#777', 'surface-solid': '#888', 'ink-2': '#000' }, { ink: '#0b0b0d' }],
        [{ ink: '#777', 'surface-solid': '#222', 'ink-2': '#fff' }, { ink: '#ffffff' }],
        [{ 'tip-ink': '#777', 'tip-bg': '#777' }, { 'tip-ink': '#ffffff' }],
        [{ 'accent-ink': '#2BE38A' }, { 'seg-on-ink': '#0b0b0d', 'accent-ink': '#0b0b0d' }],
        [{ ink: '#777', 'surface-solid': 'rgba(34,34,34,.5)' }, {}],
        [{ ink: '#777', 'surface-solid': 'linear-gradient(#000,#fff)' }, {}],
        [{ ink: '#000', 'ink-2': '#888', 'surface-solid': '#ffffff' }, {}],
        [{ ink: '#000', 'ink-2': '#aaa', 'surface-solid': '#ffffff' }, { 'ink-2': '#0b0b0d' }],
        [{ clip: '#00ff00' }, { clip: '#FF4D4D' }],
        [{ clip: '#ff1a40' }, {}],
        [{ warn: '#ff0000' }, { warn: '#FFC53D' }],
        [{ warn: '#ffaa00' }, {}],
    ];
    for (const [tokens, want] of cases) {
        const { h, css } = mount({ json: { skin: 2, tokens: { 'tip-bg': '#000000', 'tip-ink': '#ffffff', ...tokens } } });
        assert.deepEqual({ ...h.ruleFixes }, want, JSON.stringify(tokens));
        for (const k in want) assert.ok(css.includes('--' + k + ': ' + want[k] + ' !important'));
        assert.match(css, /@layer zbfp-legible \{[\s\S]*\.zb-made \{ display: inline-flex !important; visibility: visible !important; opacity: 1 !important/);
        assert.match(css, /@layer zbfp-legible \{[\s\S]*"\] \{ position: relative !important; inset: auto !important; \}/);
    }
    const plain = page();
    const h = plain.win.ZBFaceplate.mountFaceplate(plain.host, { plugin: synth() });
    assert.deepEqual({ ...h.ruleFixes }, {});
    assert.equal(h.keyboardTheme(), null);
    assert.equal(plain.doc.head.querySelectorAll('style[data-zb-skin]').length, 0);
});

test('keyboard theme from the skin', () => {
    const light = mount({ json: { skin: 2, tokens: { 'key-white': '#fbf8f1' } } }).h.keyboardTheme();
    assert.equal(light.white, '#fbf8f1');
    assert.equal(light.label, 'rgba(0,0,0,.5)');
    assert.equal(light.bg, '#121519');
    assert.equal(light.line, 'rgba(255,255,255,.18)');
    assert.equal(light.accent, '#2BE38A');
    const dark = mount({ json: { skin: 2, tokens: { 'key-white': '#222', 'surface-solid': 'linear-gradient(#000,#111)', 'key-down': '#ff00ff' } } }).h.keyboardTheme();
    assert.equal(dark.label, 'rgba(255,255,255,.6)');
    assert.equal(dark.bg, '#0e0e11');
    assert.equal(dark.bar, '#18181d');
    assert.equal(dark.accent, '#ff00ff');
    assert.equal(dark.radius, '4px');
});

test('a hostile skin reaches nothing outside the package', () => {
    const json = {
        skin: 2,
        tokens: { accent: 'url(http://evil/a)', ink: 'red;background:url(http://evil/b)', bg: '\\75rl(http://evil/c)', 'bg-art': 'image-set("http://evil/d" 1x)' },
        fonts: { families: { Evil: 'http://evil/font.woff2' }, display: 'Evil' },
        background: { image: 'http://evil/bg.png' },
        elements: { knobs: { 'knob-body': 'url(http://evil/e)' } },
    };
    const css = '@import url(http://evil/f.css); .a { background: url(http://evil/g) } .b { background: u\\72l(http://evil/h) } .c { background: -webkit-image-set("http://evil/i" 1x) } .d { content: "x" } @font-face { src: url(http://evil/j) }';
    const { t, css: out } = mount({ json, css, assets: { 'x.png': 'data:image/png;base64,AA"); background: url(http://evil/k' } });
    const reach = /(url|image-set|image|cross-fade)\s*\(\s*["']?(?!data:)[^)]*\)|@import|image-set\(/i;
    assert.doesNotMatch(out.replace(/u72l\([^)]*\)/g, ''), reach);
    assert.doesNotMatch(out, /url\(\s*["']?http/i);
    assert.doesNotMatch(t.host.innerHTML, /evil/);
    assert.deepEqual(t.requests, []);
});

test('two faceplates in one page stay apart', () => {
    const t = page();
    const F = t.win.ZBFaceplate;
    const a = F.mountFaceplate(t.host, { plugin: synth(), skin: { json: { skin: 2, base: 'neon', tokens: { accent: '#ff00ff' } } } });
    const b = F.mountFaceplate(t.host, { plugin: synth(), skin: { json: { skin: 2, base: 'paper' } } });
    const ida = a.element.getAttribute('data-skin'), idb = b.element.getAttribute('data-skin');
    assert.notEqual(ida, idb);
    const sa = [...t.doc.head.querySelectorAll('style[data-zb-skin="' + ida + '"]')];
    assert.equal(sa.length, 2);
    for (const s of sa) {
        for (const rule of s.textContent.split('\n').filter((l) => l.includes('{') && !l.startsWith('@'))) {
            assert.ok(rule.includes('[data-skin="' + ida + '"]'), rule);
        }
    }
    assert.equal(t.doc.head.querySelectorAll('style[data-zb-faceplate]').length, 1);
    a.destroy();
    assert.equal(t.doc.head.querySelectorAll('style[data-zb-skin="' + ida + '"]').length, 0);
    // The paper skin sets no tokens: only its rules' style element.
    assert.equal(t.doc.head.querySelectorAll('style[data-zb-skin="' + idb + '"]').length, 1);
    assert.equal(t.doc.head.querySelectorAll('style[data-zb-faceplate]').length, 1);
    assert.equal(a.element.parentNode, null);
});
