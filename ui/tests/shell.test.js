'use strict';
// Overlays, toasts, notices, error hooks, keyboard rules and the shared helpers.
const test = require('node:test');
const assert = require('node:assert/strict');
const { pauseClock, openPage, startStandin, screen, shutdown, skipReason, HOSTILE, ORIGIN } = require('./support/harness.js');

let standin;
test.before(async () => { if (!skipReason) standin = await startStandin(); });
test.after(async () => { await shutdown(); if (standin) standin.stop(); });

const SIGNED_IN = { auth_state: () => ({ state: 'signed-in', configured: true, user: { id: 1, name: 'Ada', email: 'ada@example.com', initial: 'A' } }) };

async function appPage(opts = {}) {
    const p = await openPage(standin, Object.assign({ signedIn: true }, opts, { natives: Object.assign({}, SIGNED_IN, opts.natives || {}) }));
    await screen(p, 'app');
    return p;
}

test('a toast stays 2900 ms, then leaves over 260 ms', { skip: skipReason }, async () => {
    const p = await appPage({ clock: true });
    try {
        await pauseClock(p);
        await p.page.evaluate(() => { toast('<span class="fx-mine">Hello ' + esc('<b>') + '</span>', 'check'); });
        const count = () => p.page.locator('.toast:has(.fx-mine)').count();
        const out = () => p.page.locator('.toast.is-out:has(.fx-mine)').count();
        await p.page.clock.runFor(2899);
        assert.deepEqual([await count(), await out()], [1, 0]);
        await p.page.clock.runFor(1);
        assert.deepEqual([await count(), await out()], [1, 1]);
        await p.page.clock.runFor(259);
        assert.equal(await count(), 1);
        await p.page.clock.runFor(1);
        assert.equal(await count(), 0);
        await p.closingChecks();
    } finally { await p.close(); }
});

test('retry notices show from 2 s, the offline banner follows the connection', { skip: skipReason }, async () => {
    const p = await appPage();
    try {
        await p.page.evaluate(() => { document.getElementById('toasts').innerHTML = ''; });
        for (const seconds of [1, 1.9, 2, 7]) await p.emit('retry', { requestId: 'r', seconds, status: 503 });
        const texts = await p.page.locator('.toast').allTextContents();
        assert.deepEqual(texts, ['Busy, retrying in 2 s', 'Busy, retrying in 7 s']);

        const banner = () => p.page.locator('#offlineBanner').count();
        // A boot load still in flight would answer online after the offline calls below.
        await p.page.waitForFunction(() => typeof loadTimbra !== 'function' || state.timbraLoaded);
        p.natives.api_request = () => ({ status: 0, ok: false, error: 'no connection' });
        await p.page.evaluate(() => Promise.all([ZB.get('/api/account').catch(() => {}), ZB.get('/api/account').catch(() => {})]));
        assert.equal(await banner(), 1);
        assert.equal(await p.text('#offlineBanner'), 'You’re offline. Previews and prepared files still work.');
        assert.equal(await p.page.evaluate(() => state.offline), true);
        delete p.natives.api_request;
        await p.page.evaluate(() => ZB.account.balance());
        assert.equal(await banner(), 0);
        await p.closingChecks();
    } finally { await p.close(); }
});

test('uncaught errors and rejections reach the plug-in log in their own words', { skip: skipReason }, async () => {
    const p = await appPage();
    try {
        await p.page.evaluate((origin) => {
            window.dispatchEvent(new ErrorEvent('error', { message: 'boom', filename: origin + '/app.js', lineno: 12 }));
            window.dispatchEvent(new ErrorEvent('error', { message: 'bare', lineno: 3 }));
            Promise.reject(new Error('nope'));
            Promise.reject('plain reason');
            Promise.reject(new Error('x'.repeat(600)));
        }, ORIGIN);
        const logs = await p.waitCalls('log', 6);
        const lines = logs.map((c) => c.params[0]).filter((line) => line.startsWith('UI '));
        assert.deepEqual(lines.slice(0, 4), ['UI error: boom at app.js:12', 'UI error: bare at :3', 'UI promise: nope', 'UI promise: plain reason']);
        assert.equal(lines[4].length, 500);
        await p.closingChecks();
    } finally { await p.close(); }
});

