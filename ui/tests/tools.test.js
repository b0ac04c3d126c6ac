'use strict';
// Tool cards bound to the registry, schema fields and payloads, runs, the Tools tab, the panel,
// workflows and the asset menu.
const test = require('node:test');
const assert = require('node:assert/strict');
const path = require('path');
const { openPage, startStandin, screen, shutdown, skipReason, HOSTILE, artefactDir } = require('./support/harness.js');

let standin;
test.before(async () => { if (!skipReason) standin = await startStandin({ registryFirst: 'tools-rail' }); });
test.after(async () => { await shutdown(); if (standin) standin.stop(); });

const SIGNED_IN = { auth_state: () => ({ state: 'signed-in', configured: true, user: { id: 1, name: 'Ada', email: 'ada@example.com', initial: 'A' } }) };

// Other areas' functions, only where this tree has none yet.
async function stubOthers(p) {
    await p.page.evaluate(() => {
        window.__calls = { ensurePrepared: [], runAgent: [], sendPrompt: [], pickFiles: [], openTimbraTrain: [] };
        const stub = (name, fn) => { if (typeof window[name] !== 'function') window[name] = fn; };
        stub('ensurePrepared', () => Promise.resolve(null));
        stub('runAgent', () => Promise.resolve());
        stub('sendPrompt', () => {});
        stub('pickFiles', () => Promise.resolve([]));
        stub('openTimbraTrain', () => {});
        stub('loadLibrary', () => Promise.resolve());
        stub('select', (id) => { state.sel = id; });
        for (const name of Object.keys(window.__calls)) {
            const real = window[name];
            window[name] = function () { window.__calls[name].push(Array.from(arguments)); return real.apply(null, arguments); };
        }
    });
}

async function appPage(opts = {}) {
    const natives = Object.assign({ settings_get: () => ({ coachSeen: true }) }, SIGNED_IN, opts.natives || {});
    const p = await openPage(standin, Object.assign({ signedIn: true }, opts, { natives }));
    await screen(p, 'app');
    await p.page.waitForSelector('.toast >> text=Signed in as');
    await stubOthers(p);
    await p.page.evaluate(() => registry(true));
    return p;
}

async function loginPage() {
    const p = await openPage(standin, {});
    await screen(p, 'login');
    return p;
}

// A library clip in the session, ready to be a tool input.
async function addClip(p, fields) {
    return p.page.evaluate((f) => {
        const a = decorate(addAsset(Object.assign({ kind: 'audio', source: 'library', name: 'Bass take', dur: 75.2, size: 2000000 }, f)));
        state.session.unshift(a.id);
        renderRail();
        return a.id;
    }, fields || {});
}

async function generations() {
    const r = await standin.requests('/api/generation');
    return r.filter((x) => x.method === 'POST').map((x) => JSON.parse(x.body)).map((b) => ({ toolId: b.toolId, payload: JSON.parse(b.payloadJson) }));
}

async function lastGeneration() {
    const all = await generations();
    return all[all.length - 1];
}

async function waitRun(p, id, want = 'done') {
    try {
        await p.page.waitForFunction(([id, want]) => state.toolRuns[id] && state.toolRuns[id].state === want, [id, want], { timeout: 10000 });
    } catch (e) {
        const seen = await p.page.evaluate((id) => JSON.stringify([state.toolRuns[id], Array.from(document.querySelectorAll('.toast')).map((t) => t.textContent)]), id);
        throw new Error('run ' + id + ' never became ' + want + ': ' + seen);
    }
}

