'use strict';
// The Library tab (paging, search, scroll, filters, items as assets, thumbnails) and the player bar.
const test = require('node:test');
const assert = require('node:assert/strict');
const path = require('path');
const { PNG } = require('pngjs');
const { openPage, startStandin, screen, shutdown, skipReason, HOSTILE, artefactDir, pauseClock } = require('./support/harness.js');

// A seeded 48 x 48 picture per address, so thumbnails show in the screenshot.
function picture(seed) {
    const png = new PNG({ width: 48, height: 48 });
    let h = 0;
    for (const c of seed) h = (h * 31 + c.charCodeAt(0)) >>> 0;
    for (let y = 0; y < 48; y++) {
        for (let x = 0; x < 48; x++) {
            const i = (y * 48 + x) * 4;
            png.data[i] = (h >> 16) & 255 ^ x * 4;
            png.data[i + 1] = (h >> 8) & 255 ^ y * 4;
            png.data[i + 2] = 160;
            png.data[i + 3] = 255;
        }
    }
    return PNG.sync.write(png);
}

let standin;
test.before(async () => { if (!skipReason) standin = await startStandin({ registryFirst: 'agent-library' }); });
test.after(async () => { await shutdown(); if (standin) standin.stop(); });
test.beforeEach(async () => {
    if (skipReason) return;
    await standin.control('reset');
    await standin.control('library', { requireAuth: false });
});

const SIGNED_IN = { auth_state: () => ({ state: 'signed-in', configured: true, user: { id: 1, name: 'Ada', email: 'ada@example.com', initial: 'A' } }) };

// Calls a test records through its spies.
function otherViews() {
    window.__calls = [];
}

async function libPage(opts = {}) {
    const p = await openPage(standin, Object.assign({ signedIn: true }, opts, {
        natives: Object.assign({}, SIGNED_IN, opts.natives || {}),
        beforeLoad: (pg) => pg.page.addInitScript(otherViews),
    }));
    await screen(p, 'app');
    return p;
}

function items(n, from = 0, extra = () => ({})) {
    const out = [];
    for (let i = from; i < from + n; i++) {
        out.push(Object.assign({ id: 'it-' + String(i).padStart(5, '0'), mimeType: 'audio/mpeg', blobHash: 'sha256:b' + i, displayName: 'Item ' + i,
            createdAt: '2026-11-' + String(1 + Math.floor(i / 1000)).padStart(2, '0') + 'T00:00:00.' + String(999 - (i % 1000)).padStart(3, '0') + 'Z' }, extra(i)));
    }
    return out;
}

const listings = async () => (await standin.requests('/api/library')).map((r) => Object.fromEntries(new URLSearchParams(r.query)));
const idle = (p) => p.page.waitForFunction(() => !state.libLoading);

test('pages of 50 follow the cursor; a short page ends the list, a full last page costs one empty page', { skip: skipReason }, async () => {
    for (const [count, pages] of [[120, 3], [50, 2]]) {
        await standin.control('reset');
        await standin.control('library', { requireAuth: false, items: items(count) });
        const p = await libPage();
        try {
            await p.page.evaluate(() => setTab('library'));
            await idle(p);
            for (let i = 0; i < 4; i++) {
                await p.page.evaluate(() => loadLibrary(false));
                await idle(p);
            }
            const qs = await listings();
            assert.equal(qs.length, pages, count + ' items take ' + pages + ' pages');
            assert.deepEqual(qs.map((q) => q.pageLimit), Array(pages).fill('50'));
            assert.equal(qs[0].afterId, undefined);
            assert.equal(qs[1].afterId, 'it-00049');
            assert.equal(qs[1].afterCreatedAt, items(50)[49].createdAt);
            const r = await p.page.evaluate(() => ({ n: state.library.length, done: state.libDone, rows: document.querySelectorAll('#libRows .lrow').length }));
            assert.deepEqual(r, { n: count, done: true, rows: count });
            await p.closingChecks();
        } finally { await p.close(); }
    }
});

