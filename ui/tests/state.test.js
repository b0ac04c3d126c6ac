'use strict';
// Keys, output assets and blocks, waveforms, signed addresses, uploads, the project and the
// saved session.
const test = require('node:test');
const assert = require('node:assert/strict');
const { pauseClock, openPage, startStandin, screen, shutdown, skipReason, HOSTILE } = require('./support/harness.js');

let standin;
test.before(async () => { if (!skipReason) standin = await startStandin(); });
test.after(async () => { await shutdown(); if (standin) standin.stop(); });

async function loginPage(opts) {
    const p = await openPage(standin, opts);
    await screen(p, 'login');
    return p;
}

test('keys parse and print', { skip: skipReason }, async () => {
    const p = await loginPage();
    try {
        const texts = ['Am', 'A minor', 'a min', 'A♭m', 'AM', 'A', 'Amaj', 'H', '', null, 'F# major', 'Bb', 'C#m7', 'Eb Minor', 'Gmajor', 'Amazing'];
        const r = await p.page.evaluate((texts) => texts.map((t) => { const k = parseKey(t); return k ? k.root + ' ' + k.mode : null; }), texts);
        assert.deepEqual(r, ['9 min', '9 min', '9 min', '8 min', '9 maj', '9 maj', '9 maj', null, null, null, '6 maj', '10 maj', '1 min', '3 min', '7 maj', null]);
        const labels = await p.page.evaluate(() => [keyLabel(null), keyLabel({ root: 1, mode: 'min' }), keyLabel({ root: 13, mode: 'maj' }, true),
            keyLabel({ root: 10, mode: 'note' }), keyLabel({ root: 5, mode: 'min' }, true), keyRootMidi({ root: 9 })]);
        assert.deepEqual(labels, ['—', 'D♭ min', 'D♭ major', 'B♭', 'F minor', 69]);
        await p.closingChecks();
    } finally { await p.close(); }
});

test('run outputs become assets by table', { skip: skipReason }, async () => {
    const p = await loginPage();
    try {
        const rows = [
            { raw: { url: 'https://cdn.example.com/a.mp3', mimeType: 'audio/mpeg', role: 'streaming' }, want: null },
            { raw: { fileId: 'f1', mime_type: 'audio/wav', role: 'master', metadata_json: '{"song_name":"Night","tempo_bpm":92,"duration_ms":8000,"musical_key":"F minor"}' },
                want: { id: 'f-f1', kind: 'audio', name: 'Night', type: 'song', bpm: 92, dur: 8, key: { root: 5, mode: 'min' }, inst: 'song', icon: 'music' } },
            { raw: { blob_hash: '0123456789abcdef0123456789abcdef', mimeType: 'audio/wav', role: 'Vocals' },
                want: { id: 'b-0123456789abcdef01234567', kind: 'audio', type: 'stem', isStem: true, stemName: 'Vocals', inst: 'vocals' } },
            { raw: { fileId: 'f2', mimeType: 'audio/wav', role: 'no_vocals' }, want: { type: 'stem', stemName: 'No Vocals' } },
            { raw: { fileId: 'f2g', mimeType: 'audio/wav', role: 'guitar' }, want: { type: 'stem', inst: 'synth' } },
            { raw: { fileId: 'f2k', mimeType: 'audio/wav', role: 'drums' }, want: { type: 'stem', inst: 'drums' } },
            { raw: { fileId: 'f3', url: 'https://x/y.mid', role: 'bass_midi' }, want: { kind: 'midi', type: 'midi', icon: 'keyboard-music' } },
            { raw: { fileId: 'f4', mimeType: 'audio/wav', role: 'bass_midi' }, want: { kind: 'midi', type: 'midi' } },
            { raw: { fileId: 'f5', mimeType: 'application/json', metadataJson: '{"filename":"report.json"}' }, want: { kind: 'text', ext: 'json', name: 'report.json' } },
            { raw: { fileId: 'f6', mimeType: 'application/zip', metadataJson: { zb_plugin: { name: 'Warm Pad', id: 'zbp_abcdefgh' } } }, want: { kind: 'text', ext: 'zb', name: 'Warm Pad' } },
            { raw: { fileId: 'f7', url: 'https://x/cover.webp?sig=1' }, want: { kind: 'image', icon: 'image' } },
            { raw: { fileId: 'f8', mimeType: 'audio/wav', role: 'component', metadataJson: 'not json' }, want: { type: 'stem', name: 'Base' } },
            { raw: { fileId: 'f9', mimeType: 'audio/wav', metadataJson: { bpm: 0, title: HOSTILE } }, want: { bpm: null, name: HOSTILE } },
        ];
        const got = await p.page.evaluate((rows) => rows.map((r) => {
            const a = assetFromOutput(r.raw, 'Base', {});
            if (!a) return null;
            const out = {};
            for (const k of Object.keys(r.want)) out[k] = a[k] === undefined ? null : a[k];
            return out;
        }), rows);
        rows.forEach((r, i) => assert.deepEqual(got[i], r.want, 'row ' + i));
        const known = await p.page.evaluate(() => {
            const a = assetFromOutput({ fileId: 'k1', mimeType: 'audio/wav' }, 'First');
            a.name = 'Edited';
            const b = assetFromOutput({ fileId: 'k1', mimeType: 'audio/wav', metadataJson: '{"title":"Server"}' }, 'Second');
            return [a === b, b.name];
        });
        assert.deepEqual(known, [true, 'Edited']);
        await p.closingChecks();
    } finally { await p.close(); }
});

