'use strict';
// The Sounds tab: runs composed from registry operations, filters and sorts, the key match,
// previews, the kit and the texts of the list.
const test = require('node:test');
const assert = require('node:assert/strict');
const path = require('path');
const { openPage, startStandin, screen, shutdown, skipReason, HOSTILE, artefactDir } = require('./support/harness.js');

let standin;
test.before(async () => { if (!skipReason) standin = await startStandin({ registryFirst: 'sounds-drag' }); });
test.after(async () => { await shutdown(); if (standin) standin.stop(); });

const SIGNED_IN = { auth_state: () => ({ state: 'signed-in', configured: true, user: { id: 1, name: 'Ada', email: 'ada@example.com', initial: 'A' } }) };

async function soundsPage(opts = {}) {
    await standin.control('reset');
    await standin.control('library', { requireAuth: false });
    const p = await openPage(standin, Object.assign({ signedIn: true }, opts, { natives: Object.assign({}, SIGNED_IN, opts.natives || {}) }));
    await screen(p, 'app');
    await p.page.waitForSelector('.toast');
    await p.page.evaluate(() => { document.getElementById('toasts').innerHTML = ''; });
    // F minor at 124 BPM in 4/4 unless a test says otherwise.
    await p.page.evaluate(() => { state.key = { root: 5, mode: 'min' }; state.keyState = 'manual'; renderSounds(); });
    return p;
}

const terminal = (assets) => [{ type: 'GENERATION_EVENT_TYPE_TERMINAL', seq: '1', terminalStatus: 'GENERATION_STATUS_COMPLETED', output: { assets } }];
const failed = (code, message) => [{ type: 'GENERATION_EVENT_TYPE_TERMINAL', seq: '1', terminalStatus: 'GENERATION_STATUS_FAILED', error: { code, message } }];
const audioOut = (n, meta = {}) => Array.from({ length: n }, (_, i) => ({ fileId: '{task}-' + i, blobHash: 'blob-{task}-' + i, mimeType: 'audio/mpeg', role: 'master',
    metadataJson: JSON.stringify(Object.assign({ title: 'Take ' + i }, meta)) }));
const midiOut = [{ fileId: '{task}-m', mimeType: 'audio/midi', role: 'master', metadataJson: JSON.stringify({ title: 'Roll' }) }];
const stemsOut = ['vocals', 'drums', 'bass'].map((r) => ({ fileId: '{task}-' + r, mimeType: 'audio/wav', role: r }));

async function runs() {
    const reqs = await standin.requests('/api/generation');
    return reqs.filter((r) => r.method === 'POST' && r.path === '/api/generation').map((r) => {
        const body = JSON.parse(r.body);
        return { toolId: body.toolId, payload: JSON.parse(body.payloadJson) };
    });
}

async function waitIdle(p) {
    await p.page.waitForFunction(() => !state.sounds.some((id) => getA(id) && getA(id).skeleton) && !state.kit.some((id) => getA(id) && getA(id).skeleton), null, { timeout: 10000 });
}

