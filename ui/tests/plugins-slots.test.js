'use strict';
// Send to track: the DAW strip, the send menu, 700 ms slot polling, the slots' answers, the one
// toast for a slot that never answers, loads from a chat result, and the tab's screenshot.
const test = require('node:test');
const assert = require('node:assert/strict');
const path = require('path');
const { openPage, pauseClock, startStandin, screen, shutdown, skipReason, HOSTILE, artefactDir } = require('./support/harness.js');
const { natives, slotBus, withSlotNatives, pluginItem: item, SIGNED_IN } = require('./support/natives/plugins-tab.js');

let standin;
test.before(async () => { if (!skipReason) standin = await startStandin(); });
test.after(async () => { await shutdown(); if (standin) standin.stop(); });

const ITEMS = [
    item('wt-12', '2026-12-02T10:00:00Z', 'Warm Tape v1.2', { plugin_id: 'zbp_warmtape01', version: '1.2', name: 'Warm Tape' }),
    item('sp-10', '2026-12-03T10:00:00Z', 'Soft Pad v1.0', { plugin_id: 'zbp_softpad001', version: '1.0', name: 'Soft Pad', kind: 'instrument' }),
];

const FX = { id: 'slot-vox', kind: 'fx', track: 'Vox', colour: '#93d3fb', answer: 'ok' };
const KEYS = { id: 'slot-keys', kind: 'instrument', track: 'Keys', colour: '#a79bf8', answer: 'ok' };

async function slotsPage(slots, opts = {}) {
    await standin.control('library', { items: opts.items || ITEMS });
    const bus = slotBus(slots);
    const p = await openPage(standin, {
        signedIn: true, clock: opts.clock,
        beforeLoad: opts.noNatives ? undefined : (pg) => withSlotNatives(pg.page),
        natives: Object.assign(natives({ bus }), SIGNED_IN, opts.natives || {}),
    });
    p.bus = bus;
    await screen(p, 'app');
    // Toasts leave after 2.9 s: keep every one that was raised.
    await p.page.evaluate(() => {
        window.__toasts = [];
        const shown = window.toast;
        window.toast = function (markup, icon) {
            const el = shown(markup, icon);
            window.__toasts.push(el.textContent);
            return el;
        };
    });
    await p.page.evaluate(() => setTab('plugins'));
    await p.page.waitForFunction(() => pluginsState.items !== null && !pluginsState.loading && document.querySelector('.pl-card'));
    if (opts.clock) await pauseClock(p);
    return p;
}

const toasts = (p) => p.page.evaluate(() => window.__toasts.filter((t) => !/^Signed in as/.test(t)));

async function run(p, ms, step = 350) {
    for (let t = 0; t < ms; t += step) {
        await p.page.clock.runFor(Math.min(step, ms - t));
        await new Promise((r) => setTimeout(r, 25)); // lets native answers land between ticks
    }
}

async function menuEntries(p) {
    return p.page.$$eval('.menu > *', (els) => els.map((e) => (e.classList.contains('menu-label') ? '# ' + e.textContent
        : [e.querySelector('.menu-text > span').textContent, (e.querySelector('small') || {}).textContent || '', e.getAttribute('aria-checked') === 'true'])));
}

async function pick(p, pid, slot) {
    await p.page.click('.pl-card[data-pid="' + pid + '"] [data-act="plugin-send"]');
    await p.page.click('.menu [data-v="' + slot + '"]');
}

