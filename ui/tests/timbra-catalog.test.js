'use strict';
// The Timbra catalogue: which rows become which models, load failures, the browse view and the
// training watch with its reload.
const test = require('node:test');
const assert = require('node:assert/strict');
const path = require('path');
const { pauseClock, openPage, startStandin, screen, shutdown, skipReason, HOSTILE, artefactDir } = require('./support/harness.js');

let standin;
test.before(async () => { if (!skipReason) standin = await startStandin({ registryFirst: 'timbra' }); });
test.after(async () => { await shutdown(); if (standin) standin.stop(); });

const SIGNED_IN = { auth_state: () => ({ state: 'signed-in', configured: true, user: { id: 1, name: 'Ada', email: 'ada@example.com' } }) };
const DAY = 86400000;
const ALL_SEVEN = ['voice/community', 'voice/public', 'voice/private', 'instrument/community', 'instrument/private', 'public', 'identity'];

async function appPage(catalog, opts = {}) {
    await standin.control('catalog', Object.assign({ voiceModels: {}, timbraPublic: [], timbraByArtist: [], fail: [], styles: {} }, catalog));
    const p = await openPage(standin, Object.assign({ signedIn: true }, opts, { natives: Object.assign({}, SIGNED_IN, opts.natives || {}) }));
    await screen(p, 'app');
    await p.page.waitForFunction(() => state.timbraLoaded && Array.from(document.querySelectorAll('.toast')).some((t) => /^Signed in/.test(t.textContent)));
    await p.page.evaluate(() => document.querySelectorAll('.coach, .toast').forEach((el) => el.remove()));
    return p;
}

const ago = (ms) => new Date(Date.now() - ms).toISOString();

function fixture() {
    return {
        voiceModels: {
            'voice/community': [
                { id: 'c1', modelName: 'Nova', status: 'completed', previewDemoUrl: 'https://cdn.example.com/nova.mp3', modelCoverart: 'https://img.example.com/nova.png' },
                { id: 'c2', modelName: 'Half uploaded', status: 'uploaded' },
                { id: 'c3', modelName: 'Broken', status: 'FAILED' },
                { id: 'dup', modelName: 'Dup first' },
                { id: 'm1', modelName: 'Mine too' },
                { status: 'completed' },
            ],
            'voice/public': [{ id: 'dup', modelName: 'Dup second' }, { id: 'p1', modelName: HOSTILE, kind: 'instrument' }],
            'voice/private': [
                { zb_voice_id: 'z1', name: 'Quick me', created_at: ago(DAY) },
                { id: 'm1', modelName: 'Mine', status: 'completed', createdAt: ago(5 * DAY) },
                { id: 'm2', modelName: 'Learning', status: 'training', currentEpoch: 3, epoch: 10, createdAt: ago(DAY) },
                { id: 'm3', modelName: 'Stuck', status: 'training', createdAt: ago(3 * DAY) },
                { id: 'm4', modelName: 'Oops', status: 'error' },
                { id: 'm5', modelName: 'Went wrong', status: 'training_failed' },
                { id: 'm6', modelName: 'Cancelled one', status: 'Canceled' },
            ],
            'instrument/community': [{ id: 'i1', name: 'Cello' }, {}],
            'instrument/private': [{ id: 'i9', name: 'My guitar' }],
        },
        timbraPublic: [{ timbra_id: 't1', timbra_name: 'Sunset', category: 'Lo-fi', tags: ['warm'], generationcount: 12, timbra_coverart: 'https://img.example.com/broken.png' }],
        timbraByArtist: [{ timbra_id: 't9', artist_name: 'Ada', timbra_status: 'Training' }],
    };
}

