'use strict';
// The Plugins tab's list: library versions merged by plug-in id, names, paging, load failures,
// renames and deletes of every version with their rollback, the details dialog and the tab's
// agent prompts.
const test = require('node:test');
const assert = require('node:assert/strict');
const { openPage, startStandin, screen, shutdown, skipReason, HOSTILE } = require('./support/harness.js');
const { natives, withSlotNatives, pluginItem: item, SIGNED_IN } = require('./support/natives/plugins-tab.js');

let standin;
test.before(async () => { if (!skipReason) standin = await startStandin(); });
test.after(async () => { await shutdown(); if (standin) standin.stop(); });

const WARM = [
    item('wt-10', '2026-12-01T10:00:00Z', 'Warm Tape v1.0', { plugin_id: 'zbp_warmtape01', version: '1.0', name: 'Warm Tape' }),
    item('wt-12', '2026-12-02T10:00:00Z', 'Warm Tape v1.2', { plugin_id: 'zbp_warmtape01', version: '1.2', name: 'Warm Tape' }),
    item('sp-10', '2026-12-03T10:00:00Z', 'Soft Pad v1.0', { plugin_id: 'zbp_softpad001', version: '1.0', name: 'Soft Pad', kind: 'instrument' }),
];

async function pluginsPage(items, opts = {}) {
    await standin.control('library', { items });
    const p = await openPage(standin, Object.assign({ signedIn: true }, opts, {
        beforeLoad: opts.slots ? (pg) => withSlotNatives(pg.page) : undefined,
        natives: Object.assign(natives(opts), SIGNED_IN, opts.natives || {}),
    }));
    await screen(p, 'app');
    await p.page.evaluate(() => setTab('plugins'));
    return p;
}

async function cards(p) {
    await p.page.waitForFunction(() => pluginsState.items !== null && !pluginsState.loading);
    return p.page.$$eval('.pl-card', (els) => els.map((el) => ({
        pid: el.getAttribute('data-pid'), name: (el.querySelector('.pl-name') || el.querySelector('input')).textContent ||
            el.querySelector('input').value, sum: el.querySelector('.pl-sum').textContent, foot: el.querySelector('.pl-foot').textContent,
    })));
}