test('run outputs become blocks in order', { skip: skipReason }, async () => {
    const p = await loginPage();
    try {
        const cases = [
            [{ assets: [{ fileId: 'a1', mimeType: 'audio/wav' }, { fileId: 'a2', mimeType: 'audio/wav' }, { fileId: 'i1', mimeType: 'image/png' },
                { fileId: 's1', mimeType: 'audio/wav', role: 'drums' }, { fileId: 's2', mimeType: 'audio/wav', role: 'bass' }, { fileId: 'm1', mimeType: 'audio/midi' }],
                metadataJson: '{"tempo":0,"key":"C major","key_strength":0.82,"duration_seconds":75,"sample_rate":44100,"stem_count":2,"loudness_lufs":-9.5}' },
                [['audio', '2 takes'], ['stems', '2 stems'], ['midi', 'MIDI'], ['report', 'Result']]],
            [{ assets: [{ fileId: 'i2', mimeType: 'image/png' }, { fileId: 'i3', mimeType: 'image/png' }] }, [['image', 'Images']]],
            [{ assets: [{ fileId: 'd1', mimeType: 'text/plain' }, { fileId: 'p1', mimeType: 'application/zip', metadataJson: { zb_plugin: { name: 'P' } } }], text: 'function a() { return 1; }' },
                [['zbplugin', 'Plugin'], ['files', 'File'], ['code', 'Code']]],
            [{ assets: [], text: '  Just words.  ' }, [['text', 'Result']]],
            [{ assets: [{ fileId: 'a3', mimeType: 'audio/wav' }], text: 'ignored with audio' }, [['audio', 'Audio']]],
            [{ assets: [{ fileId: 'v1', mimeType: 'video/mp4' }] }, [['video', 'Video']]],
        ];
        const got = await p.page.evaluate((cases) => cases.map((c) => blocksFromOutput(c[0], {}).map((b) => [b.type, b.label])), cases);
        got.forEach((g, i) => assert.deepEqual(g, cases[i][1], 'case ' + i));
        const detail = await p.page.evaluate(() => {
            const blocks = blocksFromOutput({ assets: [{ fileId: 'a1', mimeType: 'audio/wav' }, { fileId: 'i1', mimeType: 'image/png' }, { fileId: 's1', mimeType: 'audio/wav', role: 'drums' },
                { fileId: 's2', mimeType: 'audio/wav', role: 'bass' }], metadataJson: '{"tempo":0,"key_strength":0.82,"duration_seconds":75,"sample_rate":44100,"loudness_lufs":-9.5}' }, { label: 'Take' });
            return { label: blocks[0].label, cover: getA('f-a1').coverId, colours: [getA('f-s1').color, getA('f-s2').color], rows: blocks.find((b) => b.type === 'report').rows,
                long: blocksFromOutput({ text: 'x'.repeat(601) })[0].clamp };
        });
        assert.equal(detail.label, 'Take');
        assert.equal(detail.cover, 'f-i1');
        assert.deepEqual(detail.colours, ['#93d3fb', '#f5b994']);
        assert.deepEqual(detail.rows.map((r) => r.label + '=' + r.value), ['Tempo=Not detected', 'Key confidence=82%', 'Duration=1:15', 'Sample rate=44.1 kHz', 'Loudness=-9.5 LUFS']);
        assert.equal(detail.long, true);
        await p.closingChecks();
    } finally { await p.close(); }
});

