'use strict';
// The rail: context, meter and capture events, the capture control, tempo and key set by hand,
// key detection and the follow-clip button.
const test = require('node:test');
const assert = require('node:assert/strict');
const path = require('path');
const { openPage, startStandin, screen, shutdown, skipReason, HOSTILE, artefactDir } = require('./support/harness.js');

let standin;
test.before(async () => { if (!skipReason) standin = await startStandin({ registryFirst: 'tools-rail' }); });
test.after(async () => { await shutdown(); if (standin) standin.stop(); });

const SIGNED_IN = { auth_state: () => ({ state: 'signed-in', configured: true, user: { id: 1, name: 'Ada', email: 'ada@example.com', initial: 'A' } }) };
const CTX = { host: 'Test DAW', format: 'VST3', sampleRate: 48000, channels: 'Stereo', tempo: 124, sig: [4, 4], playing: false, pos: '1.1.1',
    track: { name: 'Vox', color: '#93d3fb' }, araSupported: false, videoHost: false };

async function appPage(opts = {}) {
    const natives = Object.assign({ settings_get: () => ({ coachSeen: true }) }, SIGNED_IN, opts.natives || {});
    const p = await openPage(standin, Object.assign({ signedIn: true }, opts, { natives }));
    await screen(p, 'app');
    await p.page.waitForSelector('.toast >> text=Signed in as');
    // The account loads after the app opens and redraws the player; let it land first.
    await p.page.waitForFunction(() => state.balance !== null);
    await p.page.evaluate(() => {
        const stub = (name, fn) => { if (typeof window[name] !== 'function') window[name] = fn; };
        stub('select', (id) => { state.sel = id; });
        stub('pickFiles', () => Promise.resolve([]));
    });
    return p;
}

// The last saved session, once one passes the check.
async function savedSession(p, check) {
    const end = Date.now() + 5000;
    for (;;) {
        const saves = p.named('state_save');
        const last = saves.length ? saves[saves.length - 1].params[0] : null;
        if (last && check(last)) return last;
        if (Date.now() > end) throw new Error('no saved session passed the check');
        await new Promise((r) => setTimeout(r, 50));
    }
}

function ctx(over) {
    return Object.assign({}, CTX, over, { track: Object.assign({}, CTX.track, (over && over.track) || {}) });
}

async function texts(p) {
    return p.page.evaluate(() => ({
        control: document.querySelector('#capture').textContent,
        state: document.querySelector('#capture').getAttribute('data-state'),
        note: document.querySelector('#liveNote').textContent,
    }));
}