test('a search typed during a load restarts the list once that load ends; the search waits 300 ms', { skip: skipReason }, async () => {
    await standin.control('library', { items: items(60, 0, (i) => ({ displayName: i % 2 ? 'Bass ' + i : 'Keys ' + i })) });
    await standin.control('script', { method: 'GET', path: '/api/library', answers: [{ delayMs: 600, json: { items: items(50, 5000) } }] });
    const p = await libPage({ clock: true });
    try {
        await p.page.evaluate(() => setTab('library'));
        await p.page.waitForFunction(() => state.libLoading);
        await pauseClock(p);
        await p.page.fill('#libSearch', 'bas');
        await p.page.clock.runFor(200);
        await p.page.fill('#libSearch', 'bass');
        await p.page.clock.runFor(299);
        assert.equal((await listings()).length, 1, 'nothing before 300 ms of quiet');
        await p.page.clock.runFor(1);
        assert.equal(await p.page.evaluate(() => state.libQuery), 'bass');
        await p.page.clock.resume();
        await p.page.waitForFunction(() => !state.libLoading && state.library.length === 30);
        const qs = await listings();
        assert.deepEqual(qs.map((q) => [q.q, q.afterId]), [[undefined, undefined], ['bass', undefined]]);
        assert.ok(await p.page.evaluate(() => state.library.every((id) => /Bass/.test(getA(id).name))), 'the first load\'s page was dropped by the reset');
        await p.page.fill('#libSearch', 'nothing here');
        await p.page.waitForFunction(() => !state.libLoading && document.querySelector('.lib-empty'));
        assert.equal(await p.text('.lib-empty'), 'Nothing matches “nothing here”.');
        await p.closingChecks();
    } finally { await p.close(); }
});

test('scrolling within 300 px of the end loads the next page', { skip: skipReason }, async () => {
    await standin.control('library', { items: items(150) });
    const p = await libPage();
    try {
        await p.page.evaluate(() => setTab('library'));
        await idle(p);
        const to = (gap) => p.page.evaluate((g) => {
            const el = document.getElementById('libScroll');
            el.scrollTop = el.scrollHeight - el.clientHeight - g;
            el.dispatchEvent(new Event('scroll'));
            return el.scrollHeight - el.clientHeight - el.scrollTop;
        }, gap);
        assert.equal(await to(301), 301);
        await p.page.waitForTimeout(100);
        assert.equal((await listings()).length, 1);
        await to(300);
        await p.page.waitForFunction(() => state.library.length === 100);
        assert.equal((await listings()).length, 2);
        await p.closingChecks();
    } finally { await p.close(); }
});

test('a filter pages on by itself until 20 rows show, the library ends or 20 pages were loaded', { skip: skipReason }, async () => {
    const midiFrom = (start) => (i) => (i >= start ? { mimeType: 'audio/midi', displayName: 'Riff ' + i } : {});
    const cases = [
        ['no MIDI at all', items(1200), 21, 0],
        ['MIDI from the third page', items(400, 0, midiFrom(100)), 3, 50],
        ['a short library', items(70), 2, 0],
    ];
    for (const [name, list, requests, rows] of cases) {
        await standin.control('reset');
        await standin.control('library', { requireAuth: false, items: list });
        const p = await libPage();
        try {
            await p.page.evaluate(() => setTab('library'));
            await idle(p);
            await p.page.locator('[data-act="lib-filter"][data-v="midi"]').click();
            await p.page.waitForFunction(() => !state.libLoading && (state.libDone || state.libAutoPages >= 20 || document.querySelectorAll('#libRows .lrow').length >= 20));
            await p.page.waitForTimeout(150);
            assert.equal((await listings()).length, requests, name);
            assert.equal(await p.page.locator('#libRows .lrow').count(), rows, name);
            assert.equal(await p.page.locator('[data-act="lib-filter"].is-on').getAttribute('data-v'), 'midi');
            await p.closingChecks();
        } finally { await p.close(); }
    }
});