test('keyboard: Escape closes only the menu, Enter works role buttons, fields keep their keys', { skip: skipReason }, async () => {
    const p = await appPage();
    try {
        await p.page.evaluate(() => {
            const v = document.getElementById('viewSounds');
            v.insertAdjacentHTML('beforeend', '<div id="fxBtn" role="button" tabindex="0" data-act="tab" data-tab="library">Library</div><input id="fxField">');
            document.querySelectorAll('.coach').forEach((c) => c.remove());
        });
        await p.page.click('.avatar');
        await p.page.waitForSelector('.menu.acct');
        await p.page.keyboard.press('Escape');
        assert.equal(await p.page.locator('.menu').count(), 0);
        assert.equal(await p.page.evaluate(() => state.screen + ' ' + state.tab), 'app sounds');

        await p.page.focus('#fxBtn');
        await p.page.keyboard.press('Enter');
        assert.equal(await p.page.evaluate(() => state.tab), 'library');

        await p.page.evaluate(() => setTab('sounds'));
        await p.page.focus('#fxField');
        await p.page.keyboard.type('a b');
        assert.equal(await p.page.inputValue('#fxField'), 'a b');
        assert.equal(await p.page.evaluate(() => state.tab), 'sounds');
        await p.closingChecks();
    } finally { await p.close(); }
});

// A popover near the bottom flips above its anchor; every edge keeps 8 px, at both end sizes.
for (const scale of [0.85, 1.25]) {
    test('popovers flip and keep 8 px from the edges at size ' + scale, { skip: skipReason }, async () => {
        const p = await appPage({ natives: { settings_get: () => ({ uiScale: scale }) } });
        try {
            const r = await p.page.evaluate(() => {
                const z = root.getBoundingClientRect().width / root.offsetWidth;
                const mk = (css) => {
                    const b = document.createElement('button');
                    b.style.cssText = 'position:absolute;width:40px;height:20px;z-index:50;' + css;
                    root.appendChild(b);
                    return b;
                };
                const place = (anchor, opts) => {
                    const el = openPopover(anchor, '<div style="height:200px;width:250px">x</div>', opts);
                    const out = { left: parseFloat(el.style.left), top: parseFloat(el.style.top), w: el.offsetWidth, h: el.offsetHeight };
                    closeMenu();
                    return out;
                };
                const rootW = root.offsetWidth, rootH = root.offsetHeight;
                const low = mk('left:300px;bottom:30px');
                const a = low.getBoundingClientRect(), rr = root.getBoundingClientRect();
                return {
                    z, rootW, rootH,
                    anchorTop: (a.top - rr.top) / z,
                    flipped: place(low, {}),
                    right: place(mk('right:0;top:100px'), {}),
                    left: place(mk('left:0;top:100px'), { align: 'end' }),
                    high: place(mk('left:300px;top:0'), { side: 'top' }),
                };
            });
            assert.ok(Math.abs(r.z - scale) < 0.01, 'the page is zoomed by ' + scale);
            const near = (a, b) => assert.ok(Math.abs(a - b) < 0.5, a + ' is not ' + b);
            near(r.flipped.top, r.anchorTop - 6 - r.flipped.h);
            near(r.right.left, r.rootW - r.right.w - 8);
            near(r.left.left, 8);
            near(r.high.top, 8);
            await p.closingChecks();
        } finally { await p.close(); }
    });
}

test('helpers by table', { skip: skipReason }, async () => {
    const p = await openPage(standin);
    try {
        await screen(p, 'login');
        const r = await p.page.evaluate((hostile) => {
            const a = rng('seed'), b = rng('seed'), c = rng('other');
            const seqA = [a(), a(), a()], seqB = [b(), b(), b()];
            return {
                esc: [esc(hostile), esc(null), esc(undefined), esc(0)],
                hash: [hash(''), hash('a'), hash('foobar'), hash('é')],
                rngSame: JSON.stringify(seqA) === JSON.stringify(seqB), rngDiffers: c() !== seqA[0], rngRange: seqA.every((x) => x >= 0 && x < 1),
                ids: [newId(), newId('r'), newId()],
                tempo: [fmtTempo(120), fmtTempo(124.5), fmtTempo(99.999), fmtTempo(87.125)],
                dur: [fmtDur(0), fmtDur(65.4), fmtDur(59.6), fmtDur(3600)],
                title: [titleCase('  dark   pop  groove '), titleCase('a'.repeat(40)).length],
                icon: ic('check', 'big'),
                when: [whenLabel(new Date().toISOString()).startsWith('Today, '), whenLabel(new Date(Date.now() - 86400000).toISOString()), whenLabel('2025-03-04T12:00:00Z')],
            };
        }, HOSTILE);
        assert.deepEqual(r.esc, ['&lt;img src=x onerror=&quot;window.__pwned=1&quot;&gt;&quot;&#39;&amp;', '', '', '0']);
        assert.deepEqual(r.hash, [2166136261, 3826002220, 0xbf9cf968, hashOf('é')]);
        assert.ok(r.rngSame && r.rngDiffers && r.rngRange);
        const n = parseInt(r.ids[0].slice(1), 36);
        assert.deepEqual(r.ids, ['a' + n.toString(36), 'r' + (n + 1).toString(36), 'a' + (n + 2).toString(36)]);
        assert.deepEqual(r.tempo, ['120', '124.5', '100', '87.13']);
        assert.deepEqual(r.dur, ['0:00', '1:05', '1:00', '60:00']);
        assert.deepEqual(r.title, ['Dark Pop Groove', 28]);
        assert.equal(r.icon, '<svg class="ic big" aria-hidden="true"><use href="#i-check"></use></svg>');
        assert.deepEqual(r.when, [true, 'Yesterday', 'Mar 4']);
        await p.closingChecks();
    } finally { await p.close(); }
});