test('structural context changes redraw the rail, musical ones the views that show tempo', { skip: skipReason }, async () => {
    const p = await appPage();
    try {
        await p.page.evaluate(() => {
            window.__n = {};
            for (const name of ['renderRail', 'updateRailLive', 'renderSounds', 'renderAttachChips', 'renderPlayer', 'renderToolIn', 'schedulePrepRefresh']) {
                const real = typeof window[name] === 'function' ? window[name] : () => {};
                window[name] = function () { __n[name] = (__n[name] || 0) + 1; return real.apply(null, arguments); };
            }
        });
        const rail = ['renderRail'];
        const live = ['updateRailLive'];
        const musical = ['renderSounds', 'renderAttachChips', 'renderPlayer', 'schedulePrepRefresh'];
        const cases = [
            ['the same facts', {}, live],
            ['position and play state', { pos: '3.2.1', playing: true }, live],
            ['track name', { track: { name: 'Bass' } }, rail],
            ['track colour', { track: { color: '#ff0000' } }, rail],
            ['sample rate', { sampleRate: 44100 }, rail],
            ['loop appears', { loop: { from: '1.1.1', to: '5.1.1' } }, rail],
            ['follow-clip support', { araSupported: true }, rail],
            ['host name', { host: 'Other DAW' }, rail],
            ['tempo', { tempo: 128 }, live.concat(musical)],
            ['time signature', { sig: [6, 8] }, live.concat(musical)],
            ['tempo reported no more', { tempo: null }, rail],
        ];
        for (const [what, over, want] of cases) {
            await p.emit('context', ctx({ tempo: 124 }));
            await p.page.evaluate(() => { __n = {}; });
            await p.emit('context', ctx(over));
            const got = await p.page.evaluate(() => Object.keys(__n).filter((k) => k !== 'updateRailLive' || !__n.renderRail).sort());
            assert.deepEqual(got, want.slice().sort(), what);
        }
        // A tool panel that shows redraws its inputs on a musical change.
        await p.page.evaluate(() => { state.toolOpen = 'song'; setTab('tools'); });
        await p.page.waitForTimeout(500);
        await p.page.evaluate(() => { __n = {}; });
        await p.emit('context', ctx({ tempo: 90 }));
        assert.equal(await p.page.evaluate(() => __n.renderToolIn), 1);
        // Without a tempo the last one stays, then the one set by hand.
        const tempos = await p.page.evaluate(() => [state.ctx.tempo, state.ctx.hasTempo]);
        assert.deepEqual(tempos, [90, true]);
        await p.emit('context', ctx({ tempo: null, sig: null, track: { name: '', color: '' } }));
        assert.deepEqual(await p.page.evaluate(() => [state.ctx.tempo, state.ctx.hasTempo, state.ctx.sig, state.ctx.track.name, state.ctx.track.color]),
            [90, false, [4, 4], 'This track', '#93d3fb']);
        await p.emit('context', ctx({ fps: 29.97002997 }));
        assert.equal(await p.page.evaluate(() => state.ctx.fps), 29.97);
        // Following stops where the host can't follow.
        await p.page.evaluate(() => { state.araOn = true; });
        await p.emit('context', ctx({ araSupported: true }));
        await p.emit('context', ctx({ araSupported: false }));
        assert.equal(await p.page.evaluate(() => state.araOn), false);
        await p.closingChecks();
    } finally { await p.close(); }
});

test('a video host without tempo captures seconds; a chosen mode or a tempo keeps bars', { skip: skipReason }, async () => {
    const p = await appPage();
    try {
        const cases = [
            ['video host, no tempo', { videoHost: true, tempo: null }, null, null, { bars: 0, seconds: 10 }, ['5 seconds', '10 seconds', '15 seconds', '30 seconds', '60 seconds']],
            ['video host with tempo', { videoHost: true, tempo: 100 }, null, null, { bars: 4, seconds: 0 }, ['1 bar', '2 bars', '4 bars', '8 bars', '16 bars']],
            ['video host, tempo set by hand', { videoHost: true, tempo: null }, null, 96, { bars: 4, seconds: 0 }, null],
            ['music chosen in the menu', { videoHost: true, tempo: null }, 'music', null, { bars: 4, seconds: 0 }, null],
        ];
        for (const [what, over, mode, manual, want, menu] of cases) {
            await p.page.evaluate(([mode, manual]) => {
                state.modeVideo = mode === 'video';
                state.modeChosen = !!mode;
                state.manualTempo = manual;
                state.session = [];
                closeMenu();
            }, [mode, manual]);
            await p.emit('context', ctx(over));
            if (menu) {
                await p.page.click('[data-act="capture-len"]');
                const items = await p.page.locator('.menu .menu-item').allTextContents();
                assert.deepEqual(items, menu, what);
                await p.page.click('.menu-item >> nth=1');
                assert.equal(await p.text('[data-act="capture-len"]'), menu === cases[0][5] ? '10 s' : '2 bars', what);
                await p.page.evaluate(() => { state.capture.bars = 4; state.capture.seconds = 10; renderRail(); });
            }
            const before = p.named('capture_start').length;
            await p.page.click('#capture [data-act="capture"]');
            await p.waitCalls('capture_start', before + 1);
            const args = p.named('capture_start')[before].params[0];
            assert.deepEqual({ bars: args.bars, seconds: args.seconds }, want, what);
        }
        await p.closingChecks();
    } finally { await p.close(); }
});