test('a request of sounds becomes registry runs with the session in the payload', { skip: skipReason }, async () => {
    const p = await soundsPage();
    try {
        await p.page.evaluate(() => {
            addAsset({ id: 'ref-1', kind: 'audio', name: 'Night Drive — capture 2', fileId: 'lib-ref', source: 'capture', bars: 2 });
            addAsset({ id: 'tb-i', kind: 'timbra', timbraType: 'instrument', name: 'Sitar', modelName: 'sitar-pro' });
            addAsset({ id: 'tb-c', kind: 'timbra', timbraType: 'voice', name: 'My voice', cloneId: 'clone-7' });
            addAsset({ id: 'tb-v', kind: 'timbra', timbraType: 'voice', name: 'Aria', modelName: 'aria-v2' });
        });
        // secondsForBars(8) at 124 BPM in 4/4 is 15.48 s, so a run asks for 19 s.
        const cases = [
            { name: 'loops by default', set: {}, n: 1, q: 'dusty rhodes chords',
                want: [['sd-music-v7', { prompt: 'dusty rhodes chords, Keys, 124 bpm, F minor', duration_seconds: 19, num_versions: 1 }]], type: 'loop', names: ['Take 0'] },
            { name: 'the older model takes its own argument names', set: { model: 'v5' }, n: 2, q: 'warm pad',
                want: [['sd-music-v5', { prompt: 'warm pad, Pad, 124 bpm, F minor', duration: 19, n: 2 }]], type: 'loop', names: ['Take 0', 'Take 1'] },
            { name: 'drum one-shots are sound effects of 3 s', set: { soundsType: 'one-shot' }, n: 2, q: 'kick drum',
                want: [['sd-sfx-v5', { text: 'kick drum, Drums, 124 bpm, F minor', duration_seconds: 3, num_outputs: 2 }]], type: 'one-shot', names: ['Kick Drum', 'Kick Drum'] },
            { name: 'melodic one-shots are single hits', set: { soundsType: 'one-shot' }, n: 1, q: 'piano stab',
                want: [['sd-music-v7', { prompt: 'piano stab, Keys, 124 bpm, F minor, single hit, one-shot', duration_seconds: 3, num_versions: 1 }]], type: 'one-shot', names: ['Piano Stab'] },
            { name: 'MIDI converts each take', set: { soundsType: 'midi' }, n: 1, q: 'bass line',
                want: [['sd-music-v7', { prompt: 'bass line, Bass, 124 bpm, F minor', duration_seconds: 19, num_versions: 1 }],
                    ['sd-convert-a2m', { media_url: '<@file:task-ID-0:Take 0>', bpm: 124, duration_seconds: 19 }]], type: 'midi', names: ['Roll'] },
            { name: 'stems separate the first take', set: { soundsType: 'stems' }, n: 1, q: 'lofi beat',
                want: [['sd-music-v7', { prompt: 'lofi beat, Drums, 124 bpm, F minor', duration_seconds: 19, num_versions: 1 }],
                    ['sd-stems-v5', { audio: 'task-ID-0', output_format: 'wav' }]], type: 'stem', names: ['Take 0'] },
            { name: 'a reference asks for similar music', set: {}, n: 2, q: '', opts: { reference: 'ref-1', genre: 'Sound-alike' },
                want: [['sd-similar-v7', { reference: 'lib-ref', prompt: 'a fresh idea, Drums, Sound-alike, 124 bpm, F minor', versions: 2 }]], type: 'loop', names: ['Like Night Drive', 'Like Night Drive'], inst: 'drums' },
            { name: 'extend doubles the bars at the tail', set: {}, n: 1, q: '', opts: { extend: 'ref-1', bars: 4, inst: 'keys' },
                want: [['sd-extend-v5', { audio: 'lib-ref', extend_seconds: 8, side: 'tail' }]], type: 'loop', names: ['Night Drive — capture 2 — extended'] },
            { name: 'an instrument Timbra plays the take through its model', set: { soundTimbra: 'tb-i' }, n: 1, q: 'slow phrase',
                want: [['sd-music-v7', { prompt: 'solo Sitar, slow phrase, Keys, 124 bpm, F minor', duration_seconds: 19, num_versions: 1 }],
                    ['sd-v2i', { input_audio: 'task-ID-0', instrument_name: 'sitar-pro' }]], type: 'loop', names: ['Sitar loop'], inst: 'keys' },
            { name: 'an instant clone sings the lyrics', set: { soundTimbra: 'tb-c' }, n: 1, q: 'ooh baby, airy',
                want: [['sd-sing-v7', { lyrics: 'ooh baby', style: '124 bpm, F minor', vocal_id: 'clone-7' }]], type: 'loop', names: ['My voice phrase'], inst: 'vocals' },
            { name: 'a voice model swaps the sung take', set: { soundTimbra: 'tb-v' }, n: 1, q: 'la la',
                want: [['sd-sing-v7', { lyrics: 'la la', style: '124 bpm, F minor' }], ['sd-swap', { input_audio: 'task-ID-0', voice_name: 'aria-v2' }]],
                type: 'loop', names: ['Aria phrase'], inst: 'vocals' },
        ];
        for (const c of cases) {
            // The service gives as many takes as were asked.
            await standin.control('generation', {
                frames: terminal(audioOut(c.n, { bpm: 90 })),
                byTool: { 'sd-convert-a2m': terminal(midiOut), 'sd-stems-v5': terminal(stemsOut), 'sd-v2i': terminal(audioOut(1)), 'sd-swap': terminal(audioOut(1)) },
            });
            await standin.control('clear-requests');
            const made = await p.page.evaluate(async ([c]) => {
                state.sounds = [];
                state.model = c.set.model || 'v7';
                state.soundsType = c.set.soundsType || 'all';
                state.soundTimbra = c.set.soundTimbra || null;
                const opts = Object.assign({ inst: c.inst }, c.opts || {});
                if (!opts.inst) delete opts.inst;
                await generateSounds(c.n, c.q, opts);
                return state.sounds.map(getA).map((a) => ({ name: a.name, type: a.type, skeleton: !!a.skeleton, failed: !!a.failed, error: a.errorMsg }));
            }, [c]);
            const sent = await runs();
            // Follow-ups name the first run's outputs, whose task ids vary.
            const norm = (v) => JSON.parse(JSON.stringify(v).replace(/task-\d+/g, 'task-ID'));
            assert.deepEqual(norm(sent.map((s) => [s.toolId, s.payload])), c.want, c.name + ' ' + JSON.stringify(made));
            assert.deepEqual(made.map((m) => m.name).slice(0, c.names.length), c.names, c.name);
            assert.ok(made.every((m) => m.type === c.type && !m.skeleton && !m.failed), c.name + ' ' + JSON.stringify(made));
        }
        await p.closingChecks();
    } finally { await p.close(); }
});