test('the catalogue keeps the right rows, once each, as own or catalogue models', { skip: skipReason }, async () => {
    const p = await appPage(fixture());
    try {
        const r = await p.page.evaluate(() => ({
            mine: state.timbraMine.slice(), lib: state.timbraLib.slice(),
            models: Object.fromEntries(state.timbraMine.concat(state.timbraLib).map((id) => {
                const a = getA(id);
                return [id, { kind: a.kind, type: a.timbraType, name: a.name, desc: a.desc, mine: a.mine, tags: a.tags, failed: !!a.failed, clone: a.cloneId || null,
                    training: a.training ? { p: a.training.p, cur: a.training.cur, total: a.training.total, stale: a.training.stale } : null, inst: a.inst }];
            })),
        }));
        assert.deepEqual(r.mine, ['timbra-clone-z1', 'timbra-v-m1', 'timbra-v-m2', 'timbra-v-m3', 'timbra-v-m5', 'timbra-i-i9', 'timbra-a-t9']);
        assert.deepEqual(r.lib, ['timbra-v-c1', 'timbra-v-dup', 'timbra-v-p1', 'timbra-i-i1', 'timbra-a-t1']);
        const m = r.models;
        // [id, type, name, desc, mine, tags, failed, clone id, training]
        const rows = [
            ['timbra-clone-z1', 'voice', 'Quick me', 'Instant voice clone', true, ['Only you'], false, 'z1', null],
            ['timbra-v-m1', 'voice', 'Mine', 'Voice model', true, ['Only you'], false, null, null],
            ['timbra-v-m2', 'voice', 'Learning', 'Voice model', true, ['Only you'], false, null, { p: 0.3, cur: 3, total: 10, stale: false }],
            ['timbra-v-m3', 'voice', 'Stuck', 'Voice model', true, ['Only you'], false, null, { p: 0, cur: 0, total: 0, stale: true }],
            ['timbra-v-m5', 'voice', 'Went wrong', 'Voice model', true, ['Only you'], true, null, null],
            ['timbra-i-i9', 'instrument', 'My guitar', 'Instrument', true, ['Only you'], false, null, null],
            ['timbra-a-t9', 'artist', 'Ada', 'Artist style', true, [], false, null, { p: 0 }],
            ['timbra-v-dup', 'voice', 'Dup first', 'Voice model', false, [], false, null, null],
            ['timbra-v-p1', 'voice', HOSTILE, 'Instrument', false, [], false, null, null],
            ['timbra-i-i1', 'instrument', 'Cello', 'Instrument', false, ['Studio-recorded'], false, null, null],
            ['timbra-a-t1', 'artist', 'Sunset', 'Lo-fi', false, ['warm'], false, null, null],
        ];
        for (const [id, type, name, desc, mine, tags, failed, clone, training] of rows) {
            const got = m[id];
            assert.equal(got.kind, 'timbra', id);
            assert.deepEqual([got.type, got.name, got.desc, got.mine, got.tags, got.failed, got.clone], [type, name, desc, mine, tags, failed, clone], id);
            if (training && 'cur' in training) assert.deepEqual(got.training, training, id);
            else assert.equal(!!got.training, !!training, id);
        }
        assert.equal(m['timbra-a-t9'].inst, 'song');
        assert.equal(m['timbra-v-m1'].inst, 'vocals');
        await p.closingChecks();
    } finally { await p.close(); }
});

test('training lines read epochs, percent, stalled, queued and preparing', { skip: skipReason }, async () => {
    const p = await appPage({});
    try {
        const cases = [
            [{ p: 0.3, cur: 3, total: 10 }, 'Epoch 3 of 10 · 30%'],
            [{ p: 0.42, cur: 0, total: 0 }, 'Training · 42%'],
            [{ p: 0, stale: true, started: 'Dec 24' }, 'Stalled · started Dec 24 · never got going'],
            [{ p: 0, status: 'queued' }, 'Queued · started just now'],
            [{ p: 0, status: 'Pending', started: 'Yesterday' }, 'Queued · started Yesterday'],
            [{ p: 0, status: 'training', started: 'Yesterday' }, 'Preparing · started Yesterday'],
            [{ p: 0 }, 'Preparing · started just now'],
        ];
        const got = await p.page.evaluate((list) => list.map(([t]) => {
            const d = document.createElement('div');
            d.innerHTML = trainingLine(t);
            return d.textContent;
        }), cases);
        assert.deepEqual(got, cases.map((c) => c[1]));
        await p.closingChecks();
    } finally { await p.close(); }
});