test('the DAW strip and the send menu by table of slots', { skip: skipReason }, async () => {
    const slots = [
        FX,
        { id: 'slot-bus', kind: 'fx', track: '', colour: 'red;background:url(https://evil.example/x)', pluginId: 'zbp_warmtape01', pluginName: 'Warm Tape' },
        { id: 'slot-drm', kind: 'fx', track: HOSTILE, pluginId: 'zbp_crusher01', pluginName: HOSTILE },
        KEYS,
    ];
    const p = await slotsPage(slots);
    try {
        await p.page.waitForSelector('.slot-chip');
        assert.equal(await p.text('.daw-head .muted'), '4 Zembroline slots on your tracks');
        const chips = await p.page.$$eval('.slot-chip', (els) => els.map((e) => [e.querySelector('.slot-track').textContent, e.querySelector('.slot-what').textContent,
            e.querySelector('.dot').getAttribute('style') || '', e.querySelectorAll('.slot-what use').length ? e.querySelector('.slot-what use').getAttribute('href') : '']));
        assert.deepEqual(chips, [
            ['Vox', 'Zembroline FX · empty', 'background:#93d3fb', ''],
            ['Unnamed track', 'Warm Tape', '', '#i-sliders-horizontal'],
            [HOSTILE, HOSTILE, '', '#i-sliders-horizontal'],
            ['Keys', 'Zembroline Instrument · empty', 'background:#a79bf8', ''],
        ]);
        assert.equal(await p.text('.pl-card[data-pid="zbp_warmtape01"] .pl-foot'), 'Effect · On Unnamed track');

        await p.page.click('.pl-card[data-pid="zbp_warmtape01"] [data-act="plugin-send"]');
        assert.deepEqual(await menuEntries(p), ['# Load Warm Tape on…', ['Vox', 'Empty Zembroline FX', false],
            ['Unnamed track', 'Already here · reload it', true], [HOSTILE, 'Replaces ' + HOSTILE, false]]);
        await p.page.keyboard.press('Escape');
        await p.page.click('.pl-card[data-pid="zbp_softpad001"] [data-act="plugin-send"]');
        assert.deepEqual(await menuEntries(p), ['# Load Soft Pad on…', ['Keys', 'Empty Zembroline Instrument', false]]);
        await p.page.keyboard.press('Escape');

        // Only one kind on the tracks: the other kind says how to get a slot, and picking does nothing.
        p.bus.slots = [KEYS];
        await p.page.evaluate(() => pollSlots());
        assert.equal(await p.text('.daw-head .muted'), '1 Zembroline slot on your tracks');
        await p.page.click('.pl-card[data-pid="zbp_warmtape01"] [data-act="plugin-send"]');
        assert.deepEqual(await menuEntries(p), ['# No Zembroline FX on a track yet', ['Add Zembroline FX to an audio track in your DAW', 'It appears here a second later', false]]);
        await p.page.click('.menu [data-act="menu-pick"]');
        p.bus.slots = [];
        await p.page.evaluate(() => pollSlots());
        await p.page.click('.pl-card[data-pid="zbp_softpad001"] [data-act="plugin-send"]');
        assert.deepEqual(await menuEntries(p), ['# No Zembroline Instrument on a track yet',
            ['Add Zembroline Instrument to a MIDI track in your DAW', 'It appears here a second later', false]]);
        await p.page.click('.menu [data-act="menu-pick"]');
        assert.equal(p.named('slots_load').length, 0);
        assert.equal(await p.text('.daw-empty'), 'Put Zembroline FX on an audio track, or Zembroline Instrument on a MIDI track, and it shows up here. Then load any plugin below straight onto that track.');
        await p.closingChecks();
    } finally { await p.close(); }
});

test('without the slot natives there is no strip, no Load and no polling', { skip: skipReason }, async () => {
    const p = await slotsPage([FX], { noNatives: true });
    try {
        assert.equal(await p.page.locator('.daw-strip').count(), 0);
        assert.equal(await p.page.locator('[data-act="plugin-send"]').count(), 0);
        await new Promise((r) => setTimeout(r, 900));
        assert.equal(p.named('slots_list').length, 0);
        await p.closingChecks();
    } finally { await p.close(); }
});

test('slots are polled every 700 ms while the tab shows or a load waits', { skip: skipReason }, async () => {
    const p = await slotsPage([FX, KEYS], { clock: true });
    try {
        await p.page.evaluate(() => {
            window.__polls = [];
            const list = ZBHost.slots.list;
            ZBHost.slots.list = () => { window.__polls.push(Date.now()); return list(); };
        });
        await run(p, 7000);
        const times = await p.page.evaluate(() => window.__polls);
        assert.ok(times.length >= 9 && times.length <= 10, times.length + ' polls in 7 s');
        assert.ok(times.slice(1).every((t, i) => t - times[i] === 700), 'every 700 ms: ' + times.map((t) => t - times[0]).join(' '));

        const count = () => p.page.evaluate(() => window.__polls.length);
        await p.page.evaluate(() => setTab('sounds'));
        let before = await count();
        await run(p, 2800);
        assert.equal(await count(), before, 'another tab and nothing pending: no polls');

        p.bus.slot('slot-vox').answer = 'never';
        await p.page.evaluate(() => setTab('plugins'));
        await pick(p, 'zbp_warmtape01', 'slot-vox');
        await p.page.waitForFunction(() => Object.keys(slotsState.pending).length === 1);
        await p.page.evaluate(() => setTab('sounds'));
        before = await count();
        await run(p, 2800);
        assert.equal(await count() - before, 4, 'a waiting load keeps polling');
        await p.closingChecks();
    } finally { await p.close(); }
});