test('more than two sounds split into two runs; failed runs leave retry rows', { skip: skipReason }, async () => {
    const p = await soundsPage();
    try {
        await standin.control('generation', { frames: terminal(audioOut(3)) });
        for (const [n, takes] of [[3, [2, 1]], [4, [2, 2]], [2, [2]], [1, [1]]]) {
            await standin.control('clear-requests');
            await p.page.evaluate((n) => { state.sounds = []; return generateSounds(n, 'keys'); }, n);
            assert.deepEqual((await runs()).map((r) => r.payload.num_versions).sort().reverse(), takes, n + ' sounds');
            assert.equal(await p.page.evaluate(() => state.sounds.length), n);
        }

        await standin.control('generation', { frames: failed('INSUFFICIENT_BALANCE', 'Balance too low') });
        await p.page.evaluate(() => { state.sounds = []; return generateSounds(2, 'keys'); });
        assert.deepEqual(await p.page.locator('#rows .row.is-failed .tags').allTextContents(), ['Not enough tokens', 'Not enough tokens']);
        assert.equal(await p.page.locator('#rows .row.is-failed .nm').first().textContent(), 'Couldn’t make this one');

        // Retry replaces the failed row with one new placeholder at its place.
        await standin.control('generation', { frames: terminal(audioOut(1)) });
        await standin.control('clear-requests');
        await p.page.locator('#rows .row.is-failed [data-act="sound-retry"]').first().click();
        await waitIdle(p);
        assert.deepEqual(await p.page.evaluate(() => state.sounds.map(getA).map((a) => (a.failed ? 'failed' : a.name))), ['Take 0', 'failed']);
        assert.equal((await runs())[0].payload.num_versions, 1);
        await p.closingChecks();
    } finally { await p.close(); }
});