test('the meter ring keeps 200 square-rooted levels with their recording flag', { skip: skipReason }, async () => {
    const p = await appPage();
    try {
        for (let i = 0; i < 203; i++) await p.emit('meter', { peak: i === 202 ? 4 : (i % 10) / 100, rec: i >= 200 });
        const r = await p.page.evaluate(() => ({ pos: meterPos, last: [meterLevel[0], meterLevel[1], meterLevel[2]], rec: [meterRec[0], meterRec[2], meterRec[3]],
            third: meterLevel[3] }));
        assert.equal(r.pos, 3);
        assert.deepEqual(r.last.map((v) => Math.round(v * 1000) / 1000), [0, 0.1, 1]);
        assert.deepEqual(r.rec, [1, 1, 0]);
        assert.equal(Math.round(r.third * 1000) / 1000, Math.round(Math.sqrt(0.03) * 1000) / 1000);
        await p.closingChecks();
    } finally { await p.close(); }
});

test('the capture control and live note through every state', { skip: skipReason }, async () => {
    const p = await appPage();
    try {
        const cases = [
            [{ playing: false }, { state: 'idle' }, 'idle', 'Capture4 bars', 'Play your DAW to see this track'],
            [{ playing: true }, { state: 'idle' }, 'idle', 'Capture4 bars', 'Listening to Vox'],
            [{ playing: false }, { state: 'armed', bars: 4, barsMode: true }, 'armed', 'Armed — press play', 'Press play in your DAW to start'],
            [{ playing: true }, { state: 'armed', bars: 4, barsMode: true }, 'armed', 'Armed — press play', 'Starts on the next bar'],
            [{ playing: true }, { state: 'recording', bars: 4, barsMode: true, done: 1.5 }, 'recording', 'Capturing 2 of 4 bars', 'REC  1.5 / 4 bars'],
            [{ playing: true }, { state: 'recording', bars: 4, barsMode: true, done: 3.96 }, 'recording', 'Capturing 4 of 4 bars', 'REC  4.0 / 4 bars'],
            [{ playing: true }, { state: 'recording', bars: 10, barsMode: false, done: 3.25 }, 'recording', 'Capturing 3 of 10 s', 'REC  3.3 / 10 s'],
            [{ playing: false }, { state: 'done' }, 'idle', 'Capture4 bars', 'Play your DAW to see this track'],
        ];
        for (const [over, ev, want, control, note] of cases) {
            await p.emit('context', ctx(over));
            await p.emit('capture', ev);
            assert.deepEqual(await texts(p), { control, state: want, note }, JSON.stringify(ev));
        }
        await p.page.evaluate(() => { state.araOn = true; updateRailLive(); });
        assert.equal((await texts(p)).note, 'Following the selected clip');
        await p.page.evaluate(() => { state.araOn = false; });
        // Each state's press.
        const presses = [];
        for (const ev of [{ state: 'idle' }, { state: 'armed', barsMode: true }, { state: 'recording', barsMode: true, done: 1 }]) {
            await p.emit('capture', ev);
            const n = p.calls.length;
            await p.page.click('#capture .cap-main');
            await p.page.waitForFunction(() => true);
            await new Promise((r) => setTimeout(r, 100));
            presses.push(p.calls.slice(n).map((c) => c.name).filter((x) => x.startsWith('capture')));
        }
        assert.deepEqual(presses, [['capture_start'], ['capture_cancel'], ['capture_stop']]);
        // Armed and recording, for the artefacts.
        await p.emit('context', ctx({ playing: true, track: { name: 'Lead vocal', color: '#f5b994' } }));
        await p.emit('capture', { state: 'armed', bars: 4, barsMode: true });
        await p.page.screenshot({ path: path.join(artefactDir(), 'rail-armed.png'), clip: { x: 0, y: 0, width: 300, height: 800 } });
        for (let i = 0; i < 120; i++) await p.emit('meter', { peak: 0.05 + 0.4 * Math.abs(Math.sin(i / 5)), rec: i > 60 });
        await p.emit('capture', { state: 'recording', bars: 4, barsMode: true, done: 2.4 });
        await p.page.waitForTimeout(100);
        await p.page.screenshot({ path: path.join(artefactDir(), 'rail-recording.png'), clip: { x: 0, y: 0, width: 300, height: 800 } });
        await p.closingChecks();
    } finally { await p.close(); }
});