test('browse: sections, cards, badges, a broken picture, filter and search', { skip: skipReason }, async () => {
    const p = await appPage(fixture(), { beforeLoad: (pg) => pg.page.route('https://img.example.com/broken.png', (r) => r.fulfill({ status: 404, body: '' })) });
    try {
        await p.page.evaluate(() => { state.timbraSaved.add('timbra-i-i1'); setTab('timbra'); });
        await p.page.waitForFunction(() => document.querySelectorAll('#timbracard-timbra-a-t1 img').length === 0);
        const r = await p.page.evaluate(() => {
            const sections = Array.from(document.querySelectorAll('.tb-section'));
            const ids = (s) => Array.from(s.querySelectorAll('.tb-card[id]')).map((c) => c.id.replace('timbracard-', ''));
            return {
                yours: ids(sections[0]), explore: ids(sections[1]), count: sections[1].querySelector('.tb-count').textContent,
                stuck: document.querySelector('#timbracard-timbra-v-m3 .tb-training').textContent,
                learning: document.querySelector('#timbracard-timbra-v-m2 .tb-training').textContent,
                mineBadge: document.querySelector('#timbracard-timbra-v-m1 .tb-badge').textContent,
                celloBadge: document.querySelector('#timbracard-timbra-i-i1 .tb-badge').textContent,
                celloHeart: document.querySelector('#timbracard-timbra-i-i1 [data-act="timbra-save"]').getAttribute('aria-label'),
                novaImg: document.querySelectorAll('#timbracard-timbra-v-c1 img').length,
                ownHeart: document.querySelectorAll('#timbracard-timbra-v-m1 [data-act="timbra-save"]').length,
                preview: document.querySelectorAll('#timbracard-timbra-v-m2 [data-act="timbra-preview"]').length,
                hostile: document.querySelector('#timbracard-timbra-v-p1 .name').textContent,
                sunsetFoot: document.querySelector('#timbracard-timbra-a-t1 .tb-tags').textContent,
                tile: document.querySelector('#timbracard-timbra-clone-z1 .tile').getAttribute('data-hue') + ' ' +
                    document.querySelector('#timbracard-timbra-v-p1 .tile').getAttribute('data-hue'),
            };
        });
        assert.deepEqual(r.yours, ['timbra-clone-z1', 'timbra-v-m1', 'timbra-v-m2', 'timbra-v-m3', 'timbra-v-m5', 'timbra-i-i9', 'timbra-a-t9', 'timbra-i-i1']);
        assert.deepEqual(r.explore, ['timbra-v-c1', 'timbra-v-dup', 'timbra-v-p1', 'timbra-i-i1', 'timbra-a-t1']);
        assert.equal(r.count, '5 models');
        assert.equal(r.stuck, 'Stalled · started ' + await p.page.evaluate((d) => whenLabel(d), fixture().voiceModels['voice/private'][3].createdAt) + ' · never got going');
        assert.equal(r.learning, 'Epoch 3 of 10 · 30%');
        assert.deepEqual([r.mineBadge, r.celloBadge, r.celloHeart, r.novaImg, r.ownHeart, r.preview], ['Only you', 'Studio-recorded', 'Remove from your Timbra', 1, 0, 0]);
        assert.equal(r.hostile, HOSTILE);
        assert.equal(r.sunsetFoot, 'warm');
        assert.equal(r.tile, 'magenta copper', 'a clone and a voice model of kind instrument take their own tiles');

        await p.page.click('[data-act="timbra-filter"][data-v="instrument"]');
        assert.deepEqual(await p.page.$$eval('.tb-section:nth-child(2) .tb-card[id]', (els) => els.map((e) => e.id)), ['timbracard-timbra-i-i1']);
        await p.page.click('[data-act="timbra-filter"][data-v="all"]');
        await p.page.fill('#timbraSearch', 'lo-fi');
        assert.deepEqual(await p.page.$$eval('.tb-section:nth-child(2) .tb-card[id]', (els) => els.map((e) => e.id)), ['timbracard-timbra-a-t1']);
        await p.page.fill('#timbraSearch', '<b>zz');
        assert.equal(await p.text('.tb-section:nth-child(2) p.muted:last-child'), 'No Timbra matches “<b>zz”. Train your own');
        await p.page.fill('#timbraSearch', '');

        await p.page.click('#timbracard-timbra-i-i1 [data-act="timbra-save"]');
        assert.equal(await p.page.evaluate(() => state.timbraSaved.has('timbra-i-i1')), false);
        assert.deepEqual(await p.page.locator('.toast').allTextContents(), ['Cello removed from your Timbra']);
        await p.page.screenshot({ path: path.join(artefactDir(), 'timbra-browse.png') });
        await p.closingChecks();
    } finally { await p.close(); }
});