test('cards bind to registry operations by table', { skip: skipReason }, async () => {
    const p = await loginPage();
    try {
        const row = (operation, model) => ({ id: operation + '-' + model, operation, model, name: operation });
        const cases = [
            { card: 'song', rows: [row('generate_music', 'v5'), row('generate_music', 'v10'), row('generate_music', 'pro')], want: ['generate_music', ['v10', 'v5', 'pro']] },
            { card: 'sfx', rows: [row('sfx_gen', 'v5'), row('generate_music', 'v7')], want: ['sfx_gen', ['v5']] },
            { card: 'audio-to-midi', rows: [row('convert', 'midi-to-audio-v1'), row('convert', 'audio-to-midi-v2')], want: ['convert', ['audio-to-midi-v2']] },
            { card: 'midi-to-audio', rows: [row('convert', 'midi-to-audio-v1'), row('convert', 'audio-to-midi-v2')], want: ['convert', ['midi-to-audio-v1']] },
            { card: 'audio-to-midi', rows: [row('convert', 'midi-to-audio-v1')], want: null },
            { card: 'separate-stems', rows: [row('separate_stems_pro', 'v2')], want: ['separate_stems_pro', ['v2']] },
            { card: 'copyright-check', rows: [row('originality_check', 'v1')], want: ['originality_check', ['v1']] },
            { card: 'add-part', rows: [row('separate_stems', 'v5'), row('stem_generate', 'v5')], want: ['stem_generate', ['v5']] },
            { card: 'music-video', rows: [row('music_video', 'v1')], want: null },
            { card: 'timbra', rows: [row('timbra_generate', 'v1')], want: null },
            { card: 'mix-feedback', rows: [row('name_song', 'v1')], want: null },
        ];
        const got = await p.page.evaluate((cases) => cases.map((c) => {
            regCache = { map: buildRegistry(c.rows), list: c.rows, at: Date.now() };
            const b = bindCard(TOOL_BY_ID[c.card]);
            return b ? [b.operation, b.rows.map((r) => r.model)] : null;
        }), cases);
        cases.forEach((c, i) => assert.deepEqual(got[i], c.want, c.card + ' case ' + i));
        const misc = await p.page.evaluate(() => {
            regCache = null;
            const none = bindCard(TOOL_BY_ID.song);
            const b = { rows: [{ model: 'v9' }, { model: 'v7' }] };
            return [none, rowFor(b, 'v7').model, rowFor(b, 'v3').model, rowFor(null, 'v7'), normKey('The AI Stem & Vocal Generator Tool'), versionRank('v12'),
                versionRank('audio-to-midi-v2'), versionRank('pro')];
        });
        assert.deepEqual(misc, [null, 'v7', 'v9', null, 'stemandvocal', 12, 2, 0]);
        const keys = await p.page.evaluate(() => [{ text: 'The key of the verse is D; key A minor overall' }, { text: 'key F minor', metadataJson: '{"key":"E major"}' },
            { text: 'no idea' }, null].map((o) => keyLabel(detectedKey(o))));
        assert.deepEqual(keys, ['A min', 'E maj', '—', '—']);
        await p.closingChecks();
    } finally { await p.close(); }
});