test('library items become assets by table', { skip: skipReason }, async () => {
    const p = await libPage();
    try {
        const r = await p.page.evaluate(() => {
            const base = { createdAt: '2026-10-01T00:00:00Z' };
            const cases = [
                { id: 'h1', metadataJson: '{"library_hidden":true}' }, { id: 'h2', metadataJson: { profile_hidden: 1 } }, { id: 'h3', metadataJson: '{"enterprise_api":true}' },
                { id: 'h4', tags: ['element_view'] }, { id: 'h5', tags: ['zb_plugin'] }, { id: 'h6', metadataJson: '{"zb_plugin":{"name":"P"}}' },
                { id: 'a1', mimeType: 'audio/wav', displayName: 'Shown', metadataJson: '{"song_name":"Song","duration_ms":2500,"tempo_bpm":91,"musical_key":"F# minor"}', tags: ['zembroline-plugin'] },
                { id: 'a2', mimeType: '', originalFilename: 'notes.md', metadataJson: '{"title":"T","bpm":80,"key":"Bb"}', tags: ['my-recording'] },
                { id: 'a3', originalFilename: 'weird.bin', taskId: 't1', operation: 'separate_stems_v2', metadataJson: '{"duration_seconds":7}' },
                { id: 'a4', mimeType: 'audio/mpeg', originalFilename: 'take.final.mp3', taskId: 't2', tags: ['stem'], sizeBytes: '2048' },
                { id: 'a5', mimeType: 'image/png', coverBlobHash: 'sha256:c', metadataJson: '{"duration":3}' },
                { id: 'a6', mimeType: 'audio/midi', metadataJson: '{"stemType":"bass","cover_blob_hash":"sha256:m","key_signature":"Cm"}' },
                { id: 'a7', mimeType: 'video/mp4', originalFilename: '', metadataJson: 'not json' },
                { id: 'a8', mimeType: 'audio/mpeg', metadataJson: '{"stemType":"drums","original_tempo_bpm":100,"bpm":90}', operation: 'stem_generate' },
            ];
            return cases.map((c) => {
                const a = libItemToAsset(Object.assign({}, base, c));
                return a ? [a.id, a.kind, a.name, !!a.isStem, a.src, a.type, a.inst, a.dur, a.bpm, a.key ? keyLabel(a.key) : null, a.coverBlobHash || null, a.size] : null;
            });
        });
        const u = undefined;
        assert.deepEqual(r, [
            null, null, null, null, null, null,
            ['f-a1', 'audio', 'Shown', false, 'This plugin', 'song', 'song', 2.5, 91, 'G♭ min', null, u],
            ['f-a2', 'text', 'T', false, 'Recorded', 'song', 'song', u, 80, 'B♭ maj', null, u],
            ['f-a3', 'audio', 'weird', true, 'Separate Stems V2', 'stem', 'drums', 7, null, null, null, u],
            ['f-a4', 'audio', 'take.final', true, 'Generated', 'stem', 'drums', u, null, null, null, 2048],
            ['f-a5', 'image', 'Untitled', false, 'Uploads', 'song', 'song', 3, null, null, 'sha256:c', u],
            ['f-a6', 'midi', 'Untitled', false, 'Uploads', 'midi', 'song', u, null, 'C min', 'sha256:m', u],
            ['f-a7', 'video', 'Untitled', false, 'Uploads', 'song', 'song', u, null, null, null, u],
            ['f-a8', 'audio', 'Untitled', true, 'Uploads', 'stem', 'drums', u, 100, null, null, u],
        ]);
        const known = await p.page.evaluate(() => {
            const a = getA('f-a1');
            a.name = 'Renamed here';
            return libItemToAsset({ id: 'a1', displayName: 'Other' }) === a;
        });
        assert.equal(known, true, 'a known item answers the existing asset');
        await p.closingChecks();
    } finally { await p.close(); }
});