test('a failed request leaves out only its part; all seven failing offers Try again', { skip: skipReason }, async () => {
    const p = await appPage(Object.assign(fixture(), { fail: ['voice/public', 'instrument/private', 'public'] }));
    try {
        const r = await p.page.evaluate(() => ({ mine: state.timbraMine.length, lib: state.timbraLib.slice(), failed: state.timbraFailed }));
        assert.deepEqual(r, { mine: 6, lib: ['timbra-v-c1', 'timbra-v-dup', 'timbra-i-i1'], failed: false });

        await standin.control('catalog', { fail: ALL_SEVEN });
        await p.page.evaluate(() => { setTab('timbra'); return loadTimbra(); });
        assert.equal(await p.page.evaluate(() => state.timbraFailed), true);
        assert.equal(await p.text('.tb-section:nth-child(2) p.muted:last-child'), 'Couldn’t load Timbra. Try again');

        await standin.control('catalog', { fail: [] });
        await p.page.click('[data-act="timbra-reload"]');
        await p.page.waitForFunction(() => state.timbraLib.length === 5);
        assert.equal(await p.page.evaluate(() => state.timbraFailed), false);
        await p.closingChecks();
    } finally { await p.close(); }
});

test('the empty and loading texts of Explore', { skip: skipReason }, async () => {
    const p = await appPage({});
    try {
        const r = await p.page.evaluate(() => {
            setTab('timbra');
            const loaded = document.querySelector('.tb-section:nth-child(2) p.muted:last-child').textContent;
            state.timbraLoaded = false;
            renderTimbra();
            return [loaded, document.querySelector('.tb-section:nth-child(2) p.muted:last-child').textContent];
        });
        assert.deepEqual(r, ['No Timbra to explore yet.', 'Loading Timbra…']);
        await p.closingChecks();
    } finally { await p.close(); }
});

test('the watch: ready and failed toasts, one reload after 60000 ms, forgotten after 6 hours', { skip: skipReason }, async () => {
    const p = await appPage({ voiceModels: { 'voice/private': [
        { id: 'w1', modelName: 'Wave', status: 'training', createdAt: ago(60000) },
        { id: 'w2', modelName: 'Sad', status: 'failed' },
        { id: 'w3', modelName: 'Gone', status: 'cancelled' },
    ] } }, { clock: true });
    try {
        await pauseClock(p);
        const before = (await standin.requests('/api/timbra/identity')).length;
        await p.page.evaluate(() => { ['Wave', 'Sad', 'Ghost', 'Wave'].forEach((n) => watchTraining(n)); });
        assert.deepEqual(await p.page.locator('.toast').allTextContents(), ['“Sad” didn’t finish training']);
        assert.deepEqual(await p.page.evaluate(() => Array.from(timbraWatch.keys())), ['Wave', 'Ghost']);

        await standin.control('catalog', { voiceModels: { 'voice/private': [
            { id: 'w1', modelName: 'Wave', status: 'completed' }, { id: 'w3', modelName: 'Gone', status: 'cancelled' },
        ] } });
        await p.page.clock.runFor(59999);
        assert.equal((await standin.requests('/api/timbra/identity')).length, before, 'no reload before 60000 ms');
        await p.page.clock.runFor(1);
        await p.page.waitForFunction(() => !timbraWatch.has('Wave'));
        assert.equal((await standin.requests('/api/timbra/identity')).length, before + 1, 'one reload for several names');
        assert.ok((await p.page.locator('.toast').allTextContents()).includes('“Wave” is ready. Try it on a vocal.'));

        // A name whose failed row the catalogue drops still ends its watch.
        await p.page.evaluate(() => watchTraining('Gone'));
        assert.ok((await p.page.locator('.toast').allTextContents()).includes('“Gone” didn’t finish training'));

        await p.page.evaluate(() => { timbraWatch.set('Ghost', Date.now() - 6 * 3600000 - 1); watchTraining(); });
        assert.deepEqual(await p.page.evaluate(() => timbraWatch.size), 0);
        await p.closingChecks();
    } finally { await p.close(); }
});
