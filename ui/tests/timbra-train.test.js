'use strict';
// Training a Timbra: the requirement, the training view, the capture of a take and the training
// of each type with its native calls, tags and metadata.
const test = require('node:test');
const assert = require('node:assert/strict');
const path = require('path');
const { pauseClock, openPage, startStandin, screen, shutdown, skipReason, HOSTILE, artefactDir } = require('./support/harness.js');

let standin;
test.before(async () => { if (!skipReason) standin = await startStandin({ registryFirst: 'timbra' }); });
test.after(async () => { await shutdown(); if (standin) standin.stop(); });

const SIGNED_IN = { auth_state: () => ({ state: 'signed-in', configured: true, user: { id: 1, name: 'Ada', email: 'ada@example.com' } }) };
const UPLOADED = { ok: true, status: 201, body: { item: { id: 'ds-1', blobHash: 'dsblob1' } } };

async function appPage(opts = {}, catalog = {}) {
    await standin.control('catalog', Object.assign({ voiceModels: {}, timbraPublic: [], timbraByArtist: [], styles: {}, fail: [] }, catalog));
    await standin.control('generation', {});
    const p = await openPage(standin, Object.assign({ signedIn: true }, opts, { natives: Object.assign({
        files_upload: () => UPLOADED, capture_start: () => ({ ok: true }), assets_prepare: (r) => ({ ok: true, path: 'C:\\cache\\' + r.name + '-train.wav' }),
    }, SIGNED_IN, opts.natives || {}) }));
    await screen(p, 'app');
    await p.page.waitForFunction(() => state.timbraLoaded && Array.from(document.querySelectorAll('.toast')).some((t) => /^Signed in/.test(t.textContent)));
    await p.page.evaluate(() => {
        document.querySelectorAll('.coach, .toast').forEach((el) => el.remove());
        [
            { id: 'local-vox', kind: 'audio', name: 'Vox — capture 1', source: 'capture', inst: 'vocals', fileId: 'file-vox', dur: 20 },
            { id: 'local-take', kind: 'audio', name: 'take1', source: 'file', inst: 'vocals', path: 'C:\\takes\\take1.wav', dur: 400 },
            { id: 'f-lib1', kind: 'audio', name: 'Old take.flac', source: 'library', mime: 'audio/flac', blobHash: 'blob-lib1', fileId: 'lib1', dur: 300, src: 'Upload', when: 'Dec 2' },
            { id: 'f-s1', kind: 'audio', name: 'Song one', source: 'library', fileId: 's1', dur: 200 },
            { id: 'f-s2', kind: 'audio', name: 'Song two', source: 'library', fileId: 's2', dur: 200 },
            { id: 'f-s3', kind: 'audio', name: 'Song three', source: 'library', fileId: 's3', dur: 200 },
        ].forEach((a) => decorate(addAsset(a)));
        state.session = ['local-vox', 'local-take'];
    });
    return p;
}

async function toasts(p) {
    return p.page.locator('.toast').allTextContents();
}

async function generations(since) {
    return (await standin.requests('/api/generation')).filter((r) => r.method === 'POST').slice(since).map((r) => {
        const body = JSON.parse(r.body);
        return { tool: body.toolId, payload: JSON.parse(body.payloadJson) };
    });
}

