'use strict';
// Trying a model: the detail view, each mode's registry operations and arguments, the input
// checks and the failures.
const test = require('node:test');
const assert = require('node:assert/strict');
const path = require('path');
const { openPage, startStandin, screen, shutdown, skipReason, HOSTILE, artefactDir } = require('./support/harness.js');

let standin;
test.before(async () => { if (!skipReason) standin = await startStandin({ registryFirst: 'timbra' }); });
test.after(async () => { await shutdown(); if (standin) standin.stop(); });

const SIGNED_IN = { auth_state: () => ({ state: 'signed-in', configured: true, user: { id: 1, name: 'Ada', email: 'ada@example.com' } }) };
const CATALOG = {
    voiceModels: {
        'voice/private': [{ zb_voice_id: 'z1', name: 'Quick me' }, { id: 'tr', modelName: 'Halfway', status: 'training', currentEpoch: 2, epoch: 8 },
            { id: 'bad', modelName: 'Broke', status: 'training_failed' }],
        'voice/community': [{ id: 'vm', modelName: 'Nova', status: 'completed' }],
        'instrument/community': [{ id: 'i1', name: 'Cello' }],
    },
    timbraPublic: [{ timbra_id: 't1', timbra_name: 'Sunset', category: 'Lo-fi', tags: ['warm'] }, { timbra_id: 't2', timbra_name: 'Dawn' }],
    timbraByArtist: [],
    styles: { t1: ['style-7'] },
    fail: [],
};
const UPLOADED = { ok: true, status: 201, body: { item: { id: 'file-tone', blobHash: 'blob-tone' } } };

async function appPage(opts = {}) {
    await standin.control('catalog', CATALOG);
    await standin.control('generation', {});
    const p = await openPage(standin, Object.assign({ signedIn: true }, opts, { natives: Object.assign({ files_upload: () => UPLOADED }, SIGNED_IN, opts.natives || {}) }));
    await screen(p, 'app');
    await p.page.waitForFunction(() => state.timbraLoaded && Array.from(document.querySelectorAll('.toast')).some((t) => /^Signed in/.test(t.textContent)));
    await p.page.evaluate(() => {
        document.querySelectorAll('.coach, .toast').forEach((el) => el.remove());
        // No key, set by hand: a new session item (the rendered tone) would otherwise start
        // the rail's key detection, a run of its own that also changes later prompts.
        state.key = null;
        state.keyState = 'manual';
        const items = [
            { id: 'local-vox', kind: 'audio', name: 'Vox — capture 2', source: 'capture', inst: 'vocals', fileId: 'file-vox', dur: 20 },
            { id: 'local-drm', kind: 'audio', name: 'Drums loop.wav', source: 'file', inst: 'drums', fileId: 'file-drm', dur: 30 },
            { id: 'local-hum', kind: 'audio', name: 'My hum', source: 'file', inst: 'song', fileId: 'file-hum', dur: 12 },
            { id: 'local-mid', kind: 'midi', name: 'Chords.mid', source: 'file', path: 'C:\\sess\\Chords.mid' },
        ];
        items.forEach((a) => decorate(addAsset(a)));
        state.session = items.map((a) => a.id);
    });
    return p;
}

async function generations(since) {
    return (await standin.requests('/api/generation')).filter((r) => r.method === 'POST').slice(since).map((r) => {
        const body = JSON.parse(r.body);
        return { tool: body.toolId, payload: JSON.parse(body.payloadJson) };
    });
}

async function run(p, id, setup) {
    const since = (await standin.requests('/api/generation')).filter((r) => r.method === 'POST').length;
    await p.page.evaluate(([id, setup]) => {
        const a = getA(id);
        state.timbraMode[id] = setup.mode;
        Object.assign(timbraOpts(id), setup.opts || {});
        if (setup.text !== undefined) state.timbraPrompt[id + ':' + setup.mode] = setup.text;
        if (setup.input !== undefined) state.timbraInput[id + ':' + setup.mode] = setup.input;
        state.timbraView = { kind: 'detail', id };
        setTab('timbra', true);
        return runTimbra(a);
    }, [id, setup]);
    const out = await p.page.evaluate((id) => {
        const r = state.timbraRuns[id] || null;
        return r && { state: r.state, blocks: r.blocks.map((b) => ({ type: b.type, label: b.label, text: b.text, names: (b.ids || []).map((x) => getA(x).name) })) };
    }, id);
    return { ops: await generations(since), out };
}