test('rows show tags, source, length and thumbnails; names stay text; failures toast', { skip: skipReason }, async () => {
    await standin.control('library', {
        items: [
            { id: 'x1', mimeType: 'audio/mpeg', displayName: HOSTILE, createdAt: '2026-12-05T00:00:00Z', coverBlobHash: 'sha256:cover1', metadataJson: { duration_ms: 65000, key: 'Am' } },
            { id: 'x2', mimeType: 'image/png', displayName: 'Artwork', createdAt: '2026-12-04T00:00:00Z', blobHash: 'sha256:img2', tags: ['zembroline-plugin'] },
            { id: 'x3', mimeType: 'video/mp4', displayName: 'Clip', createdAt: '2026-12-03T00:00:00Z', blobHash: 'sha256:vid3', taskId: 't', operation: 'make_video' },
            { id: 'x4', mimeType: 'audio/midi', displayName: 'Riff', createdAt: '2026-12-02T00:00:00Z', blobHash: 'sha256:mid4' },
            { id: 'x5', mimeType: 'application/zip', tags: ['zb_plugin'], createdAt: '2026-12-01T00:00:00Z' },
        ],
    });
    const p = await libPage();
    try {
        await p.page.route('https://cdn.example.com/**', (route) => route.fulfill({ status: 200, contentType: 'image/png', body: picture(route.request().url()) }));
        await p.page.evaluate(() => setTab('library'));
        await p.page.waitForFunction(() => document.querySelectorAll('#libRows .lrow img').length === 3 &&
            Array.from(document.querySelectorAll('#libRows .lrow img')).every((i) => i.complete && i.naturalWidth === 48));
        const rows = await p.page.evaluate(() => Array.from(document.querySelectorAll('#libRows .lrow')).map((r) => ({
            name: r.querySelector('.lrow-name b').textContent, tags: r.querySelector('.lrow-name small').textContent, src: r.querySelector('.lrow-src span').textContent,
            len: r.querySelector('.lrow-len').textContent, play: !!r.querySelector('.play-btn'), img: (r.querySelector('.lthumb img') || {}).src || null, mark: !!r.querySelector('.lthumb-play'),
            left: r.querySelectorAll('[data-thumb]').length,
        })));
        assert.deepEqual(rows, [
            { name: HOSTILE, tags: 'Audio · A min', src: 'Uploads', len: '1:05', play: true, img: 'https://cdn.example.com/sha256%3Acover1/thumb_256?ttl=3600', mark: false, left: 0 },
            { name: 'Artwork', tags: 'Image', src: 'This plugin', len: '', play: false, img: 'https://cdn.example.com/sha256%3Aimg2/thumb_256?ttl=3600', mark: false, left: 0 },
            { name: 'Clip', tags: 'Video', src: 'Make Video', len: '', play: false, img: 'https://cdn.example.com/sha256%3Avid3/thumb_256?ttl=3600', mark: true, left: 0 },
            { name: 'Riff', tags: 'MIDI', src: 'Uploads', len: '', play: true, img: null, mark: false, left: 0 },
        ]);
        await p.page.screenshot({ path: path.join(artefactDir(), 'library-thumbnails.png') });

        // A thumbnail whose address cannot be minted keeps its seeded art.
        const kept = await p.page.evaluate(async () => {
            const box = document.createElement('span');
            box.setAttribute('data-thumb', 'sha256:none');
            box.innerHTML = '<i>art</i>';
            document.getElementById('libRows').appendChild(box);
            ZB.library.mintUrl = () => Promise.reject(new Error('no'));
            urlCacheClear();
            hydrateThumbs(document.getElementById('libRows'));
            await new Promise((r) => setTimeout(r, 50));
            return [box.hasAttribute('data-thumb'), box.innerHTML];
        });
        assert.deepEqual(kept, [false, '<i>art</i>']);

        await p.page.locator('.lrow').nth(1).locator('[data-act="lib-web"]').click();
        const ext = p.named('openExternal');
        assert.equal(ext[ext.length - 1].params[0], 'https://web.zembroline.test/library');

        await standin.control('script', { method: 'GET', path: '/api/library', answers: [{ status: 500, json: { message: '<b>down</b>' } }, { status: 401, json: {} }] });
        await p.page.evaluate(() => loadLibrary(true));
        await idle(p);
        await p.page.waitForSelector('.toast:has-text("Couldn’t load your library")');
        assert.equal(await p.page.locator('.toast', { hasText: 'Couldn’t load your library' }).textContent(), 'Couldn’t load your library: <b>down</b>');
        const libToasts = () => p.page.locator('.toast', { hasText: 'Couldn’t load your library' }).count();
        const before = await libToasts();
        await p.page.evaluate(() => loadLibrary(true));
        await idle(p);
        assert.equal(await libToasts(), before, 'an authentication error shows no toast');
        assert.equal(await p.text('.lib-empty'), 'Nothing here yet.');
        await p.closingChecks();
    } finally { await p.close(); }
});