test('filters and sorts pick and order the rows', { skip: skipReason }, async () => {
    const p = await soundsPage();
    try {
        const order = await p.page.evaluate(() => {
            const mk = (id, o) => decorate(addAsset(Object.assign({ id, kind: 'audio', source: 'ai', name: id }, o)));
            mk('a', { type: 'loop', inst: 'perc', genre: 'Trap', mood: 'Dark', bpm: 140, key: { root: 5, mode: 'min' } });
            mk('b', { type: 'one-shot', inst: 'bass808', genre: 'Trap', bpm: null });
            mk('c', { type: 'loop', inst: 'keys', genre: 'Lo-fi', bpm: 124, key: { root: 0, mode: 'maj' } });
            mk('d', { type: 'midi', kind: 'midi', inst: 'vchop', genre: 'Lo-fi', bpm: 100, key: { root: 5, mode: 'maj' } });
            mk('e', { type: 'stem', inst: 'drums', bpm: 128, forQuery: true });
            mk('sk', { skeleton: true });
            state.sounds = ['a', 'b', 'c', 'd', 'e', 'sk'];
            state.liked = new Set(['c']);
            const ids = () => shownSounds().map((x) => x.id).join('');
            const out = {};
            const run = (label, set) => {
                state.soundsType = 'all'; state.filters = { inst: null, genre: null, mood: null }; state.query = ''; state.sort = 'Newest';
                set();
                out[label] = ids();
            };
            run('newest', () => {});
            run('type loop', () => { state.soundsType = 'loop'; });
            run('type stems', () => { state.soundsType = 'stems'; });
            run('drums take perc', () => { state.filters.inst = 'drums'; });
            run('bass takes 808', () => { state.filters.inst = 'bass'; });
            run('vocals take chops', () => { state.filters.inst = 'vocals'; });
            run('genre', () => { state.filters.genre = 'Lo-fi'; });
            run('mood', () => { state.filters.mood = 'Dark'; });
            run('search tags', () => { state.query = 'TRAP Percussion'; });
            run('search keeps made-for', () => { state.query = 'zzz'; });
            run('tempo', () => { state.sort = 'Tempo'; });
            run('saved first', () => { state.sort = 'Saved first'; });
            run('best fit', () => { state.sort = 'Best fit'; });
            state.key = null;
            run('best fit without key', () => { state.sort = 'Best fit'; });
            return out;
        });
        assert.deepEqual(order, {
            newest: 'abcdesk', 'type loop': 'acsk', 'type stems': 'esk', 'drums take perc': 'aesk', 'bass takes 808': 'bsk', 'vocals take chops': 'dsk',
            genre: 'cdsk', mood: 'ask', 'search tags': 'aesk', 'search keeps made-for': 'esk',
            // a missing tempo counts as 999; the sort is stable
            tempo: 'dcea' + 'bsk', 'saved first': 'cabdesk',
            // fit = key term + |tempo - 124| / 20 (0.5 without tempo), placeholders first
            'best fit': 'skacdeb', 'best fit without key': 'skcebad',
        });
        await p.closingChecks();
    } finally { await p.close(); }
});