test('slot answers by table: ok, an error, never, gone', { skip: skipReason }, async () => {
    const cases = [
        // The slot picks the request up at once and answers at the next poll, within 700 ms;
        // one that never answers is given up at the first poll past 15 s.
        { answer: 'ok', quiet: 0, by: 700, toast: 'Warm Tape is on Vox', chip: 'Warm Tape' },
        { answer: HOSTILE, quiet: 0, by: 700, toast: 'Couldn’t load Warm Tape on Vox: ' + HOSTILE, chip: 'Zembroline FX · empty' },
        { answer: 'never', quiet: 14900, by: 800, toast: 'Couldn’t reach that track’s Zembroline FX. Is the project still open?', chip: 'Zembroline FX · empty' },
        { answer: 'ok', gone: true, quiet: 14900, by: 800, toast: 'Couldn’t reach that track’s Zembroline FX. Is the project still open?' },
    ];
    for (const c of cases) {
        const p = await slotsPage([Object.assign({}, FX, { answer: c.answer }), KEYS], { clock: true });
        try {
            await pick(p, 'zbp_warmtape01', 'slot-vox');
            const load = p.named('slots_load');
            assert.deepEqual(load.map((x) => x.params), [['slot-vox', { pluginId: 'zbp_warmtape01', version: '1.2', name: 'Warm Tape' }]]);
            if (c.gone) p.bus.slot('slot-vox').gone = true;
            await p.page.waitForSelector('.pl-card[data-pid="zbp_warmtape01"] .pl-badge');
            assert.equal(await p.text('.pl-card[data-pid="zbp_warmtape01"] .pl-badge'), 'Loading…');
            if (!c.gone) assert.equal(await p.text('.slot-chip[data-slot="slot-vox"] .slot-what'), 'Loading Warm Tape…');
            await run(p, c.quiet);
            assert.deepEqual(await toasts(p), [], c.answer + ': nothing in ' + c.quiet + ' ms');
            await run(p, c.by);
            assert.deepEqual(await toasts(p), [c.toast], String(c.answer));
            await run(p, 14000, 700);
            assert.deepEqual(await toasts(p), [c.toast], c.answer + ': exactly one toast');
            assert.equal(await p.page.locator('.pl-badge').count(), 0);
            assert.equal(await p.page.locator('.pl-card[data-pid="zbp_warmtape01"] [data-act="plugin-send"]').count(), 1);
            if (c.chip) assert.equal(await p.text('.slot-chip[data-slot="slot-vox"] .slot-what'), c.chip);
            await p.closingChecks();
        } finally { await p.close(); }
    }
});

test('loads to different slots wait side by side and are matched by slot and request', { skip: skipReason }, async () => {
    const second = { id: 'slot-gtr', kind: 'fx', track: 'Guitar', answer: 'Sample rate not supported.' };
    const p = await slotsPage([FX, second, KEYS], { clock: true });
    try {
        await pick(p, 'zbp_warmtape01', 'slot-vox');
        // The card shows "Loading…" while its load waits; the menu still sends it elsewhere.
        await p.page.evaluate(() => openSendMenu(document.querySelector('.pl-card[data-pid="zbp_warmtape01"]'), 'zbp_warmtape01'));
        await p.page.click('.menu [data-v="slot-gtr"]');
        await pick(p, 'zbp_softpad001', 'slot-keys');
        // Every poll moves every slot on, so the first answers may already be in.
        await p.waitCalls('slots_load', 3);
        await run(p, 2100, 700);
        assert.deepEqual((await toasts(p)).sort(), ['Couldn’t load Warm Tape on Guitar: Sample rate not supported.', 'Soft Pad is on Keys', 'Warm Tape is on Vox']);
        assert.equal(await p.text('.pl-card[data-pid="zbp_softpad001"] .pl-foot'), 'Instrument · On Keys');
    } finally { await p.close(); }
});

test('a failed load request says which track it could not reach', { skip: skipReason }, async () => {
    const cases = [
        { native: null, gone: true, toast: 'Couldn’t reach Vox: That plugin slot is gone' },
        { native: () => ({ ok: false }), toast: 'Couldn’t reach Vox: it closed' },
        { native: () => ({ ok: true }), toast: 'Couldn’t reach Vox: it closed' },
        { native: () => ({ ok: false, error: HOSTILE }), toast: 'Couldn’t reach Vox: ' + HOSTILE },
    ];
    for (const c of cases) {
        const p = await slotsPage([FX], c.native ? { natives: { slots_load: c.native } } : {});
        try {
            await p.page.click('.pl-card[data-pid="zbp_warmtape01"] [data-act="plugin-send"]');
            if (c.gone) p.bus.slot('slot-vox').gone = true;
            await p.page.click('.menu [data-v="slot-vox"]');
            await p.page.waitForFunction(() => window.__toasts.some((t) => t.startsWith('Couldn’t reach')));
            assert.deepEqual((await toasts(p)).filter((t) => t.startsWith('Couldn’t')), [c.toast]);
            assert.equal(await p.page.evaluate(() => Object.keys(slotsState.pending).length), 0);
            await p.closingChecks();
        } finally { await p.close(); }
    }
});