test('versions merge into one row per plug-in, with names and authors by table', { skip: skipReason }, async () => {
    const items = WARM.concat([
        item('te-12', '2026-11-01T10:00:00Z', 'Tape Echo v1.2 (1)', { plugin_id: 'zbp_tapeecho01', version: '1.2', name: 'Tape Echo', description: 'Dub echo.' }),
        item('lf-1', '2026-11-02T10:00:00Z', 'Lo Fi (2)', { plugin_id: 'zbp_lofi000001', version: '2.0.0', name: 'Lo Fi' }),
        // Renamed at 1.0; 1.1 arrives named after the old name.
        item('cr-10', '2026-10-01T10:00:00Z', 'Tape Glow v1.0', { plugin_id: 'zbp_crunchy001', version: '1.0', name: 'Crunchy' }),
        item('cr-11', '2026-10-02T10:00:00Z', 'Crunchy v1.1', { plugin_id: 'zbp_crunchy001', version: '1.1', name: 'Crunchy' }),
        // Versions compare part by part as numbers.
        item('nv-9', '2026-09-02T10:00:00Z', 'Nine v1.9.0', { plugin_id: 'zbp_nineten001', version: '1.9.0', name: 'Nine' }),
        item('nv-10', '2026-09-01T10:00:00Z', 'Nine v1.10.0', { plugin_id: 'zbp_nineten001', version: '1.10.0', name: 'Nine' }),
        item('bo-1', '2026-08-01T10:00:00Z', 'Bo Synth v1.0', { plugin_id: 'zbp_bosynth001', version: '1.0', name: 'Bo Synth', kind: 'instrument',
            author: { name: 'Bo', id: 7 } }),
        item('me-1', '2026-08-02T10:00:00Z', 'Mine v1.0', { plugin_id: 'zbp_mine000001', version: '1.0', name: 'Mine', author: { name: 'Someone', id: 1 } }),
        item('tx-1', '2026-08-03T10:00:00Z', HOSTILE + ' v1.0', { plugin_id: 'zbp_hostile001', version: '1.0', name: HOSTILE, author: HOSTILE, description: HOSTILE }),
        Object.assign(item('js-1', '2026-08-04T10:00:00Z', 'Json Meta v3.0', {}), {
            metadataJson: JSON.stringify({ zb_plugin: { plugin_id: 'zbp_jsonmeta01', version: '3.0', name: 'Json Meta', kind: 'effect' } }) }),
        // Not plug-ins: no plug-in metadata, or no plug-in id.
        { id: 'au-1', createdAt: '2026-12-09T00:00:00Z', displayName: 'Take', tags: ['zb_plugin'], metadataJson: { prompt: 'x' } },
        item('np-1', '2026-12-09T00:00:00Z', 'No Id v1.0', { name: 'No Id' }),
    ]);
    const p = await pluginsPage(items, { packages: [] });
    try {
        await p.page.waitForFunction(() => pluginsState.items !== null && !pluginsState.loading);
        const rows = await p.page.evaluate(() => pluginsState.items.map((r) => [r.id, r.name, r.version, r.fileIds.join(' '), r.renamed, r.author]));
        assert.deepEqual(rows, [
            ['zbp_softpad001', 'Soft Pad', '1.0', 'sp-10', '', ''],
            ['zbp_warmtape01', 'Warm Tape', '1.2', 'wt-12 wt-10', '', ''],
            ['zbp_lofi000001', 'Lo Fi', '2.0.0', 'lf-1', '', ''],
            ['zbp_tapeecho01', 'Tape Echo', '1.2', 'te-12', '', ''],
            ['zbp_crunchy001', 'Tape Glow', '1.1', 'cr-11 cr-10', 'Tape Glow', ''],
            ['zbp_nineten001', 'Nine', '1.10.0', 'nv-10 nv-9', '', ''],
            ['zbp_jsonmeta01', 'Json Meta', '3.0', 'js-1', '', ''],
            ['zbp_hostile001', HOSTILE, '1.0', 'tx-1', '', HOSTILE],
            ['zbp_mine000001', 'Mine', '1.0', 'me-1', '', 'Someone'],
            ['zbp_bosynth001', 'Bo Synth', '1.0', 'bo-1', '', 'Bo'],
        ]);
        const shown = await cards(p);
        const byPid = Object.fromEntries(shown.map((c) => [c.pid, c]));
        assert.equal(byPid.zbp_tapeecho01.sum, 'Dub echo.');
        assert.equal(byPid.zbp_warmtape01.sum, 'No description yet.');
        assert.equal(byPid.zbp_bosynth001.foot, 'Instrument · by Bo');
        assert.equal(byPid.zbp_mine000001.foot, 'Effect', 'the signed-in user is no byline (by id)');
        assert.equal(byPid.zbp_hostile001.name, HOSTILE);
        assert.equal(byPid.zbp_hostile001.foot, 'Effect · by ' + HOSTILE);
        assert.deepEqual(await p.page.$$eval('.pl-group h3', (els) => els.map((e) => e.textContent)), ['Effects · 8', 'Instruments · 2']);
        assert.equal(await p.text('[data-act="plugins-seg"][data-v="mine"]'), 'Your Plugins10');
        await p.closingChecks();
    } finally { await p.close(); }
});