test('the key match moves AI sounds by the smallest interval, and the key cell shows it', { skip: skipReason }, async () => {
    const p = await soundsPage();
    try {
        const shifts = await p.page.evaluate(() => {
            const cases = [
                ['A minor', { key: { root: 9, mode: 'min' } }, -4], ['D minor', { key: { root: 2, mode: 'min' } }, 3], ['B minor', { key: { root: 11, mode: 'min' } }, 6],
                ['F minor', { key: { root: 5, mode: 'min' } }, 0], ['a single note', { key: { root: 9, mode: 'note' } }, 0],
                ['a library file', { key: { root: 9, mode: 'min' }, source: 'library' }, 0], ['no key', {}, 0],
                ['link off', { key: { root: 9, mode: 'min' }, unlink: true }, 0],
            ];
            return cases.map(([label, o, want]) => {
                state.linkKey = !o.unlink;
                const a = { source: o.source || 'ai', key: o.key, genRoot: 5 };
                return [label, matchShift(a), want];
            });
        });
        for (const [label, got, want] of shifts) assert.equal(got, want, label);

        // Made in F minor but the sound came back in A minor: the cell shows what plays.
        await p.page.evaluate(() => {
            state.linkKey = true;
            decorate(addAsset({ id: 's1', kind: 'audio', source: 'ai', type: 'loop', name: 'Am loop', inst: 'keys', key: { root: 9, mode: 'min' }, genRoot: 5, bars: 8, bpm: 124 }));
            decorate(addAsset({ id: 's2', kind: 'audio', source: 'ai', type: 'loop', name: 'Fm loop', inst: 'keys', key: { root: 5, mode: 'min' }, genRoot: 0, bars: 8, bpm: 124 }));
            state.sounds = ['s1', 's2'];
            state.sort = 'Newest';
            renderSounds();
        });
        const cell = p.page.locator('#rows .row[data-id="s1"] .cell-key');
        assert.equal(await cell.textContent(), 'F min');
        assert.equal(await cell.getAttribute('title'), 'Re-pitched from A min to match your session');
        assert.equal(await p.page.locator('#rows .row[data-id="s2"] .cell-key').textContent(), 'F min');
        assert.equal(await p.page.locator('#rows .row[data-id="s2"] .cell-key').getAttribute('title'), null);
        await p.closingChecks();
    } finally { await p.close(); }
});