test('schemas resolve and become fields by table', { skip: skipReason }, async () => {
    const p = await loginPage();
    try {
        const schema = {
            type: 'object', required: ['prompt', 'clip'],
            $defs: { Fmt: { type: 'string', enum: ['wav', 'mp3'] }, Loop: { $ref: '#/$defs/Loop' }, Num: { type: 'integer', minimum: 1 } },
            properties: {
                user_id: { type: 'string' }, _trace: { type: 'string' }, webhook_url: { type: 'string' }, secret: { type: 'string', 'x-zb-widget': { hidden: true } },
                audio_minutes: { type: 'number' }, duration_seconds: { type: 'integer', description: 'Held as a credit hold' },
                media_url: { type: 'string' }, settings: { type: 'array', items: { type: 'object' } },
                format: { anyOf: [{ $ref: '#/$defs/Fmt' }, { type: 'null' }], title: 'Output format', default: 'wav' },
                count: { allOf: [{ $ref: '#/$defs/Num' }], maximum: 4, title: 'numVersions' },
                loop: { $ref: '#/$defs/Loop' },
                note: { type: 'string', maxLength: 200 },
                name_tag: { type: 'string', maxLength: 40 },
                prompt: { type: 'string' },
                clip: { type: 'string', 'x-zb-file-input': { kind: 'audio', max_bytes: 1048576 } },
                stills: { type: 'array', items: { type: 'string', 'x-zb-file-input': { accept: ['image/png'] } } },
                video_ref: { description: 'A video as <@file:id>' },
                cover_pic: { description: 'A picture as <@file:id>' },
                wet: { type: 'boolean' }, moods: { type: 'array', items: { enum: ['dark', 'warm'] } }, tags: { type: 'array', items: { type: 'string' } },
            },
        };
        const fields = await p.page.evaluate((s) => schemaFields(s).map((f) => [f.name, f.type, f.label, f.accept || f.options || f.max || null, !!f.required]), schema);
        assert.deepEqual(fields, [
            ['clip', 'file', 'Clip', 'audio', true],
            ['stills', 'file', 'Stills', 'image', false],
            ['video_ref', 'file', 'Video Ref', 'video', false],
            ['cover_pic', 'file', 'Cover Pic', 'image', false],
            ['note', 'textarea', 'Note', null, false],
            ['prompt', 'textarea', 'Prompt', null, true],
            ['format', 'enum', 'Output format', ['wav', 'mp3'], false],
            ['moods', 'multi', 'Moods', ['dark', 'warm'], false],
            ['count', 'number', 'Num Versions', 4, false],
            ['loop', 'string', 'Loop', null, false],
            ['name_tag', 'string', 'Name Tag', null, false],
            ['wet', 'bool', 'Wet', null, false],
            ['tags', 'list', 'Tags', null, false],
        ]);
        const kinds = await p.page.evaluate(() => [{ kind: 'image' }, { accept: 'image/png,image/jpeg' }, { kind: 'video' }, { kind: 'audio', accept: ['video/mp4'] },
            { accept: ['video/mp4'] }, { accept: ['audio/midi'] }, {}, null].map(fileKind));
        assert.deepEqual(kinds, ['image', 'image', 'video', 'audio', 'video', 'midi', 'audio', 'audio']);
        const withoutFile = await p.page.evaluate(() => schemaFields({ properties: { media_url: { type: 'string' } } }).map((f) => f.name));
        assert.deepEqual(withoutFile, ['media_url']);
        await p.closingChecks();
    } finally { await p.close(); }
});

test('loose values fit the schema by table, and pass by their first name without one', { skip: skipReason }, async () => {
    const p = await loginPage();
    try {
        const schema = { $defs: { Fmt: { type: 'string', enum: ['wav', 'mp3'] } }, properties: {
            output_format: { anyOf: [{ $ref: '#/$defs/Fmt' }, { type: 'null' }] }, versions: { type: 'integer', minimum: 1, maximum: 3 },
            duration: { type: 'number', minimum: 5, maximum: 300 }, prompt: { type: 'string', maxLength: 8 }, audio: { type: 'string' } } };
        const cases = [
            [[['format|output_format', 'WAV']], { output_format: 'wav' }],
            [[['output_format', 'ogg']], {}],
            [[['takes|versions|n', 9]], { versions: 3 }],
            [[['versions', '2.6']], { versions: 3 }],
            [[['versions', 'many']], {}],
            [[['duration_seconds|duration', 1.5]], { duration: 5 }],
            [[['prompt|description', 'a long prompt text']], { prompt: 'a long p' }],
            [[['song|audio', 'f-1'], ['reference', 'f-2']], { audio: 'f-1' }],
            [[['audio', ''], ['prompt', null], ['duration', undefined]], {}],
        ];
        const got = await p.page.evaluate(([schema, cases]) => cases.map((c) => fitPayload(schema, c[0])), [schema, cases]);
        cases.forEach((c, i) => assert.deepEqual(got[i], c[1], 'case ' + i));
        const loose = await p.page.evaluate(() => [
            fitPayload(null, { 'prompt|description': 'pad', 'versions|num_versions|n|count': 2, 'side': '' }),
            fitPayload({ type: 'object' }, [[['audio', 'song'], 'f-9']]),
        ]);
        assert.deepEqual(loose, [{ prompt: 'pad', versions: 2 }, { audio: 'f-9' }]);
        await p.closingChecks();
    } finally { await p.close(); }
});