test('waveform drawings depend only on the seed', { skip: skipReason }, async () => {
    const draw = (p) => p.page.evaluate(() => {
        const shapes = ['drums', 'perc', 'bass', 'keys', 'arp', 'lead', 'pad', 'texture', 'vocal', 'riser', 'oneshot', 'song', 'other'];
        const all = shapes.map((s) => peaks('seed-1', 48, s));
        return {
            svgs: shapes.map((s) => waveform({ id: 'w-' + s, seed: 'seed-1', shape: s }, 48)),
            inRange: all.every((v) => v.length === 48 && v.every((x) => x >= 0.05 && x <= 1)),
            other: waveform({ id: 'w-x', seed: 'seed-2', shape: 'drums' }, 48),
            roll: waveform({ id: 'w-m', seed: 'seed-1', kind: 'midi' }),
            local: reducePeaks([0, 0.5, 0.2, 0.9, 0.01, 0.02], 3),
            art: artStyle('seed-1'),
        };
    });
    const a = await loginPage();
    const b = await loginPage();
    try {
        const [ra, rb] = [await draw(a), await draw(b)];
        assert.deepEqual(ra.svgs, rb.svgs);
        assert.equal(ra.roll, rb.roll);
        assert.equal(ra.art, rb.art);
        assert.ok(ra.inRange);
        assert.notEqual(ra.other.replace('w-x', 'w-drums'), ra.svgs[0]);
        assert.deepEqual(ra.local, [0.5, 0.9, 0.04]);
        assert.equal((ra.svgs[0].match(/<rect/g) || []).length, 96, 'two copies of 48 bars');
        assert.match(ra.roll, /class="roll"/);
        await a.closingChecks();
    } finally { await a.close(); await b.close(); }
});

test('signed addresses are minted for an hour and kept 40 minutes', { skip: skipReason }, async () => {
    const p = await loginPage({ clock: true });
    try {
        await pauseClock(p);
        const mint = () => p.named('api_request').filter((c) => c.params[0].path === '/api/library/mint-url');
        const u1 = await p.page.evaluate(() => mintCached('h1', 'download_mp3', 'a.mp3'));
        assert.equal(u1, 'https://cdn.example.com/h1/download_mp3?ttl=3600');
        assert.deepEqual(mint()[0].params[0].body, { blobHash: 'h1', role: 'download_mp3', downloadFilename: 'a.mp3', expirySeconds: 3600 });
        await p.page.clock.runFor(40 * 60000 - 1);
        await p.page.evaluate(() => mintCached('h1', 'download_mp3', 'a.mp3'));
        assert.equal(mint().length, 1);
        await p.page.clock.runFor(1);
        await p.page.evaluate(() => mintCached('h1', 'download_mp3', 'a.mp3'));
        assert.equal(mint().length, 2);
        await p.page.evaluate(() => Promise.all([mintCached('h1', ''), urlCacheDrop('h1')]));
        await p.page.evaluate(() => mintCached('h1', 'download_mp3'));
        assert.equal(mint().length, 4, 'dropping a blob forgets all its roles');
        const urls = await p.page.evaluate(() => Promise.all([assetPreviewUrl({ kind: 'midi', blobHash: 'm', name: 'x' }), assetPreviewUrl({ kind: 'audio', blobHash: 'a', name: 'y' }),
            assetPreviewUrl({ previewUrl: 'https://img.example.com/p.mp3' }), assetPreviewUrl({ kind: 'audio' }), imageUrl('img')]));
        assert.deepEqual(urls, ['https://cdn.example.com/m/raw?ttl=3600', 'https://cdn.example.com/a/download_mp3?ttl=3600', 'https://img.example.com/p.mp3', null,
            'https://cdn.example.com/img/thumb_256?ttl=3600']);
        await p.closingChecks();
    } finally { await p.close(); }
});