test('the list pages by 100 after the last item, at most 5 pages', { skip: skipReason }, async () => {
    for (const [count, pages, rows] of [[99, 1, 99], [230, 3, 230], [200, 3, 200], [640, 5, 500]]) {
        await standin.control('library', { items: [] });
        await standin.control('library', { generate: { count, kind: 'plugin' } });
        await standin.control('clear-requests');
        const p = await openPage(standin, { signedIn: true, natives: Object.assign(natives({ packages: [] }), SIGNED_IN) });
        try {
            await screen(p, 'app');
            await p.page.evaluate(() => setTab('plugins'));
            await p.page.waitForFunction(() => pluginsState.items !== null && !pluginsState.loading);
            const asked = (await standin.requests('/api/library')).map((r) => Object.fromEntries(new URLSearchParams(r.query)));
            assert.equal(asked.length, pages, count + ' items');
            assert.ok(asked.every((q) => q.tag === 'zb_plugin' && q.pageLimit === '100'));
            assert.equal(asked[0].afterId, undefined);
            if (pages > 1) assert.deepEqual([asked[1].afterId, asked[1].afterCreatedAt], ['pl-000099', '2026-01-01T00:00:00.999900Z']);
            assert.equal(await p.page.evaluate(() => pluginsState.items.length), rows);
        } finally { await p.close(); }
    }
});

test('a failed list shows its message with Try again; local packages failing only cost thumbnails', { skip: skipReason }, async () => {
    await standin.control('script', { method: 'GET', path: '/api/library', answers: [{ status: 500, json: { message: HOSTILE } }, { status: 500, json: {} }] });
    const p = await pluginsPage(WARM, { natives: { plugins_local: () => ({ ok: false, error: 'no folder' }) } });
    try {
        await p.page.waitForSelector('.pl-error');
        assert.equal(await p.text('.pl-error span'), HOSTILE);
        assert.equal(await p.page.locator('.pl-card').count(), 0);
        await p.page.click('[data-act="plugins-reload"]');
        await p.page.waitForFunction(() => !pluginsState.loading && pluginsState.error);
        assert.equal(await p.text('.pl-error span'), 'Something went wrong on our side. Try again.');
        await p.page.click('[data-act="plugins-reload"]');
        const shown = await cards(p);
        assert.deepEqual(shown.map((c) => c.pid), ['zbp_warmtape01', 'zbp_softpad001'], 'effects first');
        assert.equal(await p.page.locator('.pl-error').count(), 0);
        assert.equal(await p.page.locator('.pl-fallback').count(), 2);
        await p.closingChecks();
    } finally { await p.close(); }
});

test('empty, loading and All Plugins states say what they should', { skip: skipReason }, async () => {
    await standin.control('script', { method: 'GET', path: '/api/library', answers: [{ json: { items: [] }, delayMs: 800 }] });
    const p = await pluginsPage([]);
    try {
        await p.page.waitForSelector('.pl-note');
        assert.equal(await p.text('.pl-note'), 'Loading your plugins…');
        await p.page.waitForFunction(() => pluginsState.items !== null);
        assert.equal(await p.text('.pl-note'), 'No plugins yet. Ask Talvenor for one — “a warm tape saturation effect” or “a soft pad synth”.');
        await p.page.click('[data-act="plugins-seg"][data-v="all"]');
        assert.equal(await p.text('.pl-soon h2'), 'All Plugins');
        assert.equal(await p.text('.pl-soon p'), 'Effects and instruments made by the Zembroline community. Audition any of them on your track and load it in one click.');
        assert.equal(await p.page.locator('[data-act="plugin-new"]').count(), 0);
        await p.page.click('text=Back to your plugins');
        assert.equal(await p.page.locator('[data-act="plugin-new"]').count(), 2);
        await p.closingChecks();
    } finally { await p.close(); }
});

async function renamedTo(p, pid, keys) {
    await p.page.click('.pl-card[data-pid="' + pid + '"] [data-act="plugin-more"]');
    await p.page.click('.menu [data-v="rename"]');
    const field = p.page.locator('#plugRename');
    assert.equal(await field.evaluate((f) => document.activeElement === f && f.selectionStart === 0 && f.selectionEnd === f.value.length), true, 'focused and selected');
    for (const k of keys) {
        if (k.type) await field.pressSequentially(k.type);
        else if (k.press) await field.press(k.press);
        else if (k.blur) await field.evaluate((f) => f.blur());
    }
}