test('runOp picks its row, fits the payload, reports progress and says what is missing', { skip: skipReason }, async () => {
    const p = await appPage();
    try {
        await standin.control('generation', {});
        const runs = await p.page.evaluate(async () => {
            const seen = [];
            const out = await runOp({ operation: 'generate_music', version: 'v5' }, { 'prompt|description': 'warm pad', 'versions|num_versions': 9 },
                { onProgress: (pct, text) => seen.push([pct, text]) });
            await runOp({ operation: 'generate_music', version: 'v3' }, { prompt: 'x' });
            await runOp({ operation: 'convert', model: /audio-to-midi/ }, { 'media_url|audio': 'f-1', bpm: 124 });
            await runOp({ operation: 'sound.generate', version: 'v7' }, { 'prompt|description': 'no schema' });
            await runOp({ operation: 'generate_music', row: { id: 'tr-music-v5', schema: null } }, { raw: 1 }, { raw: true });
            return { seen, assets: out.assets.length, task: !!out.taskId };
        });
        assert.deepEqual(runs.seen, [[10, ''], [35, 'Listening to the input'], [70, 'Rendering']]);
        assert.equal(runs.assets, 2);
        const gens = (await generations()).slice(-5);
        assert.deepEqual(gens, [
            { toolId: 'tr-music-v5', payload: { prompt: 'warm pad', versions: 2 } },
            { toolId: 'tr-music-v7', payload: { prompt: 'x' } },
            { toolId: 'tr-a2m-v2', payload: { media_url: 'f-1', bpm: 124 } },
            { toolId: 't-sound-v7', payload: { prompt: 'no schema' } },
            { toolId: 'tr-music-v5', payload: { raw: 1 } },
        ]);
        const errors = await p.page.evaluate(async () => {
            const msg = (p) => p.then(() => 'resolved', (e) => e.message);
            return [await msg(runOp({ operation: 'widget_maker' }, {})), await msg(runOp({ operation: 'widget_maker' }, {}, { label: 'Widgets' })),
                await msg(runOp({ operation: 'convert', model: 'stems-only' }, {})),
                reportError(new ZB.ApiError(401, {})), reportError(new ZB.ApiError(412, {})), reportError(new Error('Boom')), reportError(null)];
        });
        assert.deepEqual(errors, ['Widget Maker isn’t available right now', 'Widgets isn’t available right now', 'Convert isn’t available right now',
            'Sign in again to keep working.', 'Not enough tokens', 'Boom', 'That didn’t work']);
        const ctx = await p.page.evaluate(() => {
            const out = [ctxPrompt()];
            state.key = { root: 5, mode: 'min' };
            out.push(ctxPrompt());
            state.ctx.hasTempo = false;
            out.push(ctxPrompt());
            state.manualTempo = 92.5;
            out.push(ctxPrompt());
            return out;
        });
        assert.deepEqual(ctx, ['124 bpm', '124 bpm, F minor', 'F minor', '92.5 bpm, F minor']);
        await p.closingChecks();
    } finally { await p.close(); }
});

