'use strict';
// Card thumbnails: the plug-in's picture, its faceplate (scaled from 560 px, drawn once per id and
// package version, moved into each render) or the fallback panel, with and without the renderer;
// and the once-a-second refresh of the packages on this computer.
const test = require('node:test');
const assert = require('node:assert/strict');
const { openPage, pauseClock, startStandin, screen, shutdown, skipReason, HOSTILE } = require('./support/harness.js');
const { natives, pkg, PACKAGES, pluginItem: item, SIGNED_IN } = require('./support/natives/plugins-tab.js');

let standin;
test.before(async () => { if (!skipReason) standin = await startStandin(); });
test.after(async () => { await shutdown(); if (standin) standin.stop(); });

const ITEMS = [
    item('wt-12', '2026-12-05T10:00:00Z', 'Tape Glow v1.2', { plugin_id: 'zbp_warmtape01', version: '1.2', name: 'Warm Tape' }),
    item('sp-10', '2026-12-04T10:00:00Z', 'Soft Pad v1.0', { plugin_id: 'zbp_softpad001', version: '1.0', name: 'Soft Pad', kind: 'instrument' }),
    item('pi-10', '2026-12-03T10:00:00Z', 'Pictured v1.0', { plugin_id: 'zbp_pictured01', version: '1.0', name: 'Pictured', thumbnail_url: 'https://img.example.com/p.png' }),
    item('gh-10', '2026-12-02T10:00:00Z', HOSTILE + ' v1.0', { plugin_id: 'zbp_ghost00001', version: '1.0', name: HOSTILE }),
    item('br-10', '2026-12-01T10:00:00Z', 'Broken v1.0', { plugin_id: 'zbp_broken0001', version: '1.0', name: 'Broken' }),
];
const LOCAL = PACKAGES.concat([pkg('zbp_pictured01', 'Pictured', 'effect', '1.0'), pkg('zbp_broken0001', 'Broken', 'effect', '1.0')]);

// The page with a counting stand-in around the renderer (or none at all), on the Plugins tab.
async function facesPage(opts = {}) {
    await standin.control('library', { items: opts.items || ITEMS });
    const p = await openPage(standin, {
        signedIn: true, clock: opts.clock,
        beforeLoad: opts.noRenderer ? (pg) => pg.page.route('**/zb-faceplate.classic.js', (r) => r.fulfill({ status: 200, contentType: 'text/javascript', body: '' })) : undefined,
        natives: Object.assign(natives({ packages: opts.packages || LOCAL }), SIGNED_IN),
    });
    await screen(p, 'app');
    await p.page.evaluate(() => {
        window.__mounts = [];
        if (!window.ZBFaceplate) return;
        const real = window.ZBFaceplate.mountFaceplate;
        window.ZBFaceplate.mountFaceplate = (host, o) => {
            window.__mounts.push({ id: o.plugin.id, name: o.plugin.name, version: o.plugin.version, preset: o.preset === undefined ? null : o.preset, chrome: o.chrome,
                skin: !!o.skin, layout: !!o.layout, width: host.offsetWidth });
            if (o.plugin.id === 'zbp_broken0001') throw new Error('<b>bad</b> layout');
            return real(host, o);
        };
    });
    await p.page.evaluate(() => setTab('plugins'));
    await p.page.waitForFunction(() => pluginsState.items !== null && !pluginsState.loading && document.querySelector('.pl-card'));
    if (opts.clock) await pauseClock(p);
    return p;
}

function thumbs(p) {
    return p.page.$$eval('.pl-card', (els) => Object.fromEntries(els.map((c) => {
        const t = c.querySelector('.pl-thumb');
        const kind = t.querySelector('.fp > .zbfp') ? 'face' : t.querySelector('img') ? 'picture ' + t.querySelector('img').getAttribute('src')
            : t.classList.contains('pl-fallback') ? 'fallback ' + t.textContent : 'empty';
        return [c.getAttribute('data-pid'), kind];
    })));
}

const frame = (p) => p.page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));

