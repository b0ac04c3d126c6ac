'use strict';
// Layout sizes as the browser computes them, reduced motion and the loader marks.
const test = require('node:test');
const assert = require('node:assert/strict');
const { openPage, startStandin, screen, shutdown, skipReason } = require('./support/harness.js');

let standin;
test.before(async () => { if (!skipReason) standin = await startStandin(); });
test.after(async () => { await shutdown(); if (standin) standin.stop(); });

const SIGNED_IN = { auth_state: () => ({ state: 'signed-in', configured: true, user: { id: 1, name: 'Ada', email: 'ada@example.com', initial: 'A' } }) };

const GRIDS = [
    ['row', '20px 28px 36px', '54px 66px 64px 64px', 9],
    ['lrow', '20px 28px 44px', '84px 52px', 7],
    ['res-row', '20px 28px', '', 4],
    ['s-item', '16px 28px', '', 3],
    ['tl-out', '16px 72px', '', 4],
    ['kit', '', '', 4],
    ['tool-grid', '', '', 3],
    ['timbra-grid', '', '', 3],
    ['wf-grid', '', '', 2],
];

for (const scale of [1, 1.25]) {
    test('the layout keeps its sizes at UI size ' + scale, { skip: skipReason }, async () => {
        const p = await openPage(standin, { signedIn: true, natives: Object.assign({ settings_get: () => ({ uiScale: scale }) }, SIGNED_IN) });
        try {
            await screen(p, 'app');
            const r = await p.page.evaluate((grids) => {
                const box = (sel) => document.querySelector(sel).getBoundingClientRect();
                const host = document.getElementById('viewSounds');
                host.insertAdjacentHTML('beforeend', grids.map((g) => '<div class="fx-' + g[0] + ' ' + g[0] + '">' + '<span></span>'.repeat(g[3]) + '</div>').join(''));
                return {
                    header: box('.zb-header').height, rail: box('#rail').width, player: box('#player').height, tabs: box('#tabs').width,
                    headerCols: getComputedStyle(document.querySelector('.zb-header')).gridTemplateColumns.split(' ')[0],
                    grids: grids.map((g) => getComputedStyle(document.querySelector('.fx-' + g[0])).gridTemplateColumns),
                    font: getComputedStyle(document.body).fontFamily, size: getComputedStyle(document.body).fontSize,
                    rowH: document.querySelector('.fx-row').getBoundingClientRect().height, overflow: getComputedStyle(document.body).overflow,
                };
            }, GRIDS);
            const near = (a, b, what) => assert.ok(Math.abs(a - b) < 0.6, what + ': ' + a + ' is not ' + b);
            near(r.header, 52 * scale, 'header');
            near(r.rail, 280 * scale, 'rail');
            near(r.player, 62 * scale, 'player');
            near(r.tabs, 470 * scale, 'tab bar');
            near(r.rowH, 56 * scale, 'sound row');
            assert.equal(r.headerCols, '280px');
            GRIDS.forEach((g, i) => {
                const cols = r.grids[i].split(' ');
                assert.equal(cols.length, g[3], g[0] + ' has ' + g[3] + ' columns: ' + r.grids[i]);
                if (g[1]) assert.ok(r.grids[i].startsWith(g[1]), g[0] + ' starts ' + g[1] + ': ' + r.grids[i]);
                if (g[2]) assert.ok(r.grids[i].endsWith(g[2]), g[0] + ' ends ' + g[2] + ': ' + r.grids[i]);
                const px = cols.map(parseFloat);
                if (!g[1]) assert.ok(Math.max(...px) - Math.min(...px) < 0.1, g[0] + ' has equal columns: ' + r.grids[i]);
            });
            assert.match(r.font, /^Manrope/);
            assert.equal(r.size, '13px');
            assert.equal(r.overflow, 'hidden');
            await p.closingChecks();
        } finally { await p.close(); }
    });
}

async function orbPage(reducedMotion) {
    const p = await openPage(standin, { reducedMotion });
    await screen(p, 'login');
    return p;
}

const frames = (p) => p.page.evaluate(() => new Promise((resolve) => {
    let n = 0;
    const step = () => (++n < 6 ? requestAnimationFrame(step) : resolve(ZBOrb.marks().map((m) => m.frames)));
    requestAnimationFrame(step);
}));

test('with reduced motion a loader draws one frame and never animates', { skip: skipReason }, async () => {
    const still = await orbPage('reduce');
    const moving = await orbPage('no-preference');
    try {
        for (const p of [still, moving]) {
            await p.page.evaluate(() => {
                document.getElementById('login').insertAdjacentHTML('beforeend', '<canvas data-orb="thinking" data-px="18"></canvas><canvas data-orb data-px="80"></canvas>');
                ZBOrb.mountOrbs();
            });
        }
        assert.deepEqual(await frames(still), [1, 1]);
        const f = await frames(moving);
        assert.ok(f.every((n) => n > 1), 'animated: ' + f);
        const sizes = await moving.page.evaluate(() => ZBOrb.marks().map((m) => [m.canvas.width, m.state]));
        assert.deepEqual(sizes, [[96, 'thinking'], [160, 'loading']]);
        const reduced = await still.page.evaluate(() => getComputedStyle(document.querySelector('.spinner') || document.body).animationDuration);
        assert.ok(reduced === '0s' || /^1e-0|0\.00/.test(reduced) || reduced === '0.001ms', 'animations are cut short: ' + reduced);
        await still.closingChecks();
        await moving.closingChecks();
    } finally { await still.close(); await moving.close(); }
});

test('a mark whose canvas left the page is destroyed on the next mount', { skip: skipReason }, async () => {
    const p = await orbPage('no-preference');
    try {
        const r = await p.page.evaluate(() => {
            const host = document.getElementById('login');
            host.insertAdjacentHTML('beforeend', '<div id="orbs"><canvas data-orb="loading"></canvas></div>');
            const [first] = ZBOrb.mountOrbs();
            ZBOrb.mountOrbs();
            const again = ZBOrb.marks().length;
            document.getElementById('orbs').innerHTML = '<canvas data-orb="processing"></canvas>';
            const now = ZBOrb.mountOrbs();
            return { again, destroyed: first.destroyed, count: now.length, state: now[0].state, same: now[0] === first };
        });
        assert.deepEqual(r, { again: 1, destroyed: true, count: 1, state: 'processing', same: false });
        const states = await p.page.evaluate(() => {
            const m = ZBOrb.marks()[0];
            m.setState('error');
            const tinted = !!m.tint;
            m.setState('nonsense');
            const kept = m.state;
            m.setState('done');
            for (let i = 0; i < 30; i++) { m.stateTime += 0.06; m.tick(0.06); }
            return { tinted, kept, after: m.state };
        });
        assert.deepEqual(states, { tinted: true, kept: 'error', after: 'idle' });
        await p.closingChecks();
    } finally { await p.close(); }
});