test('the Tools tab lists cards by category, searches them and opens panels or the web', { skip: skipReason }, async () => {
    const p = await appPage();
    try {
        await p.page.evaluate(() => setTab('tools'));
        const sections = await p.page.locator('#toolsScroll .tool-sec').evaluateAll((els) => els.map((e) => e.id));
        assert.deepEqual(sections, ['cat-create', 'cat-edit', 'cat-own', 'cat-promote', 'cat-act', 'cat-distribute', 'cat-earn', 'cat-analyze', 'cat-build', 'cat-assist']);
        assert.equal(await p.page.locator('#toolsScroll .tools-hero').count(), 1);
        await p.page.fill('#toolSearch', 'MIDI');
        const names = await p.page.locator('#toolsScroll .tool-name').allTextContents();
        assert.deepEqual(names, ['Audio to MIDI', 'MIDI to audio']);
        assert.equal(await p.page.locator('#toolsScroll .tools-hero').count(), 0);
        await p.page.fill('#toolSearch', 'kazoo');
        assert.equal(await p.text('#toolsScroll .empty p'), 'No tool matches “kazoo”.');
        await p.page.click('#toolsScroll [data-act="ask-agent"]');
        assert.deepEqual(await p.page.evaluate(() => [state.tab, __calls.sendPrompt]), ['agent', [['kazoo']]]);

        // A card the schema panel can't give opens on the web.
        await p.page.evaluate(() => openTool('royalties'));
        assert.equal(await p.text('#tpIn p'), 'This tool has its own editor on the web. Your session items are in your library there.');
        assert.equal(await p.page.getAttribute('#tpIn [data-act="open-web"]', 'data-url'), 'https://web.zembroline.test/home?panels=tools&tool=earnings');
        assert.equal(await p.text('#tpIn [data-act="open-web"]'), 'Open Royalties');
        await p.page.click('[data-act="tool-back"]');

        // The song maker: model choice, prompt with its hint, options, price.
        await p.page.evaluate(() => openTool('song'));
        await p.page.waitForFunction(() => /60 tokens/.test(document.querySelector('#tpIn [data-act="tool-run"]').textContent));
        const panel = await p.page.evaluate(() => ({
            model: document.querySelector('#tpIn [data-act="tool-version"]').textContent,
            label: document.querySelector('#tpIn .tp-label').textContent,
            hint: document.querySelector('#tpIn textarea').placeholder,
            opts: Array.from(document.querySelectorAll('#tpIn .tp-opt > span:first-child')).map((e) => e.textContent),
            takes: Array.from(document.querySelectorAll('#tpIn [data-field="versions"]')).map((e) => e.textContent),
            formats: Array.from(document.querySelectorAll('#tpIn [data-field="output_format"]')).map((e) => e.textContent + (e.getAttribute('aria-selected') === 'true' ? '*' : '')),
            run: document.querySelector('#tpIn [data-act="tool-run"]').textContent,
            note: document.querySelector('#tpIn .tp-run + p').textContent,
            out: document.querySelector('#tpOut .empty').textContent,
            head: document.querySelector('#tpOut .tp-out-head').textContent,
        }));
        assert.deepEqual(panel, {
            model: 'v7', label: 'Prompt Tempo and key included', hint: 'A moody neo-soul song about late trains, warm Rhodes, brushed drums',
            opts: ['Model', 'Match my session', 'Tempo · key', 'Output format', 'Duration seconds', 'Takes', 'Bpm', 'Instrumental', 'Budget Tokens'],
            takes: ['1', '2', '3'], formats: ['Wav*', 'Mp3', 'Flac'], run: 'Generate 60 tokens', note: 'Results land on the right. Drag them into your DAW.',
            out: 'Results land herePreview them, then drag any of them straight into your DAW.', head: 'OutputAudio',
        });
        // Another model forgets the price and asks again for its row.
        await p.page.click('#tpIn [data-act="tool-version"]');
        await p.page.click('.menu [data-v="v5"]');
        await p.page.waitForFunction(() => /30 tokens/.test(document.querySelector('#tpIn [data-act="tool-run"]').textContent));
        const asked = (await standin.requests('/api/tools/pricing')).map((r) => r.query);
        assert.deepEqual(asked.slice(-2), ['toolId=tr-music-v7', 'toolId=tr-music-v5']);
        // Usage pricing shows no price; neither does a tool the service has none for.
        await p.page.evaluate(() => openTool('master'));
        await p.page.waitForTimeout(300);
        assert.equal(await p.text('#tpIn [data-act="tool-run"]'), 'Prepare');
        await p.closingChecks();
    } finally { await p.close(); }
});

test('input checks stop the run with a toast before anything uploads', { skip: skipReason }, async () => {
    const p = await appPage();
    try {
        await p.page.evaluate(() => setTab('tools'));
        const before = (await generations()).length;
        const cases = [
            { card: 'separate-stems', clip: null, want: 'Add mix first — drop it on the slot' },
            { card: 'separate-stems', clip: { name: 'Huge mix', size: 209715200, fileId: 'lib-h' }, want: 'Huge mix is larger than 100 MB' },
            { card: 'separate-stems', clip: { name: 'Long mix', dur: 601, fileId: 'lib-l' }, want: 'Long mix is longer than 10:00' },
            { card: 'song', clip: null, want: 'Fill in prompt' },
            { card: 'voice-swap', clip: { name: 'Vox', fileId: 'lib-v' }, want: 'Fill in voice' },
        ];
        for (const c of cases) {
            await p.page.evaluate(() => { state.session = []; state.selSession = null; state.toolForm = {}; document.getElementById('toasts').innerHTML = ''; });
            if (c.clip) await addClip(p, c.clip);
            await p.page.evaluate((id) => openTool(id), c.card);
            await p.page.click('#tpIn [data-act="tool-run"]');
            assert.equal(await p.text('.toast'), c.want, c.card);
            assert.equal(await p.page.evaluate((id) => state.toolRuns[id], c.card), undefined);
        }
        assert.equal((await generations()).length, before);
        await p.closingChecks();
    } finally { await p.close(); }
});

