'use strict';
// Drag-out preparation, the drag gestures (the system's and the page-drawn one) and drops.
const test = require('node:test');
const assert = require('node:assert/strict');
const { openPage, startStandin, screen, shutdown, skipReason, HOSTILE } = require('./support/harness.js');

let standin;
test.before(async () => { if (!skipReason) standin = await startStandin({ registryFirst: 'sounds-drag' }); });
test.after(async () => { await shutdown(); if (standin) standin.stop(); });

const SIGNED_IN = { auth_state: () => ({ state: 'signed-in', configured: true, user: { id: 1, name: 'Ada', email: 'ada@example.com', initial: 'A' } }) };
// 120 BPM in 4/4 reported by the host.
const CONTEXT = { host_getContext: () => ({ host: 'Test DAW', format: 'VST3', sampleRate: 48000, tempo: 120, hasTempo: true, sig: [4, 4], track: { name: 'Vox', color: '#93d3fb' } }) };

async function dragPage(opts = {}) {
    await standin.control('reset');
    await standin.control('library', { requireAuth: false });
    const natives = Object.assign({}, SIGNED_IN, CONTEXT, opts.natives || {});
    const beforeLoad = opts.platform ? (p) => p.page.addInitScript((name) => { window.__JUCE__.initialisationData.__juce__platform = [name]; }, opts.platform) : undefined;
    const p = await openPage(standin, Object.assign({ signedIn: true, beforeLoad }, opts, { natives }));
    await screen(p, 'app');
    await p.page.waitForSelector('.toast');
    await p.page.evaluate(() => {
        document.getElementById('toasts').innerHTML = '';
        state.key = { root: 5, mode: 'min' };
        state.keyState = 'manual';
    });
    return p;
}

const clearToasts = (p) => p.page.evaluate(() => { document.getElementById('toasts').innerHTML = ''; });
const toasts = (p) => p.page.locator('.toast').allTextContents();

test('conform and preparation keys follow the shape, the switches and the 25 % rule', { skip: skipReason }, async () => {
    const p = await dragPage();
    try {
        const rows = await p.page.evaluate(() => {
            const cases = [
                ['a loop at 100 in 120 stretches', { type: 'loop', bpm: 100 }, {}, 'WAV|1.2000|0'],
                ['a song at 100 stretches: 1.2 is within 25 %', { type: 'song', bpm: 100 }, {}, 'WAV|1.2000|0'],
                ['a song at 90 does not: 1.3333 is beyond', { type: 'song', bpm: 90 }, {}, 'WAV|1.0000|0'],
                ['a song at 96 is just inside', { type: 'song', bpm: 96 }, {}, 'WAV|1.2500|0'],
                ['a stem is a loop', { type: 'stem', isStem: true, bpm: 80 }, {}, 'WAV|1.5000|0'],
                ['sync off keeps every tempo', { type: 'loop', bpm: 100 }, { sync: false }, 'WAV|1.0000|0'],
                ['tempo link off keeps it too', { type: 'loop', bpm: 100 }, { linkTempo: false }, 'WAV|1.0000|0'],
                ['one-shots never stretch', { type: 'one-shot', bpm: 100 }, {}, 'WAV|1.0000|0'],
                ['no tempo known', { type: 'loop', bpm: 100 }, { noTempo: true }, 'WAV|1.0000|0'],
                ['a typed tempo counts', { type: 'loop', bpm: 100 }, { noTempo: true, manualTempo: 150 }, 'WAV|1.5000|0'],
                ['transposition plus the key match', { type: 'song', source: 'ai', key: { root: 9, mode: 'min' } }, { semis: 2 }, 'WAV|1.0000|-2'],
                ['the key match off', { type: 'song', source: 'ai', key: { root: 9, mode: 'min' } }, { semis: 2, linkKey: false }, 'WAV|1.0000|2'],
                ['MP3 is a format of its own', { type: 'loop', bpm: 100 }, { format: 'MP3' }, 'MP3|1.2000|0'],
                ['MIDI downloads as it is', { kind: 'midi', type: 'midi' }, {}, 'midi|1.0000|0'],
                ['local files need nothing', { type: 'loop', bpm: 100, path: '/tmp/x.wav' }, {}, 'local'],
            ];
            return cases.map(([label, a, set, want]) => {
                Object.assign(state, { sync: true, linkTempo: true, linkKey: true, semis: 0, format: 'WAV', manualTempo: null });
                state.ctx.hasTempo = !set.noTempo;
                Object.keys(set).forEach((k) => { if (k !== 'noTempo') state[k] = set[k]; });
                return [label, prepKey(Object.assign({ kind: 'audio', source: 'library' }, a)), want];
            });
        });
        for (const [label, got, want] of rows) assert.equal(got, want, label);
        await p.closingChecks();
    } finally { await p.close(); }
});