test('the requirement of each type', { skip: skipReason }, async () => {
    const p = await appPage();
    try {
        const cases = [
            ['clone', [{ dur: 40 }], [true, 1, '0:40 recorded · needs 0:15–0:30', 'We’ll use the best 30 seconds']],
            ['clone', [{ dur: 12 }], [false, 0.4, '0:12 recorded · needs 0:15–0:30', 'Add 3 s more']],
            ['clone', [{ dur: 9.5 }, { dur: 10 }], [true, 0.65, '0:20 recorded · needs 0:15–0:30', 'Enough to train']],
            ['voice', [{ bars: 8 }, { dur: 500 }], [false, 0.86, '8:36 of 10:00', 'Add 1:24 more']],
            ['instrument', [{ stemDur: 700 }], [true, 1, '11:40 of 10:00', 'Enough to train']],
            ['artist', [], [false, 0, '0 of 3 songs', 'Add 3 more songs']],
            ['artist', [{}, {}], [false, 2 / 3, '2 of 3 songs', 'Add 1 more song']],
            ['artist', [{}, {}, {}], [true, 1, '3 of 3 songs', 'Enough to train']],
        ];
        const got = await p.page.evaluate((list) => {
            state.ctx.tempo = 120;
            state.ctx.hasTempo = true;
            state.ctx.sig = [4, 4];
            return list.map(([type, recs], i) => {
                state.train.type = type;
                state.train.recs = recs.map((r, j) => {
                    const a = decorate(addAsset({ id: 'rq-' + i + '-' + j, kind: 'audio', name: 'r', dur: r.dur, bars: r.bars }));
                    if (r.stemDur) a.stems = [decorate(addAsset({ id: 'rq-stem-' + i, kind: 'audio', name: 's', dur: r.stemDur })).id];
                    return a.id;
                });
                const s = trainStatus();
                return [s.met, Math.round(s.p * 100) / 100, s.label, s.hint];
            });
        }, cases);
        assert.deepEqual(got, cases.map((c) => [c[2][0], Math.round(c[2][1] * 100) / 100, c[2][2], c[2][3]]));
        // A bar counts its denominator: four bars of 6/8 at 120 BPM last 6 s, not 12.
        const sixEight = await p.page.evaluate(() => {
            state.ctx.sig = [6, 8];
            state.train.type = 'voice';
            state.train.recs = [decorate(addAsset({ id: 'rq-68', kind: 'audio', name: 'r', bars: 4 })).id];
            return trainStatus().label;
        });
        assert.equal(sixEight, '0:06 of 10:00');
        await p.closingChecks();
    } finally { await p.close(); }
});

test('the training view: defaults, recordings, the start rules and its notes', { skip: skipReason }, async () => {
    const p = await appPage();
    try {
        await p.page.evaluate(() => openTimbraTrain('voice'));
        assert.deepEqual(await p.page.evaluate(() => [state.tab, state.timbraView.kind, state.train.name, state.train.recs.slice()]),
            ['timbra', 'train', 'My voice 2', ['local-vox']], 'a voice starts from the session vocal');
        const texts = await p.page.evaluate(() => ({
            steps: Array.from(document.querySelectorAll('.tt-step h3')).map((h) => h.textContent),
            done: Array.from(document.querySelectorAll('.tt-num')).map((n) => n.classList.contains('is-done')),
            rec: document.querySelector('.tt-rec').textContent, capture: document.querySelector('[data-act="train-capture"]').textContent,
            tips: document.querySelector('#trainTips').textContent,
        }));
        assert.deepEqual(texts.steps, ['What are you training?', 'Add recordings', 'Name and consent']);
        assert.deepEqual(texts.done, [true, false, false]);
        assert.equal(texts.rec, 'Vox — capture 1Captured · 0:200:20');
        assert.equal(texts.capture, 'Capture from Vox');
        assert.ok(texts.tips.startsWith('What makes a good voice TimbraDry vocals: no reverb, doubling or tuning'));
        assert.ok(texts.tips.endsWith('What happens nextTraining runs in the cloud and takes about 25 minutes. It appears in Your Timbra here, on the web and in the apps as soon as it’s done.'));

        const note = () => p.text('#trainGo p');
        const startOff = () => p.page.locator('[data-act="train-start"]').isDisabled();
        assert.deepEqual([await note(), await startOff()], ['Add 9:40 more', true]);
        await p.page.evaluate(() => { state.train.recs.push('local-take', 'f-lib1'); renderTimbra(); });
        assert.equal(await p.text('.tt-rec:nth-child(3) .fine'), 'Upload · Dec 2');
        await p.page.fill('#trainName', '');
        assert.deepEqual([await note(), await startOff()], ['Give your Timbra a name', true]);
        await p.page.fill('#trainName', 'Ada sings');
        assert.equal(await note(), 'Confirm you have consent to train on these recordings');
        await p.page.click('[data-act="train-consent"]');
        assert.deepEqual([await note(), await startOff()], ['Takes about 25 min in the cloud. Keep working; we’ll let you know.', false]);
        assert.deepEqual(await p.page.$$eval('.tt-num', (els) => els.map((n) => n.classList.contains('is-done'))), [true, true, true]);
        await p.page.evaluate(() => { document.getElementById('viewTimbra').scrollTop = 0; });
        await p.page.screenshot({ path: path.join(artefactDir(), 'timbra-train.png') });

        await p.page.click('[data-act="train-remove"][data-id="local-take"]');
        assert.deepEqual(await p.page.evaluate(() => state.train.recs.slice()), ['local-vox', 'f-lib1']);

        // A typed name stays across types; an empty one or a default takes the new type's default.
        await p.page.click('[data-act="train-type"][data-v="clone"]');
        assert.equal(await p.page.inputValue('#trainName'), 'Ada sings');
        await p.page.fill('#trainName', '');
        await p.page.click('[data-act="train-type"][data-v="instrument"]');
        assert.equal(await p.page.inputValue('#trainName'), 'My instrument');
        await p.page.click('[data-act="train-type"][data-v="clone"]');
        assert.equal(await p.page.inputValue('#trainName'), 'Quick clone');
        assert.deepEqual([await note(), await p.text('.tt-req-text .fine')], ['Ready in about a minute.', 'We’ll use the best 30 seconds']);
        await p.page.click('[data-act="train-type"][data-v="artist"]');
        assert.deepEqual(await p.page.evaluate(() => [document.querySelectorAll('#trainName, [data-act="train-capture"], [data-act="train-share"]').length,
            Array.from(document.querySelectorAll('.tt-step h3')).map((h) => h.textContent)]), [0, ['What are you training?', 'Add songs', 'Consent']]);
        await p.closingChecks();
    } finally { await p.close(); }
});