test('a run sends the form with session tempo, key and input length, and shows its output', { skip: skipReason }, async () => {
    const p = await appPage();
    try {
        await standin.control('generation', {});
        await p.page.evaluate(() => { state.key = { root: 5, mode: 'min' }; state.keyState = 'detected'; setTab('tools'); openTool('song'); });
        await p.page.fill('#tpIn textarea[data-tool-field="prompt"]', '  late night drive ');
        await p.page.click('#tpIn [data-field="versions"][data-v="3"]');
        await p.page.click('#tpIn [data-act="tool-field-bool"][data-field="instrumental"]');
        await p.page.click('#tpIn [data-act="tool-run"]');
        await waitRun(p, 'song');
        assert.deepEqual(await lastGeneration(), { toolId: 'tr-music-v7',
            payload: { prompt: 'late night drive, 124 bpm, F minor', versions: 3, instrumental: true, bpm: 124 } });
        // Off, the session stays out of it.
        await p.page.click('#tpIn [data-act="tool-ctx"]');
        await p.page.click('#tpIn [data-act="tool-run"]');
        await p.page.waitForFunction(() => (window.__n = (window.__n || 0) + 1) && state.toolRuns.song.state === 'done');
        await p.page.waitForTimeout(200);
        assert.deepEqual((await lastGeneration()).payload, { prompt: 'late night drive', versions: 3, instrumental: true });

        // Stems from a session clip: its file id, the pricing length, the result blocks.
        const id = await addClip(p, { name: 'Night mix.wav — capture 3', fileId: 'lib-9', dur: 75.2 });
        await p.page.evaluate(() => openTool('separate-stems'));
        await p.page.click('#tpIn [data-act="tool-run"]');
        await waitRun(p, 'separate-stems');
        assert.deepEqual(await lastGeneration(), { toolId: 'tr-stems-v5', payload: { audio: 'lib-9', song_seconds: 76 } });
        const out = await p.page.evaluate(() => ({
            blocks: state.toolRuns['separate-stems'].blocks.map((b) => [b.type, b.label, b.ids.length]),
            names: state.toolRuns['separate-stems'].blocks[0].ids.map((i) => getA(i).name),
            prepared: __calls.ensurePrepared.length,
            toasts: Array.from(document.querySelectorAll('.toast')).map((t) => t.textContent),
        }));
        assert.deepEqual(out.blocks, [['stems', '4 stems', 4]]);
        assert.deepEqual(out.names, ['Vocals', 'Drums', 'Bass', 'Other']);
        assert.ok(out.prepared >= 4, 'every result asset starts its preparation');
        assert.ok(out.toasts.includes('Stem splitter finished'));
        assert.equal(await p.page.locator('#tpOut .tp-blocks').count(), 1);
        assert.equal(await p.page.evaluate((id) => state.toolForm['separate-stems'].files.audio, id), id);
        await p.page.screenshot({ path: path.join(artefactDir(), 'tool-panel-output.png') });

        // Progress climbs and never falls, the key finder sets the session key.
        await p.page.evaluate(() => { state.key = null; state.keyState = 'none'; openTool('key-detect'); });
        await p.page.click('#tpIn [data-act="tool-run"]');
        await waitRun(p, 'key-detect');
        assert.deepEqual(await p.page.evaluate(() => [keyLabel(state.key, true), state.keyState]), ['F minor', 'detected']);
        assert.ok((await p.page.locator('.toast').allTextContents()).includes('Session key set to F minor'));
        assert.deepEqual((await lastGeneration()).payload, { song: 'lib-9' });
        await p.closingChecks();
    } finally { await p.close(); }
});