test('a preparation sends the conformed file facts; MP3 sends no conform', { skip: skipReason }, async () => {
    const p = await dragPage();
    try {
        await p.page.evaluate(() => {
            const mk = (o) => decorate(addAsset(Object.assign({ kind: 'audio', source: 'ai' }, o)));
            // A 6/8 loop of 8 bars at 100 BPM lasts 8 x 6 x 4/8 x 60 / 100 = 14.4 s.
            mk({ id: 'loop68', type: 'loop', name: 'Night Drive.wav', bpm: 100, bars: 8, sig: [6, 8], key: { root: 9, mode: 'min' }, genRoot: 5, mime: 'audio/x-wav', blobHash: 'bA' });
            mk({ id: 'stem', type: 'stem', isStem: true, stemName: 'Vocals', name: 'Vocals (2)', mime: 'audio/x-flac', blobHash: 'bB' });
            mk({ id: 'odd', type: 'song', name: 'Odd', mime: 'audio/x-weird+stuff', blobHash: 'bC' });
            mk({ id: 'roll', kind: 'midi', type: 'midi', name: 'Roll', mime: 'audio/midi', blobHash: 'bD', bars: 4, bpm: 90 });
            mk({ id: 'lib', source: 'library', type: 'loop', name: 'Lib loop', bpm: 120, bars: 4, mime: 'audio/mpeg', blobHash: 'bE' });
            state.sessionName = 'Test DAW · Vox';
            return Promise.all(['loop68', 'stem', 'odd', 'roll', 'lib'].map(ensurePrepared));
        });
        const sent = Object.fromEntries(p.named('assets_prepare').map((c) => [c.params[0].assetId, c.params[0]]));
        assert.deepEqual(sent.loop68, {
            assetId: 'loop68', url: 'https://cdn.example.com/bA/master?ttl=3600', name: 'Night Drive', kind: 'audio', format: 'WAV', sourceExt: 'wav', bpm: 120,
            key: 'F min', oneShot: false, stem: '', sessionName: 'Test DAW · Vox', licence: '', conform: { factor: 1.2, semitones: -4, lengthSeconds: 14.4 },
            rootNote: 65, beats: 48,
        });
        const pick = (r) => [r.name, r.stem, r.sourceExt, r.url.replace(/^https:\/\/cdn\.example\.com\/[^/]+\//, ''), r.kind, r.format, r.conform.lengthSeconds];
        assert.deepEqual(pick(sent.stem), ['Vocals', 'Vocals', 'flac', 'master?ttl=3600', 'audio', 'WAV', 0]);
        assert.deepEqual(pick(sent.odd), ['Odd', '', '', 'master?ttl=3600', 'audio', 'WAV', 0]);
        assert.deepEqual(pick(sent.roll), ['Roll', '', 'mid', 'raw?ttl=3600', 'midi', 'midi', 0]);
        assert.equal(sent.lib.conform.lengthSeconds, 0, 'only loops made here are trimmed');

        // MP3: the master's MP3 download, named as such, no conform whatever the switches.
        await p.page.evaluate(() => { state.format = 'MP3'; state.semis = 3; return ensurePrepared(getA('loop68')); });
        const mp3 = p.named('assets_prepare').pop().params[0];
        assert.deepEqual([mp3.url, mp3.sourceExt, mp3.format, mp3.conform], ['https://cdn.example.com/bA/download_mp3?ttl=3600', 'mp3', 'MP3', { factor: 1, semitones: 0 }]);
        assert.equal(await p.page.evaluate(() => preparedPath(getA('loop68'))), '/home/ada/Music/Zembroline/Test DAW · Vox/Night Drive.mp3');
        await p.closingChecks();
    } finally { await p.close(); }
});

test('at most two preparations run; stale ones are skipped; one refresh after the last change', { skip: skipReason }, async () => {
    const held = [];
    const p = await dragPage({ natives: { assets_prepare(req) { return new Promise((resolve) => held.push({ req, resolve })); } } });
    try {
        const answer = (h) => h.resolve({ ok: true, assetId: h.req.assetId, path: '/prep/' + h.req.assetId + '-' + h.req.conform.semitones + '.wav' });
        await p.page.evaluate(() => {
            ['q1', 'q2', 'q3', 'q4'].forEach((id) => decorate(addAsset({ id, kind: 'audio', source: 'ai', type: 'song', name: id, blobHash: 'b' + id, key: { root: 5, mode: 'min' } })));
            ['q1', 'q2', 'q3', 'q4'].forEach((id) => ensurePrepared(getA(id)));
        });
        await p.waitCalls('assets_prepare', 2);
        await p.page.waitForTimeout(200);
        // The two running jobs each fetch an address first, so they reach the native in either order.
        assert.deepEqual(held.map((h) => h.req.assetId).sort(), ['q1', 'q2']);
        // q3 and q4 wait; q3's key changes before its turn, so its old job goes stale.
        await p.page.evaluate(() => { state.semis = 1; ensurePrepared(getA('q3')); });
        // One slot at a time, so the order the queue hands out is seen.
        answer(held[0]);
        await p.waitCalls('assets_prepare', 3);
        answer(held[1]);
        await p.waitCalls('assets_prepare', 4);
        await p.page.waitForTimeout(200);
        assert.deepEqual(held.slice(2).map((h) => [h.req.assetId, h.req.conform.semitones]), [['q4', 1], ['q3', 1]]);
        assert.deepEqual(held.slice(0, 2).map((h) => h.req.conform.semitones), [0, 0]);
        held.slice(2).forEach(answer);
        await p.page.waitForFunction(() => preparedPath(getA('q3')) === '/prep/q3-1.wav');
        assert.equal(await p.page.evaluate(() => preparedPath(getA('q1'))), null, 'q1 was prepared for the old transposition');

        // Two tempo changes within 300 ms: one refresh, for the last tempo, once per sound.
        await p.page.evaluate(() => {
            ['r1', 'r2'].forEach((id) => decorate(addAsset({ id, kind: 'audio', source: 'ai', type: 'loop', name: id, blobHash: 'b' + id, bpm: 100, bars: 4 })));
            state.sounds = ['r1', 'r2'];
            state.semis = 0;
        });
        await p.page.evaluate(() => { ensurePrepared(getA('r1')); ensurePrepared(getA('r2')); });
        await p.waitCalls('assets_prepare', 6);
        held.slice(4).forEach(answer);
        await p.page.waitForFunction(() => !!preparedPath(getA('r2')));
        const before = held.length;
        await p.emit('context', { tempo: 110, hasTempo: true });
        await p.page.waitForTimeout(100);
        await p.emit('context', { tempo: 130, hasTempo: true });
        await p.page.waitForTimeout(200);
        assert.equal(held.length, before, 'nothing before 300 ms after the last change');
        await p.page.waitForTimeout(400);
        assert.deepEqual(held.slice(before).map((h) => [h.req.assetId, h.req.conform.factor]).sort(), [['r1', 1.3], ['r2', 1.3]]);
        await p.closingChecks();
    } finally { await p.close(); }
});

test('a new drag-out folder drops every preparation and prepares again', { skip: skipReason }, async () => {
    const p = await dragPage({ natives: { files_chooseDragOut: () => ({ path: '/home/ada/Exports' }) } });
    try {
        await p.page.evaluate(() => {
            ['d1', 'd2'].forEach((id) => decorate(addAsset({ id, kind: 'audio', source: 'ai', type: 'loop', name: id, blobHash: 'b' + id, bpm: 120, bars: 4 })));
            state.sounds = ['d1'];
            return Promise.all([ensurePrepared(getA('d1')), ensurePrepared(getA('d2'))]);
        });
        assert.equal(p.named('assets_prepare').length, 2);
        await p.page.evaluate(() => ACTIONS['dragout-change']());
        await p.waitCalls('assets_prepare', 4);
        assert.deepEqual(p.named('assets_prepare').slice(2).map((c) => c.params[0].assetId).sort(), ['d1', 'd2']);
        await p.page.waitForFunction(() => !!preparedPath(getA('d1')) && !!preparedPath(getA('d2')));
        // The same folder chosen again changes nothing.
        await p.page.evaluate(() => ACTIONS['dragout-change']());
        await p.page.waitForTimeout(200);
        assert.equal(p.named('assets_prepare').length, 4);
        await p.closingChecks();
    } finally { await p.close(); }
});

async function rowFixture(p) {
    await p.page.evaluate(() => {
        const mk = (id, name, ready) => {
            const a = decorate(addAsset({ id, kind: 'audio', source: 'ai', type: 'loop', name, blobHash: 'b' + id, bpm: 120, bars: 8, key: { root: 5, mode: 'min' }, genRoot: 5, inst: 'keys' }));
            if (ready) a.prep = { key: prepKey(a), path: '/home/ada/Music/Zembroline/Sess/' + name + '.wav' };
            return a;
        };
        mk('one', 'Night Drive #2', true);
        mk('two', 'Two', false);
        mk('three', 'Three', true);
        state.sounds = ['one', 'two', 'three'];
        state.sort = 'Newest';
        renderSounds();
        const pair = document.createElement('div');
        pair.className = 'drag-chip';
        pair.setAttribute('data-drag', '');
        pair.setAttribute('data-ids', 'one,three');
        pair.id = 'pairChip';
        pair.textContent = 'Both';
        document.getElementById('soundsScroll').prepend(pair);
    });
}

async function press(p, sel, dx) {
    const box = await p.page.locator(sel).boundingBox();
    const x = box.x + box.width * 0.55;
    const y = box.y + box.height / 2;
    await p.page.mouse.move(x, y);
    await p.page.mouse.down();
    await p.page.mouse.move(x + dx, y, { steps: 2 });
    await p.page.mouse.up();
}

test('the system drag: 4 px threshold, click swallow, not-ready toast, arguments and the export toast', { skip: skipReason }, async () => {
    let begin = () => ({ ok: true });
    const p = await dragPage({ natives: { drag_begin(req) { return begin(req); } } });
    try {
        await rowFixture(p);
        // 2 px is a click: the row plays.
        await press(p, '#rows .row[data-id="one"] .row-name', 2);
        await p.waitCalls('preview_play', 1);
        assert.equal(p.named('drag_begin').length, 0);
        await p.page.evaluate(() => { ZBHost.preview.stop(); setPlaying(null); });

        // 5 px starts the drag; the release's click is swallowed.
        await press(p, '#rows .row[data-id="one"] .row-name', 5);
        await p.waitCalls('drag_begin', 1);
        assert.deepEqual(p.named('drag_begin')[0].params[0], { paths: ['/home/ada/Music/Zembroline/Sess/Night Drive #2.wav'], label: 'Night Drive #2.wav', meta: 'F min · 120 BPM · 8 bars' });
        await p.page.waitForTimeout(100);
        assert.equal(p.named('preview_play').length, 1, 'the release is no click');
        assert.equal(await p.page.locator('#rows .row[data-id="one"].is-drag-source').count(), 1);
        const logs = p.named('log').map((c) => c.params[0]);
        assert.ok(logs.includes('drag.begin 1 file(s) -> {"ok":true}'), logs.join('\n'));
        await p.emit('dragResult', { result: 'ended', count: 1 });
        await p.page.waitForTimeout(120);
        assert.deepEqual(await toasts(p), [], 'the export toast waits 250 ms');
        await p.page.waitForTimeout(300);
        assert.deepEqual(await toasts(p), ['Night Drive #2.wav dragged into Test DAW']);
        assert.equal(await p.page.locator('.is-drag-source').count(), 0);

        // Released over the plug-in itself: a drop arrives, no export toast.
        await clearToasts(p);
        await p.page.waitForTimeout(450);
        await press(p, '#pairChip', 6);
        await p.waitCalls('drag_begin', 2);
        assert.deepEqual(p.named('drag_begin')[1].params[0], { paths: ['/home/ada/Music/Zembroline/Sess/Night Drive #2.wav', '/home/ada/Music/Zembroline/Sess/Three.wav'], label: '2 files', meta: '' });
        await p.emit('drop', { items: [{ existingAssetId: 'one', path: '/home/ada/Music/Zembroline/Sess/Night Drive #2.wav', name: 'Night Drive #2' }], x: 5, y: 5 });
        await p.emit('dragResult', { result: 'ended', count: 2 });
        await p.page.waitForTimeout(400);
        assert.deepEqual(await toasts(p), []);

        // Not ready: a toast, its preparation starts, no drag.
        await p.page.waitForTimeout(450);
        await press(p, '#rows .row[data-id="two"] .row-name', 8);
        await p.page.waitForSelector('.toast');
        assert.deepEqual(await toasts(p), ['Two is still preparing — try again in a moment']);
        assert.equal(p.named('drag_begin').length, 2);
        await p.page.waitForFunction(() => getA('two').prep && getA('two').prep.path);
        assert.ok(p.named('assets_prepare').some((c) => c.params[0].assetId === 'two'));

        // A refused drag clears its marks and says why.
        await clearToasts(p);
        begin = () => ({ ok: false, error: 'Nothing ready to drag yet.' });
        await p.page.waitForTimeout(450);
        await press(p, '#rows .row[data-id="three"] .row-name', 8);
        await p.page.waitForSelector('.toast');
        assert.deepEqual(await toasts(p), ['Nothing ready to drag yet.']);
        assert.equal(await p.page.locator('.is-drag-source').count(), 0);
        await p.page.waitForTimeout(450);
        await p.page.locator('#rows .row[data-id="three"] .row-name').click();
        await p.waitCalls('preview_play', 2); // the hold was released
        await p.closingChecks();
    } finally { await p.close(); }
});

test('the page-drawn drag on Linux carries file URIs, paths and the ghost; page drops import', { skip: skipReason }, async () => {
    const p = await dragPage({ platform: 'linux' });
    try {
        await rowFixture(p);
        await p.page.locator('#rows .row[data-id="one"] .row-name').hover();
        assert.equal(await p.page.evaluate(() => document.querySelector('#rows .row[data-id="one"]').draggable), true);
        const start = (sel, effect) => p.page.evaluate(([sel, effect]) => {
            const el = document.querySelector(sel);
            const dt = new DataTransfer();
            // A DataTransfer made by a script ignores the effects outside a real drag.
            let allowed = 'none';
            let dropEffect = 'none';
            Object.defineProperty(dt, 'effectAllowed', { get: () => allowed, set: (v) => { allowed = v; } });
            Object.defineProperty(dt, 'dropEffect', { get: () => dropEffect, set: (v) => { dropEffect = v; } });
            const ev = new DragEvent('dragstart', { dataTransfer: dt, bubbles: true, cancelable: true });
            el.dispatchEvent(ev);
            const out = { prevented: ev.defaultPrevented, uris: dt.getData('text/uri-list'), plain: dt.getData('text/plain'), allowed: dt.effectAllowed,
                ghost: document.getElementById('dragGhost').textContent, source: el.classList.contains('is-drag-source') };
            if (!ev.defaultPrevented) {
                dt.dropEffect = effect;
                el.dispatchEvent(new DragEvent('dragend', { dataTransfer: dt, bubbles: true }));
            }
            return out;
        }, [sel, effect]);
        const one = await start('#pairChip', 'copy');
        assert.deepEqual(one, {
            prevented: false, allowed: 'copy', source: true, ghost: '2 files',
            uris: 'file:///home/ada/Music/Zembroline/Sess/Night%20Drive%20%232.wav\r\nfile:///home/ada/Music/Zembroline/Sess/Three.wav',
            plain: '/home/ada/Music/Zembroline/Sess/Night Drive #2.wav\n/home/ada/Music/Zembroline/Sess/Three.wav',
        });
        assert.deepEqual(await toasts(p), ['2 files dragged into Test DAW']);
        await clearToasts(p);
        assert.equal((await start('#rows .row[data-id="three"]', 'none')).ghost, 'Three.wavF min · 120 BPM · 8 bars');
        assert.deepEqual(await toasts(p), [], 'a drag that dropped nothing exports nothing');
        await p.page.evaluate((h) => { getA('three').name = h; }, HOSTILE);
        assert.equal((await start('#rows .row[data-id="three"]', 'copy')).ghost, HOSTILE + '.wavF min · 120 BPM · 8 bars');
        assert.deepEqual(await toasts(p), [HOSTILE + '.wav dragged into Test DAW']);
        await p.page.evaluate(() => { getA('three').name = 'Three'; });
        await clearToasts(p);
        assert.equal(p.named('drag_begin').length, 0, 'the system drag stays unused');

        assert.equal((await start('#rows .row[data-id="two"]', 'copy')).prevented, true);
        assert.deepEqual(await toasts(p), ['Two is still preparing — try again in a moment']);
        // The refused drag must not turn into a text selection while the button stays down.
        const blocked = () => p.page.evaluate(() => !document.dispatchEvent(new Event('selectstart', { cancelable: true })));
        assert.equal(await blocked(), true, 'no selection before the release');
        await p.page.evaluate(() => document.dispatchEvent(new PointerEvent('pointerup')));
        assert.equal(await blocked(), false, 'selection as usual after it');
        await clearToasts(p);
        await p.page.evaluate(() => { getA('three').prep = null; document.getElementById('pairChip').setAttribute('data-ids', 'two,three'); });
        assert.equal((await start('#pairChip', 'copy')).prevented, true);
        assert.deepEqual(await toasts(p), ['These files are still preparing — try again in a moment']);
        await clearToasts(p);

        // Drops from the file manager: file URIs are decoded and imported; other drops are refused.
        const drop = (uris, withFile) => p.page.evaluate(([uris, withFile]) => {
            const dt = new DataTransfer();
            if (uris) dt.setData('text/uri-list', uris);
            if (withFile) dt.items.add(new File(['x'], 'x.wav', { type: 'audio/wav' }));
            const ev = new DragEvent('drop', { dataTransfer: dt, bubbles: true, cancelable: true, clientX: 400, clientY: 300 });
            document.getElementById('viewSounds').dispatchEvent(ev);
            return ev.defaultPrevented;
        }, [uris, withFile]);
        assert.equal(await drop('# from the file manager\r\nfile:///tmp/a%20b.wav\r\nhttps://example.com/x.wav', false), true, 'the window never navigates');
        const imports = await p.waitCalls('files_import', 1);
        assert.deepEqual(imports.map((c) => c.params[0]).pop(), ['/tmp/a b.wav']);
        await p.page.waitForSelector('.toast');
        assert.deepEqual(await toasts(p), ['a b.wav added to this session']);
        await clearToasts(p);
        await drop('', true);
        assert.deepEqual(await toasts(p), ['Drop files from your file manager or DAW onto Zembroline']);
        await p.closingChecks();
    } finally { await p.close(); }
});

test('drops: items become assets, each target takes what fits and refuses the rest', { skip: skipReason }, async () => {
    const p = await dragPage();
    try {
        await p.page.evaluate(() => {
            if (typeof TOOL_BY_ID === 'undefined') window.TOOL_BY_ID = {};
            TOOL_BY_ID['zz-audio'] = { id: 'zz-audio', name: 'Zz Audio', in: ['audio'], out: ['audio'] };
            TOOL_BY_ID['zz-av'] = { id: 'zz-av', name: 'Zz Mixer', in: ['audio', 'video'], out: ['audio'] };
            // Only where a drop sends its item matters here, not the panel it opens.
            window.openTool = function (id, input) { (window.__opened = window.__opened || []).push([id, input]); };
            const view = document.getElementById('viewSounds');
            view.insertAdjacentHTML('afterbegin', '<div data-drop="session" id="dz"></div><div data-drop="composer" id="comp"></div>' +
                '<div data-drop="tool" data-tool="zz-audio" id="t1"></div><div data-drop="tool" data-tool="zz-av" id="t2"></div>' +
                '<div data-drop="tool-slot" data-tool="zz-audio" data-field="audio" data-mod="midi" id="slot"></div>' +
                '<div data-drop="timbra-slot" data-key="m1:play" data-mod="midi" id="ts"></div><div data-drop="train" id="train"></div>');
            decorate(addAsset({ id: 'midi1', kind: 'midi', name: 'Roll' }));
            decorate(addAsset({ id: 'aud1', kind: 'audio', name: 'Take', path: '/tmp/take.wav' }));
            decorate(addAsset({ id: 'stems1', kind: 'stems', name: 'Split', stems: [] }));
        });
        const refusals = [
            ['#t1', ['midi1'], 'Zz Audio takes audio'], ['#t2', ['midi1'], 'Zz Mixer takes audio or video'], ['#slot', ['aud1'], 'This slot takes midi'],
            ['#ts', ['aud1'], 'This slot takes MIDI'], ['#train', ['midi1'], 'Timbra trains on audio recordings'],
        ];
        for (const [sel, ids, text] of refusals) {
            await clearToasts(p);
            await p.page.evaluate(([sel, ids]) => applyDrop(ids, document.querySelector(sel)), [sel, ids]);
            assert.deepEqual(await toasts(p), [text], sel);
        }
        const took = await p.page.evaluate(() => {
            state.session = [];
            applyDrop(['stems1'], document.querySelector('#t1'));
            applyDrop(['midi1'], document.querySelector('#slot'));
            applyDrop(['midi1'], document.querySelector('#ts'));
            applyDrop(['aud1', 'midi1'], document.querySelector('#train'));
            applyDrop(['aud1'], document.querySelector('#train'));
            applyDrop(['midi1'], document.querySelector('#comp'));
            applyDrop(['aud1', 'midi1'], document.querySelector('#dz'));
            return { slot: state.toolForm['zz-audio'].files.audio, timbra: state.timbraInput['m1:play'], recs: state.train.recs, attach: state.attachments,
                session: state.session, selSession: state.selSession, sel: state.sel, opened: window.__opened || null, open: state.toolOpen };
        });
        assert.deepEqual([took.slot, took.timbra, took.recs, took.attach, took.session, took.selSession, took.sel],
            ['midi1', 'midi1', ['aud1'], ['midi1'], ['aud1', 'midi1'], 'aud1', 'aud1']);
        if (took.opened) assert.deepEqual(took.opened, [['zz-audio', 'stems1']], 'a stems bundle fits an audio tool');

        // Native drops: refused files toast, known files are the assets they were, new ones join.
        await clearToasts(p);
        await p.page.evaluate(() => {
            decorate(addAsset({ id: 'prepped', kind: 'audio', source: 'ai', name: 'Prepped', prep: { key: 'WAV|1.0000|0', path: '/out/Prepped.wav' } }));
            state.session = [];
            state.train.recs = [];
        });
        await p.emit('drop', { x: 1, y: 1, items: [
            { error: 'That file is too large.', name: 'big.wav' },
            { existingAssetId: 'aud1', path: '/elsewhere/take.wav', name: 'take' },
            { path: '/out/Prepped.wav', name: 'Prepped' },
            { id: 'local-abc', path: '/tmp/new.wav', name: HOSTILE, fileName: 'new.wav', kind: 'audio', duration: 2 },
        ] });
        assert.deepEqual(await toasts(p), ['That file is too large.', HOSTILE + ' added to this session']);
        assert.deepEqual(await p.page.evaluate(() => state.session), ['aud1', 'prepped', 'local-abc']);
        assert.equal(await p.page.evaluate(() => state.selSession), 'aud1');
        await p.emit('drop', { x: 1, y: 1, items: [{ id: 'local-d', path: '/tmp/d.wav', name: 'd', kind: 'audio' }, { id: 'local-e', path: '/tmp/e.mid', name: 'e', kind: 'midi' }] });
        assert.deepEqual((await toasts(p)).pop(), '2 items added to this session');
        await p.closingChecks();
    } finally { await p.close(); }
});

for (const scale of [0.85, 1.25]) {
    test('at UI size ' + scale + ' a drop point hits the element drawn there', { skip: skipReason }, async () => {
        const p = await dragPage();
        try {
            const centres = await p.page.evaluate((scale) => {
                applyScale(scale);
                const view = document.getElementById('viewSounds');
                view.insertAdjacentHTML('afterbegin', '<div style="display:flex;gap:30px;padding:20px"><div data-drop="train" id="trainA" style="width:120px;height:60px"></div>' +
                    '<div data-drop="composer" id="compB" style="width:120px;height:60px"></div></div>');
                const z = rootZoom();
                // The native side reports page pixels: the layout's, before the zoom.
                const centre = (id) => {
                    const r = document.getElementById(id).getBoundingClientRect();
                    return { x: Math.round((r.left + r.width / 2) / z), y: Math.round((r.top + r.height / 2) / z) };
                };
                return { a: centre('trainA'), b: centre('compB'), z };
            }, scale);
            assert.ok(Math.abs(centres.z - scale) < 0.01, 'the page is zoomed by its UI size');
            await p.emit('dragOver', { x: centres.b.x, y: centres.b.y, active: true });
            assert.deepEqual(await p.page.evaluate(() => [root.classList.contains('is-dragging-in'), $$('.is-over').map((e) => e.id)]), [true, ['compB']]);
            await p.emit('dragOver', { x: 0, y: 0, active: false });
            assert.deepEqual(await p.page.evaluate(() => [root.classList.contains('is-dragging-in'), $$('.is-over').length]), [false, 0]);
            await p.emit('drop', { x: centres.a.x, y: centres.a.y, items: [{ id: 'local-z', path: '/tmp/z.wav', name: 'z', kind: 'audio' }] });
            assert.deepEqual(await p.page.evaluate(() => [state.train.recs, state.attachments]), [['local-z'], []]);
            await p.closingChecks();
        } finally { await p.close(); }
    });
}