test('the first input of each mode is chosen from the session', { skip: skipReason }, async () => {
    const p = await appPage();
    try {
        const got = await p.page.evaluate(() => [['timbra-v-vm', 'swap'], ['timbra-i-i1', 'melody'], ['timbra-i-i1', 'midi'], ['timbra-a-t1', 'restyle']]
            .map(([id, mode]) => timbraInputOf(getA(id), mode).id));
        assert.deepEqual(got, ['local-vox', 'local-hum', 'local-mid', 'local-drm']);
        await p.closingChecks();
    } finally { await p.close(); }
});

test('each mode runs its operations with its arguments and names its results', { skip: skipReason }, async () => {
    const p = await appPage({ natives: { files_renderMidiTone: (o) => ({ ok: true, item: { id: 'local-tone00000001', path: 'C:\\sess\\files\\Chords (tone).wav', name: 'Chords (tone)',
        kind: 'audio', duration: 8, bpmAsked: o.bpm } }) } });
    try {
        const cases = [
            ['timbra-v-vm', { mode: 'swap', opts: { takes: 4, pitch: 12 } },
                [['t-timbra-voice-swap', { audio: 'file-vox', voice: 'Nova', pitch: 12, output_format: 'wav' }]], 3, 'As Nova', 'Vox — as Nova'],
            ['timbra-clone-z1', { mode: 'sing', text: 'la la' },
                [['t-timbra-sing-v7', { lyrics: 'la la', prompt: '124 bpm', vocal_id: 'z1', versions: 2 }]], 1, 'With Quick me', 'Quick me — sung'],
            ['timbra-v-vm', { mode: 'sing', text: 'oh', opts: { takes: 1, ctx: false } },
                [['t-timbra-sing-v7', { lyrics: 'oh', versions: 1 }], ['t-timbra-voice-swap', { audio: /^out-task-/, voice: 'Nova' }]], 2, 'With Nova', 'Nova — sung'],
            ['timbra-i-i1', { mode: 'melody' },
                [['t-timbra-to-instrument', { audio: 'file-hum', instrument: 'Cello' }]], 2, 'On Cello', 'My hum — on Cello'],
            ['timbra-i-i1', { mode: 'midi', opts: { takes: 1 } },
                [['t-timbra-to-instrument', { audio: 'file-tone', instrument: 'Cello' }]], 1, 'On Cello', 'Chords — on Cello'],
            ['timbra-a-t1', { mode: 'write', text: 'a rainy song' },
                [['t-timbra-generate', { timbra_id: 't1', generation_style: 'song', timbra_type: 'core', core_style_id: 'style-7', prompt: 'a rainy song, 124 bpm', duration: 180 }]],
                1, 'With Sunset', 'Sunset style idea'],
            ['timbra-a-t1', { mode: 'restyle', input: 'local-drm' },
                [['t-timbra-remix-v7', { song: 'file-drm', prompt: 'Lo-fi, warm, 124 bpm' }]], 1, 'With Sunset', 'Drums loop — Sunset style'],
        ];
        for (const [id, setup, ops, count, label, name] of cases) {
            const what = id + ' ' + setup.mode;
            const r = await run(p, id, setup);
            assert.equal(r.ops.length, ops.length === 1 ? count : ops.length, what + ': runs');
            ops.forEach(([tool, payload], i) => {
                const got = r.ops[i];
                assert.equal(got.tool, tool, what);
                assert.deepEqual(Object.keys(got.payload).sort(), Object.keys(payload).sort(), what + ': ' + JSON.stringify(got.payload));
                for (const [k, v] of Object.entries(payload)) {
                    if (v instanceof RegExp) assert.match(String(got.payload[k]), v, what + ' ' + k);
                    else assert.deepEqual(got.payload[k], v, what + ' ' + k);
                }
            });
            assert.equal(r.out.state, 'done', what);
            assert.deepEqual(r.out.blocks.map((b) => [b.type, b.label]), [['audio', label]], what);
            assert.ok(r.out.blocks[0].names.every((n) => n === name), what + ': ' + r.out.blocks[0].names);
            assert.equal(r.out.blocks[0].names.length, ops.length === 1 ? count : 1, what + ': results');
        }
        assert.deepEqual(p.named('files_renderMidiTone').map((c) => c.params[0]), [{ path: 'C:\\sess\\Chords.mid', bpm: 124 }]);
        assert.deepEqual(p.named('files_upload').map((c) => c.params[0].path), ['C:\\sess\\files\\Chords (tone).wav']);
        assert.ok((await p.page.locator('.toast').allTextContents()).includes('Sunset finished'));
        await p.closingChecks();
    } finally { await p.close(); }
});