test('previews: calls in order, overtaken plays, stop rules and failure texts', { skip: skipReason }, async () => {
    let answer = () => ({ ok: true, duration: 8 });
    const p = await soundsPage({ natives: { preview_play() { return answer(); } } });
    try {
        await p.page.evaluate((hostile) => {
            decorate(addAsset({ id: 'cloud', kind: 'audio', source: 'ai', type: 'loop', name: 'Cloud', blobHash: 'bh1', bpm: 90, bars: 4, key: { root: 9, mode: 'min' } }));
            decorate(addAsset({ id: 'local', kind: 'audio', source: 'file', name: 'Local', path: '/tmp/local.wav' }));
            decorate(addAsset({ id: 'shot', kind: 'audio', source: 'ai', type: 'one-shot', name: 'Shot', path: '/tmp/shot.wav' }));
            decorate(addAsset({ id: 'bare', kind: 'audio', source: 'ai', name: 'Bare' }));
            decorate(addAsset({ id: 'tim', kind: 'timbra', timbraType: 'voice', name: hostile }));
            decorate(addAsset({ id: 'st', kind: 'stems', name: 'Stems', stems: ['stem-a'] }));
            decorate(addAsset({ id: 'stem-a', kind: 'audio', isStem: true, type: 'stem', name: 'Vocals', path: '/tmp/v.wav', bars: 8 }));
            state.sounds = ['cloud', 'local', 'shot'];
            state.semis = 2;
            renderSounds();
        }, HOSTILE);
        const plays = () => p.named('preview_play').map((c) => c.params);

        // A signed address takes a round trip; the local one overtakes it.
        await p.page.evaluate(() => { togglePlay('cloud'); return togglePlay('local'); });
        await p.page.waitForTimeout(300);
        assert.deepEqual(plays(), [[{ id: 'local', kind: 'audio', shape: 'song', bpm: 0, loop: false, path: '/tmp/local.wav' }, { sync: true, semitones: 2 }]]);
        assert.equal(await p.page.evaluate(() => state.playingId), 'local');
        assert.equal(await p.page.locator('#rows .row[data-id="local"].is-playing').count(), 1);
        assert.equal(await p.page.locator('#rows [data-act="play"][data-id="local"]').getAttribute('aria-label'), 'Pause Local');

        await p.page.evaluate(() => togglePlay('cloud'));
        assert.deepEqual(plays()[1], [{ id: 'cloud', kind: 'audio', shape: 'loop', bpm: 90, loop: true, url: 'https://cdn.example.com/bh1/download_mp3?ttl=3600' }, { sync: true, semitones: 2 - 4 }]);
        assert.equal(await p.page.locator('#rows .row.is-playing').count(), 1);

        // Progress, then "stopped" events for other ids leave the mark; its own (or a prefix) clears it.
        await p.emit('preview', { id: 'cloud', pos: 1, dur: 3, state: 'playing', systemOutput: false });
        assert.equal(await p.page.evaluate(() => document.querySelector('#rows [data-wf="cloud"]').style.getPropertyValue('--p')), '33.33%');
        const stops = [[{ state: 'stopped', id: 'other' }, 'cloud'], [{ state: 'stopped', id: 'clo' }, null]];
        for (const [ev, want] of stops) {
            await p.emit('preview', ev);
            assert.equal(await p.page.evaluate(() => state.playingId), want, JSON.stringify(ev));
        }
        assert.equal(await p.page.evaluate(() => document.querySelector('#rows [data-wf="cloud"]').style.getPropertyValue('--p')), '0.00%');
        await p.page.evaluate(() => togglePlay('shot'));
        await p.emit('preview', { state: 'stopped' });
        assert.equal(await p.page.evaluate(() => state.playingId), null);
        assert.equal(plays()[2][0].shape, 'one-shot');

        // Playing again stops; a stems bundle plays its first stem under its own id.
        await p.page.evaluate(() => togglePlay('local'));
        await p.page.evaluate(() => togglePlay('local'));
        assert.equal(p.named('preview_stop').length, 1);
        await p.page.evaluate(() => togglePlay('st'));
        assert.deepEqual(plays().pop()[0], { id: 'st', kind: 'audio', shape: 'loop', bpm: 0, loop: true, path: '/tmp/v.wav' });

        const failures = [
            [() => ({ ok: false, error: 'The output device is busy.' }), 'local', 'The output device is busy.'],
            [() => ({ ok: false }), 'local', 'Couldn’t play this'],
            [() => { throw new Error('Preview engine gone'); }, 'local', 'Preview engine gone'],
            [() => ({ ok: true }), 'bare', 'This one has no audio to play yet'],
            [() => ({ ok: true }), 'tim', HOSTILE + ' has no preview clip'],
        ];
        for (const [fn, id, text] of failures) {
            answer = fn;
            await p.page.evaluate(() => { state.playingId = null; document.getElementById('toasts').innerHTML = ''; });
            await p.page.evaluate((id) => togglePlay(id), id);
            assert.equal(await p.page.evaluate(() => state.playingId), null, text);
            assert.equal(await p.text('.toast'), text);
        }
        await p.closingChecks();
    } finally { await p.close(); }
});

test('keyboard auditioning walks the shown sounds', { skip: skipReason }, async () => {
    const p = await soundsPage();
    try {
        await p.page.evaluate(() => {
            ['k1', 'k2'].forEach((id) => decorate(addAsset({ id, kind: 'audio', source: 'file', name: id, path: '/tmp/' + id + '.wav' })));
            decorate(addAsset({ id: 'sk', skeleton: true, kind: 'audio' }));
            state.sounds = ['sk', 'k1', 'k2'];
            state.sort = 'Newest';
            renderSounds();
            document.activeElement.blur();
        });
        await p.page.keyboard.press('ArrowDown');
        await p.page.waitForFunction(() => state.playingId === 'k1');
        assert.equal(await p.page.evaluate(() => [state.sel, document.activeElement.getAttribute('data-id')].join()), 'k1,k1');
        await p.page.evaluate(() => document.activeElement.blur());
        await p.page.keyboard.press('ArrowDown');
        await p.page.keyboard.press('ArrowDown');
        await p.page.waitForFunction(() => state.playingId === 'k2');
        assert.deepEqual(p.named('preview_play').map((c) => c.params[0].id), ['k1', 'k2']);
        await p.closingChecks();
    } finally { await p.close(); }
});