test('a training take is captured in bars at the host tempo, else in seconds', { skip: skipReason }, async () => {
    const p = await appPage();
    try {
        const cases = [
            ['voice', { hasTempo: true, tempo: 124 }, { bars: 16, seconds: 0 }, 'Capture armed for 16 bars. Press play in your DAW and perform.'],
            ['clone', { hasTempo: true, tempo: 124 }, { bars: 11, seconds: 0 }, 'Capture armed for 11 bars. Press play in your DAW and perform.'],
            ['clone', { hasTempo: true, tempo: 30 }, { bars: 3, seconds: 0 }, 'Capture armed for 3 bars. Press play in your DAW and perform.'],
            ['instrument', { hasTempo: false, tempo: 124 }, { bars: 0, seconds: 30 }, 'Capture armed for 30 s. Press play in your DAW and perform.'],
        ];
        for (const [type, ctx, ask, message] of cases) {
            await p.page.evaluate(([type, ctx]) => {
                document.querySelectorAll('.toast').forEach((t) => t.remove());
                Object.assign(state.ctx, ctx, { sig: [4, 4] });
                state.train.captureInto = false;
                openTimbraTrain(type);
            }, [type, ctx]);
            await p.page.click('[data-act="train-capture"]');
            await p.page.waitForFunction(() => state.train.captureInto);
            assert.deepEqual(p.named('capture_start').pop().params[0], Object.assign({ name: 'Vox — training take' }, ask), type);
            assert.deepEqual(await toasts(p), [message]);
            assert.deepEqual([await p.text('[data-act="train-capture"]'), await p.page.locator('[data-act="train-capture"]').isDisabled()], ['Capturing from your DAW…', true]);
        }
        const calls = p.named('capture_start').length;
        await p.page.evaluate(() => { document.querySelectorAll('.toast').forEach((t) => t.remove()); state.capture.state = 'armed'; return trainCapture(); });
        assert.deepEqual([await toasts(p), p.named('capture_start').length], [['Capture is already running'], calls]);

        p.natives.capture_start = () => ({ ok: false, error: HOSTILE });
        await p.page.evaluate(() => { document.querySelectorAll('.toast').forEach((t) => t.remove()); state.capture.state = 'idle'; state.train.captureInto = false; return trainCapture(); });
        assert.deepEqual([await toasts(p), await p.page.evaluate(() => state.train.captureInto)], [[HOSTILE], false]);
        await p.closingChecks();
    } finally { await p.close(); }
});