test('uploads: size limit, tags, quota, one shared upload per item and project, retry', { skip: skipReason }, async () => {
    const p = await loginPage();
    try {
        const answers = [];
        p.natives.files_upload = (o) => answers.shift()(o);
        answers.push(() => new Promise((r) => setTimeout(() => r({ status: 200, ok: true, body: { item: { id: 'lib-9', blobHash: 'bh-9' } } }), 100)));
        const r = await p.page.evaluate(async () => {
            const cap = addAsset({ id: 'local-cap', name: 'Take', kind: 'text', path: 'C:\\s\\take.wav', source: 'capture', size: 1000, dur: 2.5 });
            const results = await Promise.all([uploadSessionItem(cap), uploadSessionItem(cap), fileIdOf(cap)]);
            const big = addAsset({ id: 'local-big', name: 'Big', kind: 'audio', path: 'C:\\big.wav', size: 99614721 });
            const bigErr = await uploadSessionItem(big).catch((e) => e.message);
            return { results, fileId: cap.fileId, blobHash: cap.blobHash, bigErr, bigShown: big.uploadError, project: state.projectId, name: state.sessionName };
        });
        assert.deepEqual(r.results, ['lib-9', 'lib-9', 'lib-9']);
        assert.equal(r.bigErr, 'Too large to upload from the plugin (95 MB max)');
        assert.equal(r.bigShown, r.bigErr);
        assert.equal(p.named('files_upload').length, 1);
        const sent = p.named('files_upload')[0].params[0];
        assert.deepEqual(sent, { path: 'C:\\s\\take.wav', workspaceId: '00000000-0000-0000-0000-000000000000', projectId: r.project, tags: ['zembroline-plugin', 'recorded'],
            metadataJson: '{"duration_ms":2500}' });
        assert.equal(r.name, 'Test DAW · Vox');

        const FAILS = [
            [{ status: 429, ok: false, body: { quotaBytes: 1000 } }, 'Your library is full'],
            [{ status: 413, ok: false, body: { message: 'Storage quota reached' } }, 'Your library is full'],
            [{ ok: false, error: 'That file isn\'t available to upload.' }, 'That file isn\'t available to upload.'],
            [{ status: 500, ok: false, body: { friendlyMessage: HOSTILE } }, HOSTILE],
        ];
        for (const [answer, message] of FAILS) {
            answers.push(() => answer);
            answers.push(() => ({ status: 200, ok: true, body: { item: { id: 'lib-ok', blobHash: 'bh' } } }));
            const out = await p.page.evaluate(async () => {
                const a = addAsset({ name: 'Drop', kind: 'audio', path: 'C:\\d.wav', source: 'file', size: 10 });
                const first = await uploadSessionItem(a).then(() => 'ok', () => a.uploadError);
                const second = await uploadSessionItem(a);
                return [first, second];
            });
            assert.deepEqual(out, [message, 'lib-ok']);
        }
        assert.deepEqual(p.named('files_upload').pop().params[0].tags, ['zembroline-plugin', 'upload']);
        const projects = (await standin.requests('/api/projects')).filter((q) => q.method === 'POST');
        assert.equal(projects.length, 1, 'one project per session');
        const noFile = await p.page.evaluate(() => Promise.all([fileIdOf(addAsset({ name: 'Cloud', kind: 'audio' })).catch((e) => e.message), fileIdOf(null).catch((e) => e.message),
            fileToken({ name: 'a<b>:c' }, 'id1'), fileToken(null, 'id2')]));
        assert.deepEqual(noFile, ['Cloud isn’t in your library yet', 'Nothing selected', '<@file:id1:a b  c>', '<@file:id2:file>']);
        await p.closingChecks();
    } finally { await p.close(); }
});