test('renames by table: Enter and leaving keep, Escape cancels, every version is renamed', { skip: skipReason }, async () => {
    const cases = [
        { keys: [{ type: '  Tape   Glow ' }, { press: 'Enter' }], name: 'Tape Glow', files: { 'wt-12': 'Tape Glow v1.2', 'wt-10': 'Tape Glow v1.0' } },
        { keys: [{ type: 'Tape Glow' }, { blur: true }], name: 'Tape Glow', files: { 'wt-12': 'Tape Glow v1.2', 'wt-10': 'Tape Glow v1.0' } },
        { keys: [{ type: 'Tape Glow' }, { press: 'Escape' }], name: 'Warm Tape', files: {} },
        { keys: [{ type: '   ' }, { press: 'Enter' }], name: 'Warm Tape', files: {} },
        { keys: [{ type: 'Warm Tape' }, { press: 'Enter' }], name: 'Warm Tape', files: {} },
        { keys: [{ type: 'x'.repeat(70) }, { press: 'Enter' }], name: 'x'.repeat(60), files: { 'wt-12': 'x'.repeat(60) + ' v1.2', 'wt-10': 'x'.repeat(60) + ' v1.0' } },
        { keys: [{ type: HOSTILE }, { press: 'Enter' }], name: HOSTILE, files: { 'wt-12': HOSTILE + ' v1.2', 'wt-10': HOSTILE + ' v1.0' } },
    ];
    for (const c of cases) {
        await standin.control('clear-requests');
        const p = await pluginsPage(WARM.map((i) => Object.assign({}, i)));
        try {
            await cards(p);
            await renamedTo(p, 'zbp_warmtape01', c.keys);
            assert.equal(await p.page.locator('#plugRename').count(), 0);
            assert.equal(await p.text('.pl-card[data-pid="zbp_warmtape01"] .pl-name'), c.name, 'shown at once');
            const want = Object.keys(c.files).length;
            if (want) {
                await p.page.waitForSelector('.toast:has-text("Renamed to")');
                assert.equal(await p.page.locator('.toast b').last().textContent(), c.name);
            }
            const asked = (await standin.requests('/api/library/rename')).map((r) => JSON.parse(r.body));
            assert.deepEqual(Object.fromEntries(asked.map((b) => [b.fileId, b.name])), c.files, JSON.stringify(c.keys));
            await p.closingChecks();
        } finally { await p.close(); }
    }
});

test('a render while a name is typed (a slot poll, a reload) keeps the typing and renames nothing', { skip: skipReason }, async () => {
    await standin.control('clear-requests');
    const p = await pluginsPage(WARM.map((i) => Object.assign({}, i)));
    try {
        await cards(p);
        await renamedTo(p, 'zbp_warmtape01', [{ type: 'Tape' }]);
        await p.page.evaluate(() => { renderPlugins(); return loadPlugins(); });
        assert.deepEqual(await p.page.$eval('#plugRename', (f) => [f.value, document.activeElement === f, f.selectionStart]), ['Tape', true, 4]);
        assert.equal((await standin.requests('/api/library/rename')).length, 0);
        await p.page.locator('#plugRename').pressSequentially(' Glow');
        await p.page.locator('#plugRename').press('Enter');
        await p.page.waitForSelector('.toast:has-text("Renamed to")');
        assert.equal(await p.text('.pl-card[data-pid="zbp_warmtape01"] .pl-name'), 'Tape Glow');
        await p.closingChecks();
    } finally { await p.close(); }
});