test('an instant clone trains from its take and is ready at once; the catalogue reloads after 15 s', { skip: skipReason }, async () => {
    const p = await appPage({ clock: true });
    try {
        await pauseClock(p);
        const since = (await generations(0)).length;
        const identity = (await standin.requests('/api/timbra/identity')).length;
        await p.page.evaluate(() => { state.train = { type: 'clone', recs: ['local-vox'], name: '  Me fast ', consent: true, share: 'me', captureInto: false }; return startTraining(); });
        const ops = await generations(since);
        assert.deepEqual(ops, [{ tool: 't-timbra-clone-v7', payload: { audio: 'file-vox', name: 'Me fast', description: 'Made in the Zembroline plugin', rights_confirmed: true, consent: true } }]);
        const r = await p.page.evaluate(() => {
            const a = getA(state.timbraMine[0]);
            return { name: a.name, desc: a.desc, clone: a.cloneId, training: a.training, tags: a.tags, form: state.train, view: state.timbraView };
        });
        assert.match(r.clone, /^vc-\d+$/);
        assert.deepEqual([r.name, r.desc, r.training, r.tags, r.view], ['Me fast', 'Instant voice clone', null, ['Only you'], null]);
        assert.deepEqual(r.form, { type: 'clone', recs: [], name: '', consent: false, share: 'me', captureInto: false });
        assert.deepEqual(await toasts(p), ['Training “Me fast”. Keep working; we’ll let you know.', '“Me fast” is ready. Try it on a vocal.']);

        await p.page.clock.runFor(14999);
        assert.equal((await standin.requests('/api/timbra/identity')).length, identity);
        await p.page.clock.runFor(1);
        await p.page.waitForFunction(() => state.timbraMine[0] && state.timbraMine[0].indexOf('timbra-clone-vc-') === 0);
        assert.equal(await p.page.evaluate(() => state.timbraMine.filter((id) => getA(id).name === 'Me fast').length), 1, 'the listed clone takes the placeholder’s place');
        await p.closingChecks();
    } finally { await p.close(); }
});

test('voice and instrument models train on a dataset built here, uploaded hidden, minted for a day', { skip: skipReason }, async () => {
    const p = await appPage();
    try {
        for (const [type, kind, desc, share, tags] of [['voice', 'voice', 'Voice model · training', 'team', ['Your team']], ['instrument', 'instrument', 'Instrument model · training', 'me', ['Only you']]]) {
            const since = (await generations(0)).length;
            const mints = (await standin.requests('/api/library/mint-url')).length;
            const calls = { prepare: p.named('assets_prepare').length, build: p.named('files_buildDataset').length, upload: p.named('files_upload').length };
            await p.page.evaluate(([type, share]) => {
                state.sessionName = 'Test DAW · Vox';
                state.train = { type, recs: ['local-take', 'f-lib1'], name: 'Ada ' + type, consent: true, share, captureInto: false };
                return startTraining();
            }, [type, share]);
            const name = 'Ada ' + type;
            assert.deepEqual(p.named('assets_prepare').slice(calls.prepare).map((c) => c.params[0]), [{ assetId: 'f-lib1-train', url: 'https://cdn.example.com/blob-lib1/master?ttl=3600',
                name: 'Old take', kind: 'audio', format: 'WAV', sourceExt: 'flac', sessionName: 'Test DAW · Vox', conform: { factor: 1, semitones: 0 } }],
            'a library take is downloaded once, unchanged');
            assert.deepEqual(p.named('files_buildDataset').slice(calls.build).map((c) => c.params[0]), [{ paths: ['C:\\takes\\take1.wav', 'C:\\cache\\Old take-train.wav'], modelName: name }]);
            const up = p.named('files_upload').slice(calls.upload).map((c) => c.params[0]);
            assert.equal(up.length, 1);
            assert.deepEqual([up[0].path, up[0].tags, JSON.parse(up[0].metadataJson)], ['C:\\sess\\datasets\\Ada_' + type + '-dataset.zip', ['zembroline-plugin', 'training-dataset'],
                { library_hidden: true, training_dataset: true, model_name: name }]);
            assert.ok(up[0].projectId);
            const mint = (await standin.requests('/api/library/mint-url')).slice(mints).map((r) => JSON.parse(r.body)).find((b) => b.blobHash === 'dsblob1');
            assert.deepEqual(mint, { blobHash: 'dsblob1', role: '', downloadFilename: 'Ada_' + type + '-dataset.zip', expirySeconds: 86400 });
            assert.deepEqual(await generations(since), [{ tool: 't-timbra-train-voice', payload: { dataset_url: 'https://cdn.example.com/dsblob1/raw?ttl=86400', model_name: name,
                rights_confirmed: true, visibility: 'private', kind } }]);
            const model = await p.page.evaluate(() => { const a = getA(state.timbraMine[0]); return { name: a.name, desc: a.desc, tags: a.tags, training: !!a.training, icon: a.icon }; });
            assert.deepEqual(model, { name, desc, tags, training: true, icon: type === 'instrument' ? 'guitar' : 'mic-vocal' });
            assert.equal(await p.page.evaluate((n) => timbraWatch.has(n), name), true, 'a model still training is watched');
        }
        await p.closingChecks();
    } finally { await p.close(); }
});