test('thumbnails by table: picture, faceplate or the fallback panel, and a face that fails', { skip: skipReason }, async () => {
    const p = await facesPage();
    try {
        await frame(p);
        assert.deepEqual(await thumbs(p), {
            zbp_warmtape01: 'face', zbp_softpad001: 'face', zbp_pictured01: 'picture https://img.example.com/p.png',
            zbp_ghost00001: 'fallback ' + HOSTILE, zbp_broken0001: 'fallback Broken',
        });
        const mounts = await p.page.evaluate(() => window.__mounts);
        assert.deepEqual(mounts.map((m) => [m.id, m.name, m.version, m.preset, m.chrome, m.skin, m.layout, m.width]), [
            ['zbp_warmtape01', 'Tape Glow', '1.2.0', 'init', false, false, false, 560],
            ['zbp_broken0001', 'Broken', '1.0', 'init', false, false, false, 560],
            ['zbp_softpad001', 'Soft Pad', '1.0.0', 'init', false, true, false, 560],
        ], 'the row’s name, the first preset, no chrome, into a 560 px box');
        assert.deepEqual(p.named('log').map((c) => c.params[0]).filter((l) => l.startsWith('faceplate')), ['faceplate thumbnail zbp_broken0001: <b>bad</b> layout']);

        const scale = () => p.page.$eval('.pl-card[data-pid="zbp_warmtape01"] .pl-thumb', (t) => ({
            inert: t.hasAttribute('inert'), hidden: t.getAttribute('aria-hidden'), s: t.querySelector('.fp').style.getPropertyValue('--fp-s'),
            want: (t.offsetWidth / 560).toFixed(4), transform: getComputedStyle(t.querySelector('.fp')).transform,
        }));
        let s = await scale();
        assert.deepEqual([s.inert, s.hidden, s.s], [true, 'true', s.want]);
        assert.equal(s.transform, 'matrix(' + Number(s.want) + ', 0, 0, ' + Number(s.want) + ', 0, 0)');
        await p.page.setViewportSize({ width: 1800, height: 800 });
        await frame(p);
        const wider = await scale();
        assert.notEqual(wider.want, s.want);
        assert.equal(wider.s, wider.want, 'scaled again with the card');

        // A re-render moves the same faces in; the failed one is not tried again.
        await p.page.evaluate(() => { document.querySelector('.pl-card[data-pid="zbp_warmtape01"] .zbfp').dataset.mark = 'kept'; });
        await p.page.click('[data-act="plugins-seg"][data-v="all"]');
        await p.page.click('[data-act="plugins-seg"][data-v="mine"]');
        await frame(p);
        assert.equal(await p.page.$eval('.pl-card[data-pid="zbp_warmtape01"] .zbfp', (e) => e.dataset.mark), 'kept');
        assert.equal(await p.page.evaluate(() => window.__mounts.length), 3);
        assert.equal((await thumbs(p)).zbp_broken0001, 'fallback Broken');

        // The details dialog draws a copy of its own and the card keeps its face.
        await p.page.click('.pl-card[data-pid="zbp_warmtape01"] [data-act="plugin-more"]');
        await p.page.click('.menu [data-v="details"]');
        await frame(p);
        assert.equal(await p.page.locator('.pl-details .pl-thumb[inert] .fp > .zbfp').count(), 1);
        const whole = await p.page.$eval('.pl-details .pl-thumb', (t) => [t.offsetHeight, Math.ceil(t.firstChild.offsetHeight * t.offsetWidth / 560)]);
        assert.ok(Math.abs(whole[0] - whole[1]) <= 1, 'the dialog shows the whole face: ' + whole);
        assert.equal(await p.page.evaluate(() => window.__mounts.length), 4);
        assert.equal(await p.page.$eval('.pl-card[data-pid="zbp_warmtape01"] .zbfp', (e) => e.dataset.mark), 'kept');
        await p.page.keyboard.press('Escape');
        await p.closingChecks();
    } finally { await p.close(); }
});

test('without the renderer every card shows the fallback panel, details too', { skip: skipReason }, async () => {
    const p = await facesPage({ noRenderer: true });
    try {
        assert.equal(await p.page.evaluate(() => typeof window.ZBFaceplate), 'undefined');
        assert.deepEqual(await thumbs(p), {
            zbp_warmtape01: 'fallback Tape Glow', zbp_softpad001: 'fallback Soft Pad', zbp_pictured01: 'picture https://img.example.com/p.png',
            zbp_ghost00001: 'fallback ' + HOSTILE, zbp_broken0001: 'fallback Broken',
        });
        await p.page.click('.pl-card[data-pid="zbp_softpad001"] [data-act="plugin-more"]');
        await p.page.click('.menu [data-v="details"]');
        assert.equal(await p.text('.pl-details .pl-fallback'), 'Soft Pad');
        await p.closingChecks();
    } finally { await p.close(); }
});