test('a rename that fails for one version puts the name back everywhere', { skip: skipReason }, async () => {
    await standin.control('clear-requests');
    const p = await pluginsPage(WARM.map((i) => Object.assign({}, i)));
    try {
        await cards(p);
        await standin.control('script', { method: 'POST', path: '/api/library/rename', answers: [{ status: 409, json: { message: HOSTILE }, delayMs: 300 }] });
        await renamedTo(p, 'zbp_warmtape01', [{ type: 'Tape Glow' }, { press: 'Enter' }]);
        assert.equal(await p.text('.pl-card[data-pid="zbp_warmtape01"] .pl-name'), 'Tape Glow');
        await p.page.waitForSelector('.toast:has-text("Couldn’t rename it")');
        assert.equal(await p.page.locator('.toast').last().textContent(), 'Couldn’t rename it: ' + HOSTILE);
        assert.equal(await p.text('.pl-card[data-pid="zbp_warmtape01"] .pl-name'), 'Warm Tape');
        // The version that was renamed goes back to its own display name.
        const deadline = Date.now() + 5000;
        let asked;
        do {
            asked = await standin.requests('/api/library/rename');
            if (asked.length < 3) await new Promise((r) => setTimeout(r, 50));
        } while (asked.length < 3 && Date.now() < deadline);
        assert.equal(asked.length, 3);
        const names = await p.page.evaluate(() => ZB.library.list({ tag: 'zb_plugin' }).then((b) => b.items.map((i) => [i.id, i.displayName])));
        assert.deepEqual(Object.fromEntries(names), { 'wt-10': 'Warm Tape v1.0', 'wt-12': 'Warm Tape v1.2', 'sp-10': 'Soft Pad v1.0' });
        await p.closingChecks();
    } finally { await p.close(); }
});

test('deletes by table: every version goes, or the card comes back at its place', { skip: skipReason }, async () => {
    const offline = { status: 0, ok: false, error: 'no connection' };
    const cases = [
        { name: 'online', fail: null, left: ['zbp_softpad001'], toast: 'Deleted Warm Tape', deleted: ['wt-10', 'wt-12'] },
        { name: 'offline', fail: () => offline, left: ['zbp_softpad001', 'zbp_warmtape01'],
            toast: 'Couldn’t delete Warm Tape: You’re offline. Zembroline will reconnect when your connection is back.', deleted: [] },
        { name: 'one version refused', fail: (req) => (req.body.fileId === 'wt-12' ? { status: 500, ok: false, body: { message: HOSTILE } } : undefined),
            left: ['zbp_softpad001', 'zbp_warmtape01'], toast: 'Couldn’t delete Warm Tape: ' + HOSTILE, deleted: ['wt-10'], version: '1.2' },
        { name: 'newest refused', fail: (req) => (req.body.fileId === 'wt-10' ? { status: 500, ok: false, body: { message: 'busy' } } : undefined),
            left: ['zbp_softpad001', 'zbp_warmtape01'], toast: 'Couldn’t delete Warm Tape: busy', deleted: ['wt-12'], version: '1.0' },
    ];
    for (const c of cases) {
        await standin.control('clear-requests');
        const p = await pluginsPage(WARM.map((i) => Object.assign({}, i)));
        try {
            await cards(p);
            if (c.fail) {
                const fail = c.fail;
                p.natives.api_request = function (req) {
                    if (req.path === '/api/library/delete') {
                        const answer = fail(req);
                        if (answer) return new Promise((r) => setTimeout(() => r(answer), 300));
                    }
                    return this.apiRequest(req);
                };
            }
            await p.page.click('.pl-card[data-pid="zbp_warmtape01"] [data-act="plugin-more"]');
            await p.page.click('.menu [data-v="delete"]');
            assert.equal(await p.text('.pl-confirm h2'), 'Delete Warm Tape?');
            assert.match(await p.text('.pl-confirm p'), /every computer you sign in on.*30 days/);
            assert.equal(await p.page.evaluate(() => document.activeElement.textContent), 'Cancel');
            await p.page.click('.pl-confirm [data-act="plugin-delete"]');
            assert.deepEqual((await cards(p)).map((x) => x.pid), ['zbp_softpad001'], c.name + ': gone at once');
            await p.page.waitForSelector('.toast:has-text("Warm Tape")');
            assert.equal(await p.page.locator('.toast').last().textContent(), c.toast, c.name);
            // The list's own order (newest first) is kept; the cards group effects first.
            assert.deepEqual(await p.page.evaluate(() => pluginsState.items.map((r) => r.id)), c.left, c.name);
            assert.equal((await cards(p)).length, c.left.length);
            const gone = (await standin.requests('/api/library/delete')).map((r) => JSON.parse(r.body).fileId).sort();
            assert.deepEqual(gone, c.deleted, c.name);
            if (c.version) assert.equal(await p.page.evaluate(() => findPlugin('zbp_warmtape01').fileIds.length), 1);
            if (c.version) assert.equal(await p.page.evaluate(() => findPlugin('zbp_warmtape01').version), c.version);
            await p.closingChecks();
        } finally { await p.close(); }
    }
});