test('captures are named after the track, join the session on top and say what happened', { skip: skipReason }, async () => {
    const p = await appPage();
    try {
        await p.emit('context', ctx({ track: { name: 'Bass' } }));
        await p.page.evaluate(() => {
            const a = decorate(addAsset({ id: 'local-old', kind: 'audio', source: 'capture', name: 'Bass — capture 1', path: '/s/one.wav' }));
            state.session = [a.id];
            renderRail();
        });
        await p.page.click('#capture [data-act="capture"]');
        await p.waitCalls('capture_start', 1);
        assert.deepEqual(p.named('capture_start')[0].params[0], { bars: 4, seconds: 0, name: 'Bass — capture 2' });

        const toasts = async () => p.page.locator('.toast').allTextContents();
        await p.page.evaluate(() => { document.getElementById('toasts').innerHTML = ''; });
        const done = (item) => p.emit('capture', { state: 'done', item: Object.assign({ kind: 'audio', path: '/s/' + item.id + '.wav', sampleRate: 48000, channels: 2 }, item) });
        await done({ id: 'local-b4', name: 'Bass — capture 2', bars: 4, seconds: 7.74, duration: 7.74, tempo: 124, sig: [4, 4] });
        await done({ id: 'local-b1', name: 'Bass — capture 3', bars: 1, seconds: 1.9, duration: 1.9 });
        await done({ id: 'local-s', name: HOSTILE, seconds: 12.4, duration: 12.4, overflowed: true });
        await p.emit('capture', { state: 'idle', discarded: true });
        assert.deepEqual(await toasts(), ['Captured 4 bars from Bass', 'Captured 1 bar from Bass', 'Captured 12 s from Bass',
            'Some audio was dropped while capturing. Try a larger buffer size.', 'Capture stopped before a whole bar — nothing was kept']);
        const s = await p.page.evaluate(() => ({ session: state.session.slice(), sel: state.selSession, top: getA(state.session[0]),
            list: Array.from(document.querySelectorAll('#sessionList .s-name')).map((e) => e.textContent), count: document.getElementById('sessionCount').textContent }));
        assert.deepEqual(s.session, ['local-s', 'local-b1', 'local-b4', 'local-old']);
        assert.equal(s.sel, 'local-s');
        assert.deepEqual([s.top.source, s.top.isNew, s.top.kind], ['capture', true, 'audio']);
        assert.deepEqual(s.list, [HOSTILE, 'Bass — capture 3', 'Bass — capture 2', 'Bass — capture 1']);
        assert.equal(s.count, '4');
        const b4 = await p.page.evaluate(() => ({ bars: getA('local-b4').bars, sig: getA('local-b4').sig, meta: sessionMeta(getA('local-b4')) }));
        assert.deepEqual(b4, { bars: 4, sig: [4, 4], meta: 'Captured · 4 bars' });
        // Each new capture starts its upload; the session is saved with it.
        await p.waitCalls('files_upload', 3);
        await p.waitCalls('state_save', 1);

        // A training capture joins the recordings and its flag clears when the capture ends.
        await p.page.evaluate(() => { state.train.captureInto = true; state.train.recs = []; });
        await p.emit('capture', { state: 'armed', bars: 2, barsMode: true });
        await p.emit('capture', { state: 'recording', bars: 2, barsMode: true, done: 0.5 });
        await done({ id: 'local-t', name: 'Bass — training take', bars: 2 });
        assert.deepEqual(await p.page.evaluate(() => [state.train.recs, state.train.captureInto]), [['local-t'], false]);

        // A capture that can't start says why.
        p.natives.capture_start = () => ({ ok: false, error: 'A capture is already running' });
        await p.page.evaluate(() => { document.getElementById('toasts').innerHTML = ''; });
        await p.page.click('#capture [data-act="capture"]');
        await p.page.waitForSelector('.toast');
        assert.deepEqual(await toasts(), ['A capture is already running']);
        await p.closingChecks();
    } finally { await p.close(); }
});