test('a kit runs four parts, fits the selected clip and reports one failure', { skip: skipReason }, async () => {
    const p = await soundsPage();
    try {
        await standin.control('generation', { frames: terminal(audioOut(1, { bpm: 100 })) });
        await p.page.evaluate(() => {
            decorate(addAsset({ id: 'clip', kind: 'audio', source: 'capture', name: 'Vox — capture 1', fileId: 'lib-clip' }));
            state.session = ['clip'];
            state.selSession = 'clip';
            return newKit();
        });
        const sent = await runs();
        const byStem = (list) => list.slice().sort((x, y) => (x[1].stem_type < y[1].stem_type ? -1 : 1));
        assert.deepEqual(byStem(sent.map((s) => [s.toolId, s.payload])), byStem(['Drums', 'Bass', 'Keyboard', 'FX'].map((stem) => ['sd-stemgen-v7', { source: 'lib-clip', stem_type: stem, prompt: '124 bpm, F minor' }])));
        const kit = await p.page.evaluate(() => state.kit.map(getA).map((a) => [a.name, a.inst, a.type, a.bars, a.bpm, keyLabel(a.key), a.genRoot]));
        assert.deepEqual(kit, [['Drums for Vox', 'drums', 'loop', 8, 124, 'F min', 5], ['Bass for Vox', 'bass', 'loop', 8, 124, 'F min', 5],
            ['Keys for Vox', 'keys', 'loop', 8, 124, 'F min', 5], ['Texture for Vox', 'texture', 'loop', 8, 124, 'F min', 5]]);
        assert.equal(await p.page.locator('#kit .kit-item').count(), 4);
        assert.equal(await p.text('#kitSub'), 'In F minor at 124 BPM, matched to Vox — capture 1');
        await p.waitCalls('assets_prepare', 4); // every part starts its preparation

        // Without a source: plain music runs; two failures give one toast.
        await standin.control('clear-requests');
        await standin.control('script', { method: 'POST', path: '/api/generation', answers: [{ status: 503, json: { message: 'The studio is busy' } }, { status: 503, json: { message: 'The studio is busy' } }] });
        await p.page.evaluate(() => { state.selSession = null; document.getElementById('toasts').innerHTML = ''; return newKit(); });
        const plain = (await runs()).map((s) => s.payload).sort((x, y) => (x.prompt < y.prompt ? -1 : 1));
        assert.deepEqual(plain, ['bass', 'drums', 'keys', 'texture'].map((n) => ({ prompt: n + ' part, 124 bpm, F minor', duration_seconds: 19, num_versions: 1 })));
        assert.equal(await p.page.evaluate(() => state.kit.length), 2);
        assert.deepEqual(await p.page.locator('.toast').allTextContents(), ['The studio is busy']);
        await p.closingChecks();
    } finally { await p.close(); }
});