test('loops are a Sounds run of the model with 4 bars', { skip: skipReason }, async () => {
    const p = await appPage();
    try {
        const got = await p.page.evaluate(() => {
            let seen = null;
            window.makeSoundsRun = (type, prompt, count, o) => {
                seen = { type, prompt, count, bars: o.bars, timbra: o.timbra && o.timbra.id };
                return Promise.resolve([]);
            };
            state.timbraMode['timbra-i-i1'] = 'loops';
            timbraOpts('timbra-i-i1').takes = 4;
            return runTimbra(getA('timbra-i-i1')).then(() => seen);
        });
        assert.deepEqual(got, { type: 'loop', prompt: 'Cello loop', count: 3, bars: 4, timbra: 'timbra-i-i1' });
        await p.closingChecks();
    } finally { await p.close(); }
});

test('input checks stop a run before any upload', { skip: skipReason }, async () => {
    const p = await appPage();
    try {
        await p.page.evaluate(() => decorate(addAsset({ id: 'local-six', kind: 'audio', name: 'Six minutes', source: 'file', path: 'C:\\six.wav', dur: 360 })));
        const cases = [
            ['timbra-v-vm', { mode: 'swap', input: null }, 'Add audio first — drop it on the slot'],
            ['timbra-i-i1', { mode: 'midi', input: null }, 'Add MIDI first — drop it on the slot'],
            ['timbra-v-vm', { mode: 'sing', text: '  ' }, 'Add the lyrics to sing'],
            ['timbra-a-t1', { mode: 'write', text: '' }, 'Describe the song first'],
            ['timbra-clone-z1', { mode: 'swap', input: 'local-vox' }, 'Instant clones can sing lyrics, but can’t swap a vocal'],
        ];
        for (const [id, setup, message] of cases) {
            await p.page.evaluate(() => document.querySelectorAll('.toast').forEach((t) => t.remove()));
            const r = await run(p, id, setup);
            assert.deepEqual(await p.page.locator('.toast').allTextContents(), [message]);
            assert.deepEqual([r.ops.length, r.out], [0, null], message);
        }
        const r = await run(p, 'timbra-a-t1', { mode: 'restyle', input: 'local-six' });
        assert.deepEqual(r.out.blocks, [{ type: 'text', label: 'Couldn’t finish', text: 'Restyle takes a clip between 10 seconds and 5:50', names: [] }]);
        assert.deepEqual([r.ops.length, p.named('files_upload').length], [0, 0]);
        await p.closingChecks();
    } finally { await p.close(); }
});

test('a style still training can be tried again; server errors and MIDI failures end in the block', { skip: skipReason }, async () => {
    const p = await appPage({ natives: { assets_prepare: () => ({ ok: false, error: 'no' }) } });
    try {
        const first = await run(p, 'timbra-a-t2', { mode: 'write', text: 'x' });
        assert.equal(first.out.blocks[0].text, 'Dawn has no styles to generate from yet. Try again once it finishes training.');
        await standin.control('catalog', { styles: { t1: ['style-7'], t2: ['style-9'] } });
        const second = await run(p, 'timbra-a-t2', { mode: 'write', text: 'x' });
        assert.equal(second.ops[0].payload.core_style_id, 'style-9');
        const asked = (await standin.requests('/api/timbra/models')).length;
        await run(p, 'timbra-a-t2', { mode: 'write', text: 'y' });
        assert.equal((await standin.requests('/api/timbra/models')).length, asked, 'a found style is remembered');

        await p.page.evaluate(() => decorate(addAsset({ id: 'f-libmidi', kind: 'midi', name: 'Lib.mid', source: 'library', fileId: 'libmidi', blobHash: 'bm' })));
        const lib = await run(p, 'timbra-i-i1', { mode: 'midi', input: 'f-libmidi' });
        assert.equal(lib.out.blocks[0].text, 'Couldn’t download this MIDI file');

        await standin.control('generation', { frames: [{ type: 'GENERATION_EVENT_TYPE_TERMINAL', seq: '1', terminalStatus: 'GENERATION_STATUS_FAILED',
            error: { message: HOSTILE } }] });
        const failed = await run(p, 'timbra-v-vm', { mode: 'swap', input: 'local-vox', opts: { takes: 1 } });
        assert.deepEqual(failed.out.blocks.map((b) => [b.label, b.text]), [['Couldn’t finish', HOSTILE]]);
        assert.ok((await p.text('#timbraOut')).includes(HOSTILE));
        await p.closingChecks();
    } finally { await p.close(); }
});