test('a failed training marks its placeholder and keeps no recordings; a form not ready starts nothing', { skip: skipReason }, async () => {
    const p = await appPage({ natives: { files_buildDataset: () => ({ ok: false, error: 'These recordings have no usable audio.' }), assets_prepare: () => ({ ok: false, error: 'gone' }) } });
    try {
        const before = await p.page.evaluate(() => state.timbraMine.length);
        await p.page.evaluate(() => { state.train = { type: 'voice', recs: ['local-take', 'f-lib1'], name: 'Solo', consent: false, share: 'me', captureInto: false }; return startTraining(); });
        assert.equal(await p.page.evaluate(() => state.timbraMine.length), before, 'no consent, no training');

        const cases = [
            [['local-take', 'f-lib1'], 'These recordings have no usable audio.'],
            [['f-lib1', 'f-s1', 'f-s2'], 'Couldn’t download these recordings. Try again, or add files from your computer.'],
        ];
        for (const [recs, message] of cases) {
            await p.page.evaluate(() => document.querySelectorAll('.toast').forEach((t) => t.remove()));
            await p.page.evaluate((recs) => {
                state.train = { type: 'voice', recs, name: 'Solo <b>', consent: true, share: 'me', captureInto: false };
                return startTraining();
            }, recs);
            const a = await p.page.evaluate(() => { const m = getA(state.timbraMine[0]); return { failed: m.failed, training: m.training, desc: m.desc, recs: state.train.recs.length }; });
            assert.deepEqual(a, { failed: true, training: null, desc: 'Training failed: ' + message, recs: 0 });
            assert.deepEqual((await toasts(p)).slice(-1), ['Training failed: ' + message]);
        }
        assert.equal(p.named('files_upload').length, 0);
        await p.page.evaluate(() => { state.timbraView = { kind: 'detail', id: state.timbraMine[0] }; setTab('timbra', true); });
        assert.equal(await p.text('#timbraIn h3'), 'This Timbra didn’t train');
        await p.closingChecks();
    } finally { await p.close(); }
});

test('artist songs join the listed Artist Timbra, which moves first and is watched', { skip: skipReason }, async () => {
    const p = await appPage({}, { timbraByArtist: [{ timbra_id: 'tb-own', timbra_name: HOSTILE }], timbraPublic: [{ timbra_id: 'tb-x', timbra_name: 'Other' }] });
    try {
        const since = (await generations(0)).length;
        await p.page.evaluate(() => { state.train = { type: 'artist', recs: ['f-s1', 'f-s2', 'f-s3'], name: 'My sound 2', consent: true, share: 'me', captureInto: false }; return startTraining(); });
        assert.deepEqual(await generations(since), [{ tool: 't-timbra-train-artist', payload: { file_ids: ['s1', 's2', 's3'], rights_confirmed: true, sensitivity: 5 } }]);
        const r = await p.page.evaluate(() => ({ mine: state.timbraMine.slice(), desc: getA('timbra-a-tb-own').desc, training: !!getA('timbra-a-tb-own').training }));
        assert.deepEqual(r, { mine: ['timbra-a-tb-own'], desc: 'Artist style · updating', training: true });
        assert.ok((await toasts(p)).includes('Added 3 songs to your Artist Timbra “' + HOSTILE + '”. Keep working; we’ll let you know.'));
        assert.equal(await p.page.evaluate((n) => timbraWatch.has(n), HOSTILE), true);
        await p.page.evaluate(() => setTab('timbra'));
        assert.equal(await p.text('#timbracard-timbra-a-tb-own .name'), HOSTILE);

        // An answer naming no listed model keeps the placeholder.
        await p.page.evaluate(() => { state.timbraMine = []; state.train = { type: 'artist', recs: ['f-s1', 'f-s2', 'f-s3'], name: '', consent: true, share: 'me', captureInto: false }; return startTraining(); });
        assert.deepEqual(await p.page.evaluate(() => { const a = getA(state.timbraMine[0]); return [state.timbraMine.length, a.name, a.desc, !!a.training, timbraWatch.has(a.name)]; }),
            [1, 'Your Artist Timbra', 'Artist style · training', true, true]);
        await p.closingChecks();
    } finally { await p.close(); }
});