test('Cancel in the delete dialog keeps everything', { skip: skipReason }, async () => {
    await standin.control('clear-requests');
    const p = await pluginsPage(WARM.map((i) => Object.assign({}, i)));
    try {
        await cards(p);
        await p.page.click('.pl-card[data-pid="zbp_warmtape01"] [data-act="plugin-more"]');
        await p.page.click('.menu [data-v="delete"]');
        await p.page.click('.pl-confirm >> text=Cancel');
        assert.equal(await p.page.locator('.pl-card').count(), 2);
        assert.equal((await standin.requests('/api/library/delete')).length, 0);
    } finally { await p.close(); }
});

test('the more menu and details differ for own and others’ plug-ins', { skip: skipReason }, async () => {
    const items = WARM.concat([item('bo-1', '2026-08-01T10:00:00Z', 'Bo Synth v1.0', { plugin_id: 'zbp_bosynth001', version: '1.0', name: 'Bo Synth',
        kind: 'instrument', author: 'Bo', is_public: true, description: 'Plucky.' })]);
    for (const slots of [true, false]) {
        const p = await pluginsPage(items, { slots });
        try {
            await cards(p);
            const menu = async (pid) => {
                await p.page.click('.pl-card[data-pid="' + pid + '"] [data-act="plugin-more"]');
                const texts = await p.page.$$eval('.menu > *', (els) => els.map((e) => (e.classList.contains('menu-sep') ? '—' : e.textContent)));
                await p.page.keyboard.press('Escape');
                return texts;
            };
            assert.deepEqual(await menu('zbp_warmtape01'), ['Details', 'Change with Talvenor', 'Rename', '—', 'Delete']);
            assert.deepEqual(await menu('zbp_bosynth001'), ['Details', 'Change with Talvenor']);
            const details = async (pid) => {
                await p.page.click('.pl-card[data-pid="' + pid + '"] [data-act="plugin-more"]');
                await p.page.click('.menu [data-v="details"]');
                const r = await p.page.evaluate(() => {
                    const d = document.querySelector('.pl-details');
                    const dts = Array.from(d.querySelectorAll('dt')).map((e) => e.textContent);
                    const dds = Array.from(d.querySelectorAll('dd')).map((e) => e.textContent);
                    return { name: d.querySelector('h2').textContent, sum: d.querySelector('.pl-details-head + p').textContent, facts: dts.map((t, i) => t + ': ' + dds[i]),
                        actions: Array.from(d.querySelectorAll('.pl-details-actions button')).map((b) => b.textContent) };
                });
                await p.page.keyboard.press('Escape');
                return r;
            };
            const load = slots ? ['Load'] : [];
            assert.deepEqual(await details('zbp_warmtape01'), { name: 'Warm Tape', sum: 'Tape saturation with a soft top end.',
                facts: ['Type: Effect · runs in Zembroline FX', 'Made by: You', 'Created: 2 Dec 2026', 'Visibility: Private · only you'],
                actions: load.concat(['Change with Talvenor']) }, 'the package lends its description');
            assert.deepEqual(await details('zbp_bosynth001'), { name: 'Bo Synth', sum: 'Plucky.',
                facts: ['Type: Instrument · runs in Zembroline Instrument', 'Made by: Bo', 'Created: 1 Aug 2026'], actions: load.concat(['Change with Talvenor']) });
            await p.closingChecks();
        } finally { await p.close(); }
    }
});