test('progress only rises; a quoted cost is offered once and budgets one run', { skip: skipReason }, async () => {
    const p = await appPage();
    try {
        const failing = { frames: [
            { type: 'GENERATION_EVENT_TYPE_PROGRESS', seq: '1', progressPct: 40 },
            { type: 'GENERATION_EVENT_TYPE_PROGRESS', seq: '2', progressPct: 20 },
            { type: 'GENERATION_EVENT_TYPE_TERMINAL', seq: '3', terminalStatus: 'GENERATION_STATUS_FAILED',
                error: { message: 'This one costs 1,200 tokens. Confirm the cost to go ahead, then run it again.' } }] };
        await standin.control('generation', failing);
        await p.page.evaluate(() => {
            window.__steps = [];
            const orig = renderToolOut;
            window.renderToolOut = function () { const r = state.toolRuns.song; if (r && r.state === 'running') __steps.push([r.p, r.step]); return orig(); };
            setTab('tools');
            openTool('song');
        });
        await p.page.fill('#tpIn textarea[data-tool-field="prompt"]', 'a hymn');
        await p.page.click('#tpIn [data-act="tool-run"]');
        await waitRun(p, 'song', 'error');
        const steps = await p.page.evaluate(() => __steps);
        assert.deepEqual(steps.slice(0, 2), [[2, 'Uploading input'], [2, 'Starting']]);
        assert.deepEqual(steps.slice(2), [[40, 'Working'], [40, 'Working']]);
        assert.deepEqual(await p.page.locator('#tpOut .empty p').allTextContents(), ['This one costs 1,200 tokens', 'This one costs 1,200 tokens. then run it again.']);
        assert.equal(await p.text('#tpOut [data-act="tool-run-budget"]'), 'Run for 1,200 tokens');
        await standin.control('generation', {});
        await p.page.click('#tpOut [data-act="tool-run-budget"]');
        await waitRun(p, 'song');
        assert.equal((await lastGeneration()).payload.budget_tokens, 1200);
        await p.page.click('#tpIn [data-act="tool-run"]');
        await p.page.waitForTimeout(100);
        await waitRun(p, 'song');
        assert.equal((await lastGeneration()).payload.budget_tokens, undefined);

        // Any other failure offers a retry.
        await standin.control('generation', { frames: [{ type: 'GENERATION_EVENT_TYPE_TERMINAL', seq: '1', terminalStatus: 'GENERATION_STATUS_FAILED',
            error: { code: 'INSUFFICIENT_BALANCE', message: 'no' } }] });
        await p.page.click('#tpIn [data-act="tool-run"]');
        await waitRun(p, 'song', 'error');
        assert.deepEqual(await p.page.locator('#tpOut .empty > *').allTextContents(), ['Couldn’t finish', 'Not enough tokens', 'Retry']);
        await standin.control('generation', {});
        await p.closingChecks();
    } finally { await p.close(); }
});