test('a tempo set by hand lies between 40 and 300 and serves hosts that report none', { skip: skipReason }, async () => {
    const p = await appPage();
    try {
        await p.emit('context', ctx({ tempo: null }));
        assert.equal(await p.text('#roTempo'), '—');
        assert.equal(await p.text('#hdrTempo'), '— BPM');
        const tries = [['30', '—', null], ['300.5', '—', null], ['92.5', '92.50', 92.5]];
        for (const [typed, shown, kept] of tries) {
            await p.page.click('[data-act="set-tempo"]');
            await p.page.waitForFunction(() => document.activeElement && document.activeElement.id === 'tempoIn');
            await p.page.fill('#tempoIn', typed);
            await p.page.click('[data-act="tempo-ok"]');
            await p.page.evaluate(() => closeMenu());
            assert.deepEqual([await p.text('#roTempo'), await p.page.evaluate(() => state.manualTempo)], [shown, kept], typed);
        }
        assert.deepEqual(await p.page.evaluate(() => [state.ctx.tempo, hostTempo(), ctxPrompt(), document.getElementById('hdrTempo').textContent]),
            [92.5, 92.5, '92.5 bpm', '92.5 BPM']);
        await savedSession(p, (s) => s.manualTempo === 92.5);
        // The next context keeps it as the tempo; a host tempo wins and hides "Set".
        await p.emit('context', ctx({ tempo: null, pos: '2.1.1' }));
        assert.equal(await p.page.evaluate(() => state.ctx.tempo), 92.5);
        await p.page.click('[data-act="set-tempo"]');
        assert.equal(await p.page.inputValue('#tempoIn'), '92.5');
        await p.page.click('[data-act="tempo-clear"]');
        assert.deepEqual([await p.text('#roTempo'), await p.page.evaluate(() => state.manualTempo)], ['—', null]);
        await p.emit('context', ctx({ tempo: 140 }));
        assert.equal(await p.page.locator('[data-act="set-tempo"]').count(), 0);
        assert.equal(await p.text('#roTempo'), '140.00');
        await p.closingChecks();
    } finally { await p.close(); }
});

test('the key menu sets the key by hand and detects again', { skip: skipReason }, async () => {
    const p = await appPage();
    try {
        await standin.control('generation', {});
        assert.equal(await p.text('#roKey'), 'Capture to detect');
        await p.page.click('[data-act="key-menu"]');
        assert.equal(await p.page.locator('.menu [data-act="key-root"]').count(), 12);
        await p.page.click('.menu [data-act="key-root"][data-v="5"]');
        assert.deepEqual(await p.page.evaluate(() => [state.key, state.keyState]), [{ root: 5, mode: 'min' }, 'manual']);
        await p.page.click('.menu [data-act="key-mode"][data-v="maj"]');
        assert.equal(await p.page.getAttribute('.menu [data-act="key-root"][data-v="5"]', 'aria-pressed'), 'true');
        await p.page.evaluate(() => closeMenu());
        assert.deepEqual([await p.text('#roKey'), await p.text('[data-act="key-menu"]'), await p.text('#hdrKey')], ['F major', 'Set', 'F maj']);
        const saved = await savedSession(p, (s) => s.key && s.key.mode === 'maj');
        assert.deepEqual([saved.key, saved.keyState], [{ root: 5, mode: 'maj' }, 'manual']);
        // Mode first with no key starts from C.
        await p.page.evaluate(() => { state.key = null; state.keyState = 'none'; renderReadouts(); });
        await p.page.click('[data-act="key-menu"]');
        await p.page.click('.menu [data-act="key-mode"][data-v="min"]');
        assert.deepEqual(await p.page.evaluate(() => state.key), { root: 0, mode: 'min' });
        // Detect again without a clip, then with one.
        await p.page.evaluate(() => { document.getElementById('toasts').innerHTML = ''; });
        await p.page.click('.menu [data-act="key-auto"]');
        assert.equal(await p.text('.toast'), 'Capture or drop a clip first to detect the key');
        assert.equal(await p.page.evaluate(() => state.keyState), 'detected');
        await p.page.evaluate(() => {
            state.keyState = 'manual';
            const a = decorate(addAsset({ id: 'clip-1', kind: 'audio', source: 'daw', name: 'Clip', fileId: 'lib-c1' }));
            state.session = [a.id];
            renderRail();
        });
        await p.page.click('[data-act="key-menu"]');
        await p.page.click('.menu [data-act="key-auto"]');
        await p.page.waitForFunction(() => state.keyState === 'detected' && state.key.root === 5);
        assert.equal(await p.text('#roKey'), 'F minor');
        await p.closingChecks();
    } finally { await p.close(); }
});