test('list, empty and toast texts; names with markup stay text; likes wait for the library', { skip: skipReason }, async () => {
    const p = await soundsPage();
    try {
        const empty = async () => p.page.evaluate(() => document.getElementById('rows').innerText.replace(/\s+/g, ' ').trim());
        assert.equal(await empty(), 'Describe a sound to make the first ones Every sound is made for this session, in F minor at 124 BPM. Dusty Rhodes chords in F minor Half-time drums at 124 BPM Warm sub bass line');
        await p.page.evaluate((h) => { decorate(addAsset({ id: 'cap', kind: 'audio', source: 'capture', name: h + ' — capture 1', path: '/tmp/c.wav' })); state.session = ['cap']; renderSounds(); }, HOSTILE);
        assert.equal(await p.page.locator('#rows [data-act="sound-suggest"]').nth(2).textContent(), 'Sub bass that follows ' + HOSTILE);
        await p.page.fill('#soundSearch', 'glass');
        assert.equal(await empty(), 'Nothing matches yet Press Enter to generate “glass” in F min at 124 BPM.');
        assert.equal(await p.text('#listTitle'), 'Results for “glass”');

        await standin.control('generation', { frames: terminal(audioOut(2).map((a) => Object.assign(a, { metadataJson: JSON.stringify({ title: HOSTILE }) }))) });
        await p.page.evaluate(() => { document.getElementById('toasts').innerHTML = ''; });
        await p.page.press('#soundSearch', 'Enter');
        await p.page.waitForFunction(() => state.sounds.length === 4 && !state.sounds.some((id) => getA(id).skeleton));
        assert.equal(await p.text('.toast'), '4 new sounds in F min at 124 BPM');
        assert.equal(await p.text('#listCount'), '4 sounds');
        assert.equal(await p.page.locator('#rows .row .nm').first().textContent(), HOSTILE + 'NEW');
        await p.page.locator('#rows .row [data-act="ai-menu"]').first().click();
        assert.equal(await p.text('.menu .menu-label'), HOSTILE);
        assert.deepEqual(await p.page.locator('.menu .menu-item').allTextContents(), ['Make 4 variations', 'Extend', 'Find similar', 'Separate stems', 'Change key or tempo', 'Reimagine a section', 'Turn into MIDI', 'Use in Talvenor']);
        await p.page.keyboard.press('Escape');

        // Likes: a library file keeps its mark only once the POST went through.
        const id = await p.page.evaluate(() => state.sounds[0]);
        const like = p.page.locator('#rows [data-act="like"][data-id="' + id + '"]');
        await p.page.evaluate(() => { document.getElementById('toasts').innerHTML = ''; });
        await like.click();
        await p.page.waitForSelector('.toast');
        assert.deepEqual([await p.text('.toast'), await like.getAttribute('aria-pressed')], ['Saved to your library', 'true']);
        const posted = (await standin.requests('/api/social')).map((r) => JSON.parse(r.body));
        assert.deepEqual(posted.map((b) => [b.kind, b.on]), [['save', true]]);
        await standin.control('social', { status: 500, message: 'The library is resting' });
        await p.page.evaluate(() => { document.getElementById('toasts').innerHTML = ''; });
        await like.click();
        await p.page.waitForSelector('.toast');
        assert.deepEqual([await p.text('.toast'), await like.getAttribute('aria-pressed')], ['The library is resting', 'true']);
        assert.equal(await p.page.evaluate((id) => state.liked.has(id), id), true);

        // The screenshot of Sounds with rows and a kit.
        await p.page.evaluate(() => {
            document.getElementById('toasts').innerHTML = '';
            state.query = '';
            KIT_PARTS.forEach((k, i) => { decorate(addAsset({ id: 'kit' + i, kind: 'audio', source: 'ai', type: 'loop', name: k.name, inst: k.inst, bars: 8, bpm: 124, key: state.key })); });
            state.kit = ['kit0', 'kit1', 'kit2', 'kit3'];
            ['Glass Rhodes Chords', 'Dusty Break', 'Warm Sub Line', 'Airy Pad Wash'].forEach((name, i) => {
                const a = getA(state.sounds[i]);
                Object.assign(a, { name, isNew: false, inst: ['keys', 'drums', 'bass', 'pad'][i], genre: 'Lo-fi' });
                decorate(a);
            });
            renderSounds();
        });
        await p.page.waitForTimeout(1700); // past the new rows' flash
        await p.page.screenshot({ path: path.join(artefactDir(), 'sounds-rows-and-kit.png') });
        await p.closingChecks();
    } finally { await p.close(); }
});