test('Load in the details dialog opens the send menu at the card’s Load button', { skip: skipReason }, async () => {
    const p = await slotsPage([FX, KEYS]);
    try {
        await p.page.click('.pl-card[data-pid="zbp_softpad001"] [data-act="plugin-more"]');
        await p.page.click('.menu [data-v="details"]');
        await p.page.click('.pl-details [data-act="plugin-send"]');
        assert.equal(await p.page.evaluate(() => overlay.anchor === document.querySelector('.pl-card[data-pid="zbp_softpad001"] [data-act="plugin-send"]')), true);
        assert.deepEqual(await menuEntries(p), ['# Load Soft Pad on…', ['Keys', 'Empty Zembroline Instrument', false]]);
        await p.closingChecks();
    } finally { await p.close(); }
});

test('a plug-in built in the chat loads from its result card and opens the tab', { skip: skipReason }, async () => {
    const p = await slotsPage([FX, KEYS]);
    try {
        await p.page.evaluate(() => {
            addAsset({ id: 'f-ff1', kind: 'text', name: 'Fresh Fuzz', fileId: 'ff1',
                zbPlugin: { plugin_id: 'zbp_freshfuzz1', name: 'Fresh Fuzz', kind: 'effect', version: '1.0.0', description: 'Gated fuzz.' } });
            addAsset({ id: 'f-wt', kind: 'text', name: 'Warm Tape', fileId: 'wt-12', zbPlugin: { plugin_id: 'zbp_warmtape01', name: 'Warm Tape', kind: 'effect', version: '1.2' } });
            setTab('agent');
            document.getElementById('viewAgent').innerHTML = ['f-ff1', 'f-wt'].map((id) => '<div class="zbp-card" data-id="' + id + '">' +
                '<button type="button" data-act="chat-plugin-load">Load</button><button type="button" data-act="chat-plugin-open">Open in Plugins</button></div>').join('');
        });
        await p.page.click('[data-id="f-ff1"] [data-act="chat-plugin-load"]');
        await p.page.waitForSelector('.menu');
        assert.deepEqual(await menuEntries(p), ['# Load Fresh Fuzz on…', ['Vox', 'Empty Zembroline FX', false]]);
        await p.page.click('.menu [data-v="slot-vox"]');
        assert.deepEqual(p.named('slots_load').map((c) => c.params), [['slot-vox', { pluginId: 'zbp_freshfuzz1', version: '1.0.0', name: 'Fresh Fuzz' }]]);
        const row = await p.page.evaluate(() => { const r = findPlugin('zbp_freshfuzz1'); return [r.name, r.kind, r.summary, r.author, r.fileIds.join(' ')]; });
        assert.deepEqual(row, ['Fresh Fuzz', 'effect', 'Gated fuzz.', '', 'ff1']);
        await p.page.click('[data-id="f-wt"] [data-act="chat-plugin-load"]');
        await p.page.waitForSelector('.menu');
        await p.page.keyboard.press('Escape');
        assert.equal(await p.page.evaluate(() => pluginsState.items.filter((r) => r.id === 'zbp_warmtape01').length), 1, 'a listed plug-in is not added twice');

        await standin.control('clear-requests');
        await p.page.click('[data-id="f-wt"] [data-act="chat-plugin-open"]');
        assert.equal(await p.page.evaluate(() => state.tab), 'plugins');
        await p.page.waitForFunction(() => pluginsState.items !== null && !pluginsState.loading);
        assert.equal((await standin.requests('/api/library')).length, 1, 'the list is read again');
        assert.equal(await p.page.evaluate(() => findPlugin('zbp_freshfuzz1')), null, 'the library has the last word');
        await p.closingChecks();
    } finally { await p.close(); }
});

test('screenshot: the Plugins tab with slots', { skip: skipReason }, async () => {
    const items = ITEMS.concat([
        item('gh-10', '2026-11-20T10:00:00Z', 'Glass Hall v1.0', { plugin_id: 'zbp_glasshall1', version: '1.0', name: 'Glass Hall', description: 'A bright plate reverb.',
            author: { name: 'Bo', id: 7 } }),
    ]);
    const slots = [
        Object.assign({}, FX, { pluginId: 'zbp_warmtape01', pluginName: 'Warm Tape', version: '1.2' }),
        { id: 'slot-drums', kind: 'fx', track: 'Drums', colour: '#f5b994', answer: 'never' },
        KEYS,
    ];
    const p = await slotsPage(slots, { items });
    try {
        await pick(p, 'zbp_glasshall1', 'slot-drums');
        await p.page.waitForSelector('.pl-badge');
        await p.page.evaluate(() => { document.getElementById('toasts').innerHTML = ''; });
        await p.page.waitForTimeout(200);
        await p.page.screenshot({ path: path.join(artefactDir(), 'page-plugins-slots.png'), animations: 'disabled' });
        await p.closingChecks();
    } finally { await p.close(); }
});