test('New effect, New instrument and Change with Talvenor open the agent with their prompt', { skip: skipReason }, async () => {
    const p = await pluginsPage(WARM);
    try {
        await cards(p);
        const prompt = () => p.page.evaluate(() => ({ tab: state.tab, text: document.getElementById('prompt').value, focused: document.activeElement.id }));
        const back = () => p.page.evaluate(() => setTab('plugins'));
        await p.page.click('[data-act="plugin-new"][data-v="effect"]');
        assert.deepEqual(await prompt(), { tab: 'agent', text: 'Build me an effect plugin: ', focused: 'prompt' });
        await back();
        await p.page.click('[data-act="plugin-new"][data-v="instrument"]');
        assert.deepEqual(await prompt(), { tab: 'agent', text: 'Build me an instrument plugin: ', focused: 'prompt' });
        await back();
        await p.page.click('.pl-card[data-pid="zbp_warmtape01"] [data-act="plugin-more"]');
        await p.page.click('.menu [data-v="edit"]');
        assert.deepEqual(await prompt(), { tab: 'agent', text: 'Change my Warm Tape plugin (zb:zbp_warmtape01): ', focused: 'prompt' });
        await back();
        await p.page.click('.pl-card[data-pid="zbp_softpad001"] [data-act="plugin-more"]');
        await p.page.click('.menu [data-v="details"]');
        await p.page.click('.pl-details [data-act="plugin-edit"]');
        assert.deepEqual(await prompt(), { tab: 'agent', text: 'Change my Soft Pad plugin (zb:zbp_softpad001): ', focused: 'prompt' });
        assert.equal(await p.page.locator('.dialog').count(), 0);
        await p.closingChecks();
    } finally { await p.close(); }
});

test('signing out forgets the list, so another account never sees it', { skip: skipReason }, async () => {
    const p = await pluginsPage(WARM);
    try {
        await cards(p);
        await p.emit('auth', { state: 'signed-out' });
        assert.equal(await p.page.evaluate(() => pluginsState.items), null);
        await standin.control('library', { items: [WARM[2]] });
        await p.emit('auth', { state: 'signed-in', user: { id: 2, name: 'Cy' } });
        await p.page.waitForFunction(() => state.screen === 'app');
        await p.page.evaluate(() => setTab('plugins'));
        assert.deepEqual((await cards(p)).map((c) => c.pid), ['zbp_softpad001']);
    } finally { await p.close(); }
});

test('focus on the tab reloads a list older than 5 s, not a fresh one nor on another tab', { skip: skipReason }, async () => {
    const p = await pluginsPage(WARM);
    try {
        await cards(p);
        const listings = async () => (await standin.requests('/api/library')).length;
        const focusAfter = async (age, tab) => {
            await standin.control('clear-requests');
            await p.page.evaluate(([age, tab]) => {
                setTab(tab);
                pluginsState.at = Date.now() - age;
                window.dispatchEvent(new Event('focus'));
            }, [age, tab]);
            await p.page.waitForFunction(() => !pluginsState.loading);
            return listings();
        };
        assert.equal(await focusAfter(6000, 'plugins'), 1);
        assert.equal(await focusAfter(4000, 'plugins'), 0);
        assert.equal(await focusAfter(60000, 'sounds'), 0);
    } finally { await p.close(); }
});