test('the session is saved 400 ms after the last change, capped and trimmed', { skip: skipReason }, async () => {
    const p = await loginPage({ clock: true });
    try {
        await pauseClock(p);
        const base = p.named('state_save').length;
        await p.page.evaluate(() => {
            for (let i = 0; i < 200; i++) state.session.push(addAsset({ id: 'local-' + i, name: 'Take ' + i, kind: 'audio', path: 'C:\\t' + i + '.wav', source: 'capture' }).id);
            for (let i = 0; i < 50; i++) state.sounds.push(addAsset({ id: 'f-s' + i, name: 'S' + i, kind: 'audio', fileId: 's' + i }).id);
            state.sounds.push(addAsset({ id: 'sk', name: 'placeholder', skeleton: true, fileId: 'x' }).id);
            for (let i = 0; i < 150; i++) { state.liked.add('f-' + i); state.timbraSaved.add('t-' + i); }
            saveSession();
        });
        await p.page.clock.runFor(300);
        await p.page.evaluate(() => saveSession());
        await p.page.clock.runFor(399);
        await p.page.evaluate(() => ZBHost.info());
        assert.equal(p.named('state_save').length, base, 'each change restarts the wait');
        await p.page.clock.runFor(1);
        await p.waitCalls('state_save', base + 1);
        const s = p.named('state_save').pop().params[0];
        assert.deepEqual([s.schema, s.session.length, s.sounds.length, s.liked.length, s.timbraSaved.length], [1, 60, 40, 100, 100]);
        assert.ok(!s.sounds.some((a) => a.id === 'sk'));
        assert.deepEqual(Object.keys(s.session[0]).sort(), ['id', 'kind', 'name', 'path', 'source'].sort());

        // Names of non-ASCII text: each such unit may cost six bytes in the host's JSON.
        await p.page.evaluate(() => {
            state.session.slice(0, 60).forEach((id, i) => { getA(id).name = 'Tàke ' + 'é'.repeat(180) + i; });
            saveSession();
        });
        await p.page.clock.runFor(400);
        await p.waitCalls('state_save', base + 2);
        const t = p.named('state_save').pop().params[0];
        const escaped = JSON.stringify(t).replace(/[\u007f-\uffff]/g, (c) => '\\u' + c.charCodeAt(0).toString(16).padStart(4, '0'));
        assert.ok(Buffer.byteLength(escaped) < 60000, 'the host keeps it: ' + Buffer.byteLength(escaped));
        assert.ok(t.session.length >= 5 && t.session.length < 60, 'trimmed to ' + t.session.length);

        // Down to five session items, heavy sounds still go.
        await p.page.evaluate(() => {
            state.session = state.session.slice(0, 5);
            state.sounds.forEach((id) => { const a = getA(id); if (a) a.name = 'Sound ' + 'ü'.repeat(300); });
            saveSession();
        });
        await p.page.clock.runFor(400);
        await p.waitCalls('state_save', base + 3);
        const u = p.named('state_save').pop().params[0];
        const bytes = Buffer.byteLength(JSON.stringify(u).replace(/[\u007f-\uffff]/g, (c) => '\\u' + c.charCodeAt(0).toString(16).padStart(4, '0')));
        assert.equal(u.session.length, 5);
        assert.ok(u.sounds.length > 0 && u.sounds.length < 40, 'sounds trimmed to ' + u.sounds.length);
        assert.ok(bytes < 60000, 'the host keeps it: ' + bytes);
        await p.closingChecks();
    } finally { await p.close(); }
});

test('a saved session is restored; items the host no longer has lose their path', { skip: skipReason }, async () => {
    const saved = { schema: 1, localSessionId: 'sess-old', projectId: 'p-7', sessionName: HOSTILE, key: { root: 2, mode: 'min' }, tab: 'agent', araOn: true,
        sync: false, semis: -3, linkKey: false, manualTempo: 97.5, captureBars: 8, liked: ['f-1'], timbraSaved: ['t-1'],
        session: [{ id: 'local-keep', name: 'Keep', kind: 'audio', path: 'C:\\keep.wav', source: 'capture' },
            { id: 'local-gone', name: HOSTILE, kind: 'audio', path: 'C:\\gone.wav', fileId: 'g1' }],
        sounds: [{ id: 'f-s', name: 'Sound', kind: 'audio', fileId: 's', inst: 'drums' }] };
    const p = await loginPage({ natives: { state_load: () => saved, files_import: (paths) => (paths[0].includes('gone') ? [] : [{ id: 'local-keep', path: paths[0] }]) } });
    try {
        await p.waitCalls('files_import', 2);
        await p.page.evaluate(() => ZBHost.info());
        const s = await p.page.evaluate(() => ({ lsid: state.localSessionId, key: state.key, keyState: state.keyState, tab: state.tab, ara: state.araOn, sync: state.sync,
            semis: state.semis, linkKey: state.linkKey, linkTempo: state.linkTempo, tempo: state.manualTempo, bars: state.capture.bars, name: state.sessionName,
            keep: getA('local-keep').path, gone: getA('local-gone').path || null, sound: getA('f-s').icon, liked: Array.from(state.liked) }));
        assert.deepEqual(s, { lsid: 'sess-old', key: { root: 2, mode: 'min' }, keyState: 'detected', tab: 'agent', ara: false, sync: false, semis: -3, linkKey: false,
            linkTempo: true, tempo: 97.5, bars: 8, name: HOSTILE, keep: 'C:\\keep.wav', gone: null, sound: 'drum', liked: ['f-1'] });
        await p.closingChecks();
    } finally { await p.close(); }
    const old = await loginPage({ natives: { state_load: () => Object.assign({}, saved, { schema: 2 }) } });
    try {
        assert.deepEqual(await old.page.evaluate(() => [state.projectId, state.session.length, state.tab]), [null, 0, 'sounds']);
    } finally { await old.close(); }
});