test('a thumbnail address that is not https or an inline image is not used', { skip: skipReason }, async () => {
    const bad = ['http://img.example.com/p.png', 'javascript:alert(1)', 'https://img.example.com/a b.png', '//img.example.com/p.png'];
    const items = bad.map((u, i) => item('b' + i, '2026-12-0' + (i + 1) + 'T10:00:00Z', 'Bad ' + i + ' v1.0', { plugin_id: 'zbp_badthumb0' + i, version: '1.0', name: 'Bad ' + i, thumbnail_url: u }));
    const p = await facesPage({ items, packages: [] });
    try {
        const t = await thumbs(p);
        assert.deepEqual(Object.values(t).sort(), ['fallback Bad 0', 'fallback Bad 1', 'fallback Bad 2', 'fallback Bad 3']);
        await p.closingChecks();
    } finally { await p.close(); }
});

async function run(p, ms, step = 500) {
    for (let t = 0; t < ms; t += step) {
        await p.page.clock.runFor(Math.min(step, ms - t));
        await new Promise((r) => setTimeout(r, 25));
    }
}

test('packages are read again once a second after 3 s while the tab shows and the page is visible', { skip: skipReason }, async () => {
    let local = PACKAGES.slice(0, 1); // Soft Pad is not synced yet
    const p = await facesPage({ clock: true, packages: () => local });
    try {
        const reads = () => p.named('plugins_local').length;
        assert.equal((await thumbs(p)).zbp_softpad001, 'fallback Soft Pad');
        let n = reads();
        await run(p, 3000, 1000);
        const first = reads() - n;
        assert.ok(first <= 1, 'at most one read in 3 s');
        await run(p, 1000, 1000);
        assert.ok(reads() - n >= 1, 'a read within 4 s');
        n = reads();
        await run(p, 12000, 1000);
        assert.ok(reads() - n >= 3 && reads() - n <= 4, (reads() - n) + ' reads in 12 s');

        // A package that a slot synced meanwhile gets its face and lends its description.
        local = PACKAGES.concat([Object.assign(pkg('zbp_ghost00001', 'Ghost', 'effect', '1.0'), { description: 'Synced later.' })]);
        await run(p, 4000, 1000);
        await run(p, 100, 50); // frames run on the page's clock
        const t = await thumbs(p);
        assert.deepEqual([t.zbp_softpad001, t.zbp_ghost00001], ['face', 'face']);
        assert.equal(await p.text('.pl-card[data-pid="zbp_ghost00001"] .pl-sum'), 'Synced later.');

        // A new package version is drawn anew; the same version is not.
        const mounts = () => p.page.evaluate(() => window.__mounts.filter((m) => m.id === 'zbp_warmtape01').map((m) => m.version));
        assert.deepEqual(await mounts(), ['1.2.0']);
        await run(p, 4000, 1000);
        assert.deepEqual(await mounts(), ['1.2.0']);
        local = local.map((x) => (x.id === 'zbp_warmtape01' ? Object.assign({}, x, { version: '1.3.0' }) : x));
        await run(p, 4000, 1000);
        await run(p, 100, 50); // frames run on the page's clock
        assert.deepEqual(await mounts(), ['1.2.0', '1.3.0']);
        assert.equal(await p.page.$$eval('.zbfp', (els) => els.length), 3, 'the old face is gone');

        // Not while another tab shows, nor while the page is hidden.
        await p.page.evaluate(() => setTab('sounds'));
        n = reads();
        await run(p, 8000, 1000);
        assert.equal(reads(), n, 'another tab');
        await p.page.evaluate(() => {
            Object.defineProperty(document, 'visibilityState', { configurable: true, get: () => 'hidden' });
            setTab('plugins');
        });
        await p.page.waitForFunction(() => !pluginsState.loading); // opening the tab reloads the stale list
        n = reads();
        await run(p, 8000, 1000);
        assert.equal(reads(), n, 'a hidden page');
        await p.closingChecks();
    } finally { await p.close(); }
});

test('a package change during a rename waits for the rename to end', { skip: skipReason }, async () => {
    let local = PACKAGES.slice(0, 1);
    const p = await facesPage({ clock: true, packages: () => local });
    try {
        await p.page.click('.pl-card[data-pid="zbp_warmtape01"] [data-act="plugin-more"]');
        await p.page.click('.menu [data-v="rename"]');
        await p.page.locator('#plugRename').pressSequentially('Tape');
        local = PACKAGES;
        await run(p, 5000, 1000);
        assert.equal(await p.page.$eval('#plugRename', (f) => [f.value, document.activeElement === f].join(' ')), 'Tape true', 'the field is left alone');
        assert.equal((await thumbs(p)).zbp_softpad001, 'fallback Soft Pad');
        await p.page.locator('#plugRename').press('Escape');
        await run(p, 100, 50); // frames run on the page's clock
        assert.equal((await thumbs(p)).zbp_softpad001, 'face');
    } finally { await p.close(); }
});