test('the detail view: head, input column, options, progress and results; training and failed models', { skip: skipReason }, async () => {
    const p = await appPage();
    try {
        await p.page.evaluate(() => setTab('timbra'));
        await p.page.click('#timbracard-timbra-v-vm');
        const head = await p.page.evaluate(() => ({
            pill: document.querySelector('.td-pill').textContent, slot: document.querySelector('.td-in .td-step .label:not(:first-child), .td-in .td-slot .name') &&
                document.querySelector('.td-slot .name').textContent,
            labels: Array.from(document.querySelectorAll('.td-in .label')).map((l) => l.textContent),
            modes: Array.from(document.querySelectorAll('[data-act="timbra-mode"]')).map((b) => b.textContent + (b.getAttribute('aria-selected') === 'true' ? '*' : '')),
            pitch: Array.from(document.querySelectorAll('[data-k="pitch"]')).map((b) => b.textContent),
            run: document.querySelector('#timbraRun').textContent, out: document.querySelector('#timbraOut').textContent,
            bar: Array.from(document.querySelectorAll('.td-bar button')).map((b) => b.textContent),
        }));
        assert.deepEqual(head, {
            pill: 'Voice Timbra', slot: 'Vox — capture 2', labels: ['Try it on', 'Vocal in'], modes: ['Swap a vocal*', 'Sing lyrics'], pitch: ['−12', '0', '+12'],
            run: 'Generate with Nova', out: 'OutputAudioResults land herePreview them, then drag any of them straight into your DAW.',
            bar: ['All Timbra', 'Save to your Timbra', 'Make sounds with it', 'Use in Talvenor'],
        });
        await p.page.click('[data-k="timing"]');
        await p.page.click('[data-k="takes"][data-v="1"]');
        assert.deepEqual(await p.page.evaluate(() => timbraOpts('timbra-v-vm')), { timing: false, ctx: true, takes: 1, pitch: 0, strength: 'Medium' });

        await standin.control('generation', { frames: [{ type: 'GENERATION_EVENT_TYPE_PROGRESS', seq: '1', progressPct: 40 }], end: 'quiet' });
        await p.page.click('#timbraRun');
        await p.page.waitForFunction(() => /40%/.test(document.querySelector('#timbraOut').textContent));
        assert.equal(await p.text('#timbraRun'), 'Working…');
        assert.equal(await p.page.locator('#timbraRun').isDisabled(), true);
        await p.page.evaluate(() => { state.timbraRuns['timbra-v-vm'] = { state: 'done', blocks: [{ type: 'audio', label: 'As Nova', ids: ['local-vox'] }] }; refreshTimbraRun(getA('timbra-v-vm')); });
        await p.page.screenshot({ path: path.join(artefactDir(), 'timbra-detail.png') });

        await p.page.click('[data-act="timbra-back"]');
        await p.page.click('#timbracard-timbra-v-tr');
        assert.equal(await p.text('#timbraIn'), 'Still trainingYou can try Halfway as soon as it’s ready.');
        assert.deepEqual(await p.page.$$eval('[data-act="timbra-sounds"], [data-act="timbra-agent"]', (els) => els.map((e) => e.disabled)), [true, true]);
        assert.equal(await p.page.locator('.td-preview').count(), 0);

        await p.page.click('[data-act="timbra-back"]');
        await p.page.click('#timbracard-timbra-v-bad');
        assert.equal(await p.text('#timbraIn'), 'This Timbra didn’t trainVoice modelTrain again');
        await p.page.click('#timbraIn [data-act="timbra-train"]');
        assert.deepEqual(await p.page.evaluate(() => [state.timbraView.kind, state.train.type]), ['train', 'voice']);
        await p.closingChecks();
    } finally {
        await standin.control('generation', {});
        await p.close();
    }
});

test('"Use in Talvenor" tags the model and "Make sounds with it" makes 4 sounds with it', { skip: skipReason }, async () => {
    const p = await appPage();
    try {
        await p.page.evaluate(() => {
            window.__made = [];
            window.generateSounds = (...args) => { window.__made.push(args); };
            state.timbraView = { kind: 'detail', id: 'timbra-v-vm' };
            setTab('timbra', true);
        });
        await p.page.click('[data-act="timbra-agent"]');
        assert.deepEqual(await p.page.evaluate(() => [state.tab, state.attachments.slice()]), ['agent', ['timbra-v-vm']]);
        assert.ok((await p.page.locator('.toast').allTextContents()).includes('Nova is tagged. Describe what to make.'));
        await p.page.evaluate(() => setTab('timbra'));
        await p.page.click('[data-act="timbra-sounds"]');
        assert.deepEqual(await p.page.evaluate(() => [state.tab, state.soundTimbra, window.__made.map((a) => a[0])]), ['sounds', 'timbra-v-vm', [4]]);
        await p.closingChecks();
    } finally { await p.close(); }
});