// FNV-1a over UTF-16 units, computed here the slow way.
function hashOf(s) {
    let h = 2166136261n;
    for (const u of Array.from({ length: s.length }, (_, i) => s.charCodeAt(i))) {
        h ^= BigInt(u);
        h = (h * 16777619n) & 0xffffffffn;
    }
    return Number(h);
}

test('the sprite holds 127 stroke symbols of 24 x 24 and the skeleton keeps its policy', { skip: skipReason }, async () => {
    const p = await openPage(standin);
    try {
        const r = await p.page.evaluate(() => {
            const syms = Array.from(document.querySelectorAll('svg symbol'));
            return {
                count: syms.length, boxes: new Set(syms.map((s) => s.getAttribute('viewBox'))).size, timbra: !!document.getElementById('i-timbra'),
                csp: document.querySelector('meta[http-equiv="Content-Security-Policy"]').content,
                scripts: Array.from(document.scripts).map((s) => s.getAttribute('src')),
            };
        });
        assert.equal(r.count, 127);
        assert.equal(r.boxes, 1);
        assert.ok(r.timbra);
        assert.match(r.csp, /font-src 'self' data:;/);
        assert.deepEqual(r.scripts, ['zb-host.js', 'zb-api.js', 'zb-orb.js', 'zb-faceplate.classic.js', 'app.js', 'app-backend.js', 'app-generate.js', 'main.js']);
        await p.closingChecks();
    } finally { await p.close(); }
});

test('the coach mark sits beside the track card once, and its first hide is remembered', { skip: skipReason }, async () => {
    const p = await appPage({ clock: true, natives: { settings_get: () => ({}) }, beforeLoad: (pg) => pg.page.addInitScript(() => {
        window.renderRail = () => {
            document.getElementById('rail').innerHTML = '<div class="track-card" style="margin:20px;height:120px"><button id="capture" style="margin-top:60px;height:30px">Capture</button></div>';
        };
    }) });
    try {
        await p.page.clock.runFor(500);
        await p.page.waitForSelector('.coach');
        const r = await p.page.evaluate(() => {
            const rr = root.getBoundingClientRect(), c = document.querySelector('.track-card').getBoundingClientRect(), k = document.getElementById('capture').getBoundingClientRect();
            const m = document.querySelector('.coach');
            return { left: parseFloat(m.style.left), top: parseFloat(m.style.top), wantLeft: c.right - rr.left + 14, wantTop: (k.top + k.bottom) / 2 - rr.top - 27,
                label: m.getAttribute('aria-label'), role: m.getAttribute('role') };
        });
        assert.ok(Math.abs(r.left - r.wantLeft) < 0.5 && Math.abs(r.top - r.wantTop) < 0.5, JSON.stringify(r));
        assert.deepEqual([r.label, r.role], ['Tip', 'dialog']);
        await p.page.click('[data-act="coach-ok"]');
        assert.equal(await p.page.locator('.coach').count(), 0);
        await p.waitCalls('settings_set', 1);
        assert.deepEqual(p.named('settings_set').map((c) => c.params[0]), [{ coachSeen: true }]);
        await p.page.evaluate(() => { showCoach(); hideCoach(); });
        assert.equal(p.named('settings_set').length, 1, 'shown once per user setting');
        await p.closingChecks();
    } finally { await p.close(); }
});