test('key detection follows its rules by table', { skip: skipReason }, async () => {
    const p = await appPage();
    try {
        const terminal = (output) => ({ frames: [{ type: 'GENERATION_EVENT_TYPE_TERMINAL', seq: '1', terminalStatus: 'GENERATION_STATUS_COMPLETED', output }] });
        const cases = [
            ['strong key', { key: null, keyState: 'none' }, { metadataJson: '{"key":"A minor","key_strength":0.8,"tempo":91}' }, false,
                { session: 'A min', state: 'detected', clip: 'A min', bpm: 91 }],
            ['weak key keeps the session key', { key: { root: 2, mode: 'maj' }, keyState: 'detected' }, { metadataJson: '{"key":"A minor","key_strength":0.5}' }, false,
                { session: 'D maj', state: 'detected', clip: 'A min', bpm: null }],
            ['weak key without a session key', { key: null, keyState: 'none' }, { metadataJson: '{"key":"E major","key_strength":0.2}' }, false,
                { session: '—', state: 'none', clip: 'E maj', bpm: null }],
            ['key from the text, strength 1', { key: null, keyState: 'none' }, { text: 'Detected: key of Bb minor at 96.5 BPM' }, false,
                { session: 'B♭ min', state: 'detected', clip: 'B♭ min', bpm: 96.5 }],
            ['a key set by hand stays', { key: { root: 7, mode: 'maj' }, keyState: 'manual' }, { metadataJson: '{"key":"A minor"}' }, false,
                { session: 'G maj', state: 'manual', clip: null, bpm: null }],
            ['detect again overrides the hand', { key: { root: 7, mode: 'maj' }, keyState: 'manual' }, { metadataJson: '{"key":"A minor"}' }, true,
                { session: 'A min', state: 'detected', clip: 'A min', bpm: null }],
        ];
        for (const [what, start, output, force, want] of cases) {
            await standin.control('generation', terminal(output));
            const got = await p.page.evaluate(async ([start, force]) => {
                state.key = start.key;
                state.keyState = start.keyState;
                const a = decorate(addAsset({ kind: 'audio', source: 'capture', name: 'Take', fileId: 'lib-t' }));
                state.session = [a.id];
                if (force) state.keyState = state.key ? 'detected' : 'none';
                await detectKey(a, { force });
                return { session: keyLabel(state.key), state: state.keyState, clip: a.key ? keyLabel(a.key) : null, bpm: a.bpm || null };
            }, [start, force]);
            assert.deepEqual(got, want, what);
        }
        const sent = await standin.requests('/api/generation');
        assert.deepEqual(JSON.parse(JSON.parse(sent.filter((r) => r.method === 'POST').pop().body).payloadJson), { song: '<@file:lib-t>' });
        // An uploaded capture reads the key, unless the key was set by hand.
        await standin.control('generation', terminal({ metadataJson: '{"key":"C# minor","key_strength":0.9}' }));
        p.natives.files_upload = (o) => ({ status: 200, ok: true, body: { item: { id: 'up-' + o.path.length, blobHash: 'h-' + o.path.length } } });
        for (const [start, want] of [['manual', 'G maj'], ['none', 'D♭ min']]) {
            await p.page.evaluate((s) => { state.key = s === 'manual' ? { root: 7, mode: 'maj' } : null; state.keyState = s; }, start);
            const id = 'local-up-' + start;
            await p.emit('capture', { state: 'done', item: { id, kind: 'audio', name: 'Take', path: '/s/' + id + '.wav', bars: 2 } });
            await p.page.waitForFunction((id) => getA(id).fileId, id);
            await p.page.waitForTimeout(start === 'manual' ? 300 : 0);
            await p.page.waitForFunction((s) => s === 'manual' || state.keyState === 'detected', start);
            assert.equal(await p.page.evaluate(() => keyLabel(state.key)), want, start);
            assert.equal(await p.page.evaluate((id) => !!getA(id).keyChecked, id), start !== 'manual');
        }

        // A failed detection keeps the key and says why.
        await standin.control('generation', { frames: [{ type: 'GENERATION_EVENT_TYPE_TERMINAL', seq: '1', terminalStatus: 'GENERATION_STATUS_FAILED',
            error: { message: 'The clip is silent' } }] });
        const failed = await p.page.evaluate(async () => {
            document.getElementById('toasts').innerHTML = '';
            state.key = { root: 4, mode: 'min' };
            state.keyState = 'detected';
            await detectKey(getA(state.session[0]), { force: true });
            return [keyLabel(state.key), state.keyState, document.querySelector('.toast').textContent];
        });
        assert.deepEqual(failed, ['E min', 'detected', 'Couldn’t detect the key: The clip is silent']);
        await standin.control('generation', {});
        await p.closingChecks();
    } finally { await p.close(); }
});