test('workflows load once, group by heading and run through the agent', { skip: skipReason }, async () => {
    const p = await appPage();
    try {
        await standin.control('generation', {});
        await addClip(p, { name: HOSTILE, fileId: 'lib-w' });
        await p.page.evaluate(() => setTab('tools'));
        await p.page.click('[data-act="tools-seg"][data-v="workflows"]');
        await p.page.waitForSelector('.wf-card');
        const view = await p.page.evaluate(() => ({
            count: document.querySelector('[data-v="workflows"] .seg-count').textContent,
            groups: Array.from(document.querySelectorAll('.wf-sec')).map((s) => [s.querySelector('.label').textContent, s.querySelectorAll('.wf-card').length]),
            steps: Array.from(document.querySelectorAll('.wf-foot span')).map((e) => e.textContent),
            line: document.querySelector('.wf-sec p').textContent,
        }));
        assert.deepEqual(view, { count: '3', groups: [['Finish a track', 2], ['Workflows', 1]], steps: ['3 steps', '4 steps', '5 steps'], line: 'Talvenor runs every step for you' });
        await p.page.click('[data-act="tools-seg"][data-v="tools"]');
        await p.page.click('[data-act="tools-seg"][data-v="workflows"]');
        const listRuns = (await generations()).filter((g) => g.toolId === 'tr-workflows-v1').length;
        assert.equal(listRuns, 1);
        await p.page.click('[data-act="wf-run"][data-id="wf-release"]');
        await p.page.waitForFunction(() => __calls.runAgent.length === 1);
        const agent = await p.page.evaluate(() => [state.tab, __calls.runAgent[0]]);
        assert.deepEqual(agent, ['agent', ['Run “Release-ready master” on ' + HOSTILE, [], { workflow: { id: 'wf-release', requirements: { track: { file_id: 'lib-w' } } } }]]);

        // An empty list and a failing one, with another try.
        const texts = [];
        for (const frames of [[{ type: 'GENERATION_EVENT_TYPE_TERMINAL', seq: '1', terminalStatus: 'GENERATION_STATUS_COMPLETED', output: { text: '[]' } }],
            [{ type: 'GENERATION_EVENT_TYPE_TERMINAL', seq: '1', terminalStatus: 'GENERATION_STATUS_FAILED', error: { message: 'Workflows are resting' } }]]) {
            await standin.control('generation', { frames });
            await p.page.evaluate(() => { state.workflows = null; state.workflowsError = ''; setTab('tools'); state.toolsSeg = 'workflows'; loadWorkflows(); });
            await p.page.waitForFunction(() => !!state.workflowsError);
            await p.page.evaluate(() => renderTools());
            texts.push(await p.page.locator('#toolsScroll .empty > *').allTextContents());
        }
        assert.deepEqual(texts, [['No workflows are available right now.', 'Try again'], ['Workflows are resting', 'Try again']]);
        await standin.control('generation', {});
        await p.page.click('[data-act="wf-retry"]');
        await p.page.waitForSelector('.wf-card');
        await p.closingChecks();
    } finally { await p.close(); }
});

test('the asset menu waits for the library, then lists the session, the library and the picker', { skip: skipReason }, async () => {
    const p = await appPage();
    try {
        await addClip(p, { name: HOSTILE, source: 'capture', fileId: 'c-1' });
        await p.page.evaluate(() => {
            for (let i = 0; i < 9; i++) state.library.push(decorate(addAsset({ id: 'lib-' + i, kind: 'audio', source: 'library', name: 'Lib ' + i, src: 'Zembroline', dur: 30 + i })).id);
            state.library.push(decorate(addAsset({ id: 'lib-midi', kind: 'midi', source: 'library', name: 'Lib midi' })).id);
            state.libLoading = true;
            setTab('tools');
            openTool('extend');
        });
        await p.page.click('#tpIn [data-act="slot-pick"]');
        await p.page.waitForTimeout(400);
        assert.equal(await p.page.locator('.menu').count(), 0, 'no menu while the library loads');
        await p.page.evaluate(() => { state.libLoading = false; });
        await p.page.waitForSelector('.menu', { timeout: 1000 });
        const items = await p.page.locator('.menu > *').evaluateAll((els) => els.map((e) => e.classList.contains('menu-sep') ? 'sep' : e.textContent));
        assert.deepEqual(items, ['In this session', HOSTILE + 'Captured · 1:15', 'Library', 'Lib 0Zembroline · 0:30', 'Lib 1Zembroline · 0:31',
            'Lib 2Zembroline · 0:32', 'Lib 3Zembroline · 0:33', 'Lib 4Zembroline · 0:34', 'Lib 5Zembroline · 0:35', 'Lib 6Zembroline · 0:36', 'sep', 'Choose a file…']);
        await p.page.click('.menu [data-v="lib-3"]');
        assert.equal(await p.page.evaluate(() => state.toolForm.extend.files.audio), 'lib-3');
        assert.equal(await p.text('#tpIn .tp-slot .s-name'), 'Lib 3');
        await p.closingChecks();
    } finally { await p.close(); }
});