test('the player: texts by asset, sync switch and toast, the stepper limits and preview_set', { skip: skipReason }, async () => {
    const p = await libPage();
    try {
        // The player's own wiring: what it hands to the preview and preparation code is recorded
        // in place of those views' real functions.
        await p.page.evaluate(() => {
            window.togglePlay = (id) => window.__calls.push(['togglePlay', id]);
            window.matchShift = (a) => (a && a.id === 'f-shifted' ? 3 : 0);
            window.schedulePrepRefresh = () => window.__calls.push(['schedulePrepRefresh']);
        });
        assert.equal(await p.text('#player .pl-info'), 'Pick a sound to hear it in time with your project.');
        assert.equal(await p.page.locator('#player [data-act="player-play"]').isDisabled(), true);
        const texts = await p.page.evaluate((hostile) => {
            window.TIMBRA_TYPES = window.TIMBRA_TYPES || { voice: { label: 'Voice' } };
            const list = [
                decorate(addAsset({ id: 't1', kind: 'timbra', timbraType: 'voice', name: hostile, desc: 'Voice model' })),
                decorate(addAsset({ id: 'c1', kind: 'audio', source: 'capture', name: 'Take', bars: 4, key: { root: 2, mode: 'min' } })),
                decorate(addAsset({ id: 'l1', kind: 'audio', source: 'library', name: 'Lib', dur: 30, key: { root: 0, mode: 'maj' } })),
                decorate(addAsset({ id: 'i1', kind: 'image', source: 'library', name: 'Pic' })),
                decorate(addAsset({ id: 'd1', kind: 'audio', source: 'daw', name: 'From host', dur: 5 })),
            ];
            state.linkTempo = false;
            return list.map((a) => {
                state.sel = a.id;
                renderPlayer();
                const el = document.getElementById('player');
                return [el.querySelector('.pl-text b').textContent, el.querySelector('.pl-text small').textContent, el.querySelector('[data-act="player-play"]').disabled,
                    el.querySelector('.pl-info').hasAttribute('data-drag'), !!el.querySelector('.wf--sky'), !!el.querySelector('.pl-wave .wf')];
            });
        }, HOSTILE);
        assert.deepEqual(texts, [
            [HOSTILE, 'Voice Timbra · Voice model', false, false, false, true],
            ['Take', 'Captured · 4 bars · D min', false, true, false, true],
            ['Lib', 'C maj · 0:30', false, true, false, true],
            ['Pic', '—', true, false, false, false],
            ['From host', 'From DAW · 0:05', false, true, true, true],
        ]);

        await p.page.evaluate(() => { state.sel = 'l1'; renderPlayer(); });
        await p.page.click('#player [data-act="player-play"]');
        assert.deepEqual(await p.page.evaluate(() => window.__calls.filter((c) => c[0] === 'togglePlay')), [['togglePlay', 'l1']]);

        await p.page.click('#player [data-act="sync-toggle"]');
        await p.page.waitForSelector('.toast:has-text("Previews play at their own tempo")');
        await p.page.click('#player [data-act="sync-toggle"]');
        await p.page.waitForSelector('.toast:has-text("Previews start on the next bar at your DAW tempo")');
        assert.deepEqual(p.named('preview_set').map((c) => c.params[0]), [{ sync: false }, { sync: true }]);
        assert.equal(await p.page.locator('#player .switch').getAttribute('aria-checked'), 'true');

        for (let i = 0; i < 14; i++) await p.page.click('#player [aria-label="Up a semitone"]');
        assert.equal(await p.text('#semiVal'), '+12');
        assert.equal(p.named('preview_set').length, 2, 'nothing plays, so nothing is sent');
        await p.page.evaluate(() => { addAsset({ id: 'f-shifted', kind: 'audio', name: 'S' }); state.playingId = 'f-shifted'; });
        for (let i = 0; i < 26; i++) await p.page.click('#player [aria-label="Down a semitone"]');
        assert.equal(await p.text('#semiVal'), '-12');
        const sets = p.named('preview_set').slice(2).map((c) => c.params[0].semitones);
        assert.equal(sets.length, 26);
        assert.deepEqual([sets[0], sets[23], sets[24], sets[25]], [11 + 3, -12 + 3, -12 + 3, -12 + 3]);
        await p.page.evaluate(() => { state.semis = 0; });
        await p.page.click('#player [aria-label="Up a semitone"]');
        assert.equal(await p.text('#semiVal'), '+1');
        assert.ok((await p.page.evaluate(() => window.__calls.filter((c) => c[0] === 'schedulePrepRefresh').length)) >= 3);

        // The meta line follows the host's tempo.
        await p.page.evaluate(() => { state.linkTempo = true; state.sel = 'l1'; renderPlayer(); });
        await p.emit('context', { tempo: 98, hasTempo: true });
        await p.page.waitForFunction(() => /98 BPM/.test(document.querySelector('#player .pl-text small').textContent));
        await p.closingChecks();
    } finally { await p.close(); }
});