test('follow-clip is offered only where the host can, and a refusal keeps it off', { skip: skipReason }, async () => {
    const p = await appPage();
    try {
        await p.emit('context', ctx({ araSupported: false, host: HOSTILE }));
        const off = await p.page.evaluate(() => { const b = document.querySelector('[data-act="ara"]'); return [b.disabled, b.title, b.getAttribute('aria-label')]; });
        assert.deepEqual(off, [true, 'Follow clip needs ARA 2, which ' + HOSTILE + ' doesn’t support. Use Capture instead.', 'Follow the selected clip']);
        await p.emit('context', ctx({ araSupported: true }));
        assert.deepEqual(await p.page.evaluate(() => { const b = document.querySelector('[data-act="ara"]'); return [b.disabled, b.title]; }),
            [false, 'Follow the selected clip (ARA 2): reads it directly, no recording needed']);
        await p.page.click('[data-act="ara"]');
        await p.page.waitForSelector('.toast >> text=Follow clip needs');
        assert.deepEqual(p.named('ara_follow').map((c) => c.params), [[true]]);
        assert.equal(await p.page.evaluate(() => state.araOn), false);
        p.natives.ara_follow = () => ({ ok: true });
        await p.page.click('[data-act="ara"]');
        await p.page.waitForSelector('.toast >> text=Following the clip you select in your DAW');
        assert.equal(await p.page.getAttribute('[data-act="ara"]', 'aria-pressed'), 'true');
        assert.equal(await p.text('#liveNote'), 'Following the selected clip');
        await p.page.click('[data-act="ara"]');
        await p.page.waitForSelector('.toast >> text=Stopped following clips');
        assert.deepEqual(p.named('ara_follow').map((c) => c.params), [[true], [true], [false]]);
        // A track colour that is no plain colour never reaches the style.
        await p.emit('context', ctx({ track: { color: 'red;background:url(https://evil.example/x)' } }));
        assert.equal(await p.page.evaluate(() => document.querySelector('.track-card').style.getPropertyValue('--track')), '#93d3fb');
        await p.closingChecks();
    } finally { await p.close(); }
});
