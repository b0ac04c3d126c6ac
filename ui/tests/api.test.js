'use strict';
// The backend client: error texts and kinds, the offline signal, the registry cache, tool
// picking and the run follower through reconnects and polling.
const test = require('node:test');
const assert = require('node:assert/strict');
const { pauseClock, openPage, startStandin, screen, shutdown, skipReason } = require('./support/harness.js');

let standin;
test.before(async () => { if (!skipReason) standin = await startStandin(); });
test.after(async () => { await shutdown(); if (standin) standin.stop(); });

const OFFLINE = 'You’re offline. Zembroline will reconnect when your connection is back.';
const OTHER = 'Something went wrong on our side. Try again.';
const ERRORS = [
    [0, undefined, OFFLINE, ''],
    [401, { error: 'unauthenticated' }, 'unauthenticated', 'auth'],
    [401, {}, 'Sign in to Zembroline to continue.', 'auth'],
    [404, {}, 'That item is no longer available.', ''],
    [412, {}, 'You don’t have enough tokens for this.', 'funds'],
    [429, {}, 'Busy right now — try again in a few seconds.', 'busy'],
    [502, {}, OTHER, ''],
    [500, { friendlyMessage: 'Friendly', message: 'raw', code: 'E1' }, 'Friendly', ''],
    [500, '{"friendlyMessage":"From JSON text","errorCode":"E2"}', 'From JSON text', ''],
    [500, 'short plain text', 'short plain text', ''],
    [500, 'y'.repeat(200), OTHER, ''],
    [400, { code: 'INSUFFICIENT_BALANCE' }, OTHER, 'funds'],
    [400, { message: 'Insufficient tokens left' }, 'Insufficient tokens left', 'funds'],
];

test('request errors carry the right message, code and kind', { skip: skipReason }, async () => {
    const p = await openPage(standin);
    try {
        await screen(p, 'login');
        let row = 0;
        p.natives.api_request = () => ({ status: ERRORS[row][0], ok: false, body: ERRORS[row][1] });
        for (; row < ERRORS.length; row++) {
            const [status, , message, kind] = ERRORS[row];
            const e = await p.page.evaluate(() => ZB.get('/api/x').then(() => null, (e) => ({
                message: e.message, status: e.status, code: e.code, api: e instanceof ZB.ApiError,
                kind: e.isAuth ? 'auth' : e.isFunds ? 'funds' : e.isBusy ? 'busy' : '' })));
            assert.deepEqual(e && [e.message, e.status, e.kind, e.api], [message, status, kind, true], 'row ' + row);
            if (row === 7) assert.equal(e.code, 'E1');
            if (row === 8) assert.equal(e.code, 'E2');
        }
        await p.closingChecks();
    } finally { await p.close(); }
});

test('offline is announced only on change; 401 calls the auth listeners', { skip: skipReason }, async () => {
    const p = await openPage(standin);
    try {
        await screen(p, 'login');
        const statuses = [200, 0, 0, 401, 200, 200, 0];
        let i = 0;
        p.natives.api_request = () => { const s = statuses[i++]; return { status: s, ok: s === 200, body: {} }; };
        const r = await p.page.evaluate(async (n) => {
            const seen = [];
            let auth = 0;
            ZB.on('offline', (f) => seen.push(f));
            ZB.on('auth', () => auth++);
            for (let k = 0; k < n; k++) await ZB.get('/api/x').catch(() => {});
            return { seen, auth, now: ZB.offline };
        }, statuses.length);
        assert.deepEqual(r, { seen: [true, false, true], auth: 1, now: true });
        await p.closingChecks();
    } finally { await p.close(); }
});

test('the tool registry is cached for 60000 ms and falls back to the old list', { skip: skipReason }, async () => {
    const p = await openPage(standin, { clock: true });
    try {
        await screen(p, 'login');
        await pauseClock(p);
        // Only the two default rows: the areas' registry files add theirs for the demo.
        await standin.control('catalog', { toolsV2: 200, tools: [
            { id: 't-sound-v7', operation: 'sound.generate', name: 'Sounds', model: 'v7', inputSchemaJson: '{"type":"object"}' },
            { id: 't-sound-v5', operation: 'sound.generate', name: 'Sounds', model: 'v5', inputSchemaJson: 'not json' },
        ] });
        const v2 = () => p.named('api_request').filter((c) => c.params[0].path === '/api/v2/tools').length;
        const list = await p.page.evaluate(() => ZB.tools());
        assert.deepEqual(list.map((t) => [t.id, t.schema]), [['t-sound-v7', { type: 'object' }], ['t-sound-v5', null]]);
        await p.page.evaluate(() => ZB.tools());
        assert.equal(v2(), 1);
        await p.page.clock.runFor(59999);
        await p.page.evaluate(() => ZB.tools());
        assert.equal(v2(), 1);
        await p.page.clock.runFor(1);
        await p.page.evaluate(() => ZB.tools());
        assert.equal(v2(), 2);
        await p.page.evaluate(() => ZB.tools(true));
        assert.equal(v2(), 3);

        for (const [status, fallback] of [[500, true], [404, true], [401, false]]) {
            await standin.control('catalog', { toolsV2: status });
            const before = p.named('api_request').filter((c) => c.params[0].path === '/api/tools').length;
            const r = await p.page.evaluate(() => ZB.tools(true).then((l) => l.length, (e) => 'error ' + e.status));
            const after = p.named('api_request').filter((c) => c.params[0].path === '/api/tools').length;
            assert.deepEqual([r, after - before], fallback ? [2, 1] : ['error ' + status, 0], 'status ' + status);
        }
        await standin.control('catalog', { toolsV2: 200 });
        p.natives.api_request = () => ({ status: 0, ok: false, error: 'no connection' });
        assert.equal(await p.page.evaluate(() => ZB.tools(true).then(() => 'ok', (e) => 'error ' + e.status)), 'error 0');
        assert.equal(p.named('api_request').filter((c) => c.params[0].path === '/api/tools').length, 2);
        await p.closingChecks();
    } finally { await p.close(); }
});

test('pickTool by operation and version', { skip: skipReason }, async () => {
    const p = await openPage(standin);
    try {
        await screen(p, 'login');
        const rows = [
            { id: 'a9', operation: 'song', model: 'v9' }, { id: 'a5', operation: 'song', model: 'v5' }, { id: 'fam', operation: 'song', model: 'lyria' },
            { id: 'b1', operation: 'stems', model: 'htdemucs' },
        ];
        const cases = [['song', undefined, 'a9'], ['song', 'v9', 'a9'], ['song', 'v7', 'a5'], ['song', 'v5', 'a5'], ['song', 'lyria', 'fam'],
            ['song', 'v4', 'a9'], ['stems', 'v7', 'b1'], ['nothing', 'v7', null]];
        const got = await p.page.evaluate(([rows, cases]) => cases.map((c) => { const r = ZB.pickTool(rows, c[0], c[1]); return r ? r.id : null; }), [rows, cases]);
        assert.deepEqual(got, cases.map((c) => c[2]));
        await p.closingChecks();
    } finally { await p.close(); }
});

// Follower tests drive the stream themselves: each api_stream call is recorded and answered.
async function followerPage() {
    const p = await openPage(standin, { clock: true });
    await screen(p, 'login');
    await pauseClock(p);
    let n = 0;
    p.natives.api_stream = () => ({ id: 'st' + ++n });
    p.opened = () => p.named('api_stream').length;
    p.lastId = () => 'st' + n;
    p.flush = () => p.page.evaluate(() => ZBHost.info());
    p.frame = (obj, event = 'message') => p.emit('stream', { id: p.lastId(), event, data: typeof obj === 'string' ? obj : JSON.stringify(obj) });
    p.end = (status = 200) => p.emit('stream', { id: p.lastId(), event: 'end', status, error: '' });
    await p.page.evaluate(() => {
        window.run = { events: [], result: null };
        ZB.follow('t1', (f) => window.run.events.push(f)).then((o) => { window.run.result = { ok: o }; }, (e) => {
            window.run.result = { error: e.message, name: e.name, auth: !!e.isAuth, code: e.code };
        });
    });
    await p.waitCalls('api_stream', 1);
    return p;
}

async function advance(p, ms) {
    await p.page.clock.runFor(ms);
    await p.flush();
}

test('reconnects wait 500, 1000, 2000, 4000, 5000, 5000 ms; progress resets them; after carries the sequence', { skip: skipReason }, async () => {
    const p = await followerPage();
    try {
        const delays = [500, 1000, 2000, 4000, 5000, 5000];
        for (const d of delays) {
            const before = p.opened();
            await p.end(503);
            await advance(p, d - 1);
            assert.equal(p.opened(), before, 'not before ' + d + ' ms');
            await advance(p, 1);
            assert.equal(p.opened(), before + 1, 'after ' + d + ' ms');
        }
        await p.frame({ type: 'GENERATION_EVENT_TYPE_PROGRESS', seq: '17', progressPct: 40, partialOutputJson: '{"text":"ha"}' });
        await p.end(200);
        await advance(p, 500);
        assert.equal(p.opened(), 8, 'a typed frame restores the first delay');
        const last = p.named('api_stream').pop().params[0];
        assert.deepEqual(last, { path: '/api/generation/t1/stream', query: { after: '17' } });
        const ev = await p.page.evaluate(() => window.run.events);
        assert.deepEqual(ev[0].partial, { text: 'ha' });
        await p.closingChecks();
    } finally { await p.close(); }
});

test('45000 ms without a frame closes the stream and reopens it; keepalives hold it', { skip: skipReason }, async () => {
    const p = await followerPage();
    try {
        await advance(p, 30000);
        await p.frame('', 'keepalive');
        await advance(p, 44999);
        assert.equal(p.named('api_streamClose').length, 0);
        await advance(p, 1);
        assert.deepEqual(p.named('api_streamClose').map((c) => c.params[0]), ['st1']);
        await advance(p, 500);
        assert.equal(p.opened(), 2);
        await p.frame({ type: 'GENERATION_EVENT_TYPE_TERMINAL', seq: '3', terminalStatus: 'GENERATION_STATUS_COMPLETED', output: { text: 'done', assets: [] } });
        await p.flush();
        assert.deepEqual(await p.page.evaluate(() => window.run.result), { ok: { taskId: 't1', text: 'done', assets: [] } });
        await p.frame({ type: 'GENERATION_EVENT_TYPE_PROGRESS', seq: '4' });
        assert.equal((await p.page.evaluate(() => window.run.events)).length, 1, 'nothing after the end');
        await p.closingChecks();
    } finally { await p.close(); }
});

const ENDINGS = [
    ['a retryable error frame reopens', [{ error: { message: 'hiccup' }, retryable: true }, 'message'], null],
    ['an error event rejects with its message', [{ message: 'Model is down', code: 'E_MODEL' }, 'error'], { error: 'Model is down', name: 'GenerationError', auth: false, code: 'E_MODEL' }],
    ['a completed terminal with an error rejects', [{ type: 'GENERATION_EVENT_TYPE_TERMINAL', terminalStatus: 'GENERATION_STATUS_COMPLETED', error: { message: 'Half done' } }, 'message'],
        { error: 'Half done', name: 'GenerationError', auth: false, code: '' }],
    ['a failed terminal rejects with its errorMessage', [{ type: 'GENERATION_EVENT_TYPE_TERMINAL', terminalStatus: 'GENERATION_STATUS_FAILED', errorMessage: 'No GPU' }, 'message'],
        { error: 'No GPU', name: 'GenerationError', auth: false, code: '' }],
    ['a cancelled terminal says so', [{ type: 'GENERATION_EVENT_TYPE_TERMINAL', terminalStatus: 'GENERATION_STATUS_CANCELLED', error: { code: 'GENERATION_CANCELLED' } }, 'message'],
        { error: 'That didn’t work. Try again.', name: 'GenerationError', auth: false, code: 'GENERATION_CANCELLED' }],
];
for (const [name, [frame, event], expected] of ENDINGS) {
    test('follower: ' + name, { skip: skipReason }, async () => {
        const p = await followerPage();
        try {
            await p.frame('not json');
            await p.frame(frame, event);
            await p.flush();
            const r = await p.page.evaluate(() => window.run.result);
            if (expected === null) {
                assert.equal(r, null);
                await advance(p, 500);
                assert.equal(p.opened(), 2);
            } else assert.deepEqual(r, expected);
            await p.closingChecks();
        } finally { await p.close(); }
    });
}

test('a stream ending with 401 ends the run as signed out, without polling', { skip: skipReason }, async () => {
    const p = await followerPage();
    try {
        await p.end(401);
        await advance(p, 60000);
        assert.deepEqual(await p.page.evaluate(() => window.run.result), { error: 'Sign in to Zembroline to continue.', name: 'ApiError', auth: true, code: '' });
        assert.equal(p.opened(), 1);
        assert.equal(p.named('api_request').length, 0);
        await p.closingChecks();
    } finally { await p.close(); }
});

test('after 12 reopens the run is polled 120 times, 10000 ms apart, then gives up in words', { skip: skipReason }, async () => {
    const p = await followerPage();
    try {
        let polls = 0;
        p.natives.api_request = (req) => {
            polls++;
            assert.equal(req.path, '/api/generation/t1');
            return polls === 3 ? { status: 503, ok: false, body: {} } : { status: 200, ok: true, body: { generation: { status: 'GENERATION_STATUS_PROCESSING', progressPct: polls } } };
        };
        for (let i = 1; i <= 12; i++) {
            await p.end(500);
            await advance(p, 5000);
        }
        assert.equal(p.opened(), 13);
        await p.end(500);
        await p.flush();
        assert.equal(polls, 1, 'the 13th end polls at once');
        for (let i = 2; i <= 120; i++) {
            await advance(p, 9999);
            assert.equal(polls, i - 1);
            await advance(p, 1);
            assert.equal(polls, i);
        }
        assert.equal(await p.page.evaluate(() => window.run.result), null);
        await advance(p, 10000);
        assert.equal(polls, 120);
        assert.deepEqual(await p.page.evaluate(() => window.run.result),
            { error: 'This is taking longer than usual. It will show up in your library when it finishes.', name: 'GenerationError', auth: false, code: '' });
        const ev = await p.page.evaluate(() => window.run.events.slice(0, 3));
        assert.deepEqual(ev, [{ type: 'GENERATION_EVENT_TYPE_PROGRESS', progressPct: 1 }, { type: 'GENERATION_EVENT_TYPE_PROGRESS', progressPct: 2 },
            { type: 'GENERATION_EVENT_TYPE_PROGRESS', progressPct: 4 }]);
        await p.closingChecks();
    } finally { await p.close(); }
});

const POLL_ENDS = [
    [{ status: 'GENERATION_STATUS_COMPLETED', output: { text: 'late' } }, { ok: { taskId: 't1', text: 'late' } }],
    [{ status: 'GENERATION_STATUS_FAILED', errorMessage: 'Ran out' }, { error: 'Ran out', name: 'GenerationError', auth: false, code: '' }],
    [{ status: 'GENERATION_STATUS_CANCELLED' }, { error: 'This run was stopped.', name: 'GenerationError', auth: false, code: '' }],
    [{ status: 'GENERATION_STATUS_UNKNOWN', completedAt: '2026-12-27T10:00:00Z' }, { error: 'This run was stopped.', name: 'GenerationError', auth: false, code: '' }],
];
test('polling ends on the record\'s status', { skip: skipReason }, async () => {
    for (const [record, expected] of POLL_ENDS) {
        const p = await followerPage();
        try {
            p.natives.api_request = () => ({ status: 200, ok: true, body: { generation: record } });
            for (let i = 0; i <= 12; i++) {
                await p.end(500);
                await advance(p, 5000);
            }
            assert.deepEqual(await p.page.evaluate(() => window.run.result), expected, JSON.stringify(record));
            await p.closingChecks();
        } finally { await p.close(); }
    }
});

test('a run started on the stand-in streams to its end', { skip: skipReason }, async () => {
    const p = await openPage(standin);
    try {
        await screen(p, 'login');
        await standin.control('generation', {});
        const r = await p.page.evaluate(async () => {
            const events = [];
            let task = null;
            const out = await ZB.generate({ toolId: 't-sound-v7', payload: { prompt: 'rain' }, projectId: 'p1', onTask: (t) => { task = t; }, onEvent: (f) => events.push(f.type) });
            return { task, taskId: out.taskId, assets: out.assets.length, events };
        });
        assert.equal(r.task, r.taskId);
        assert.equal(r.assets, 1);
        assert.deepEqual(r.events, ['GENERATION_EVENT_TYPE_PROGRESS', 'GENERATION_EVENT_TYPE_TERMINAL']);
        const start = (await standin.requests('/api/generation')).find((q) => q.method === 'POST');
        assert.deepEqual(JSON.parse(start.body), { toolId: 't-sound-v7', workspaceId: '00000000-0000-0000-0000-000000000000', projectId: 'p1', payloadJson: '{"prompt":"rain"}' });
        await p.closingChecks();
    } finally { await p.close(); }
});

test('a large answer arrives through the body store and reads as the object', { skip: skipReason }, async () => {
    const p = await openPage(standin);
    try {
        await screen(p, 'login');
        const items = Array.from({ length: 400 }, (_, i) => ({ id: 'f' + i, name: 'Item ' + i + ' ' + 'x'.repeat(120) }));
        await standin.control('library', { items });
        const r = await p.page.evaluate(() => ZB.library.list({ pageLimit: 400 }).then((b) => ({ n: b.items.length, last: b.items[399].id })));
        assert.deepEqual(r, { n: 400, last: 'f399' });
        assert.deepEqual([p.servedBodies, p.bodies.size], [1, 0], 'the stored body was fetched once');
        const q = p.named('api_request').pop().params[0];
        assert.deepEqual(q.query, { workspaceId: '00000000-0000-0000-0000-000000000000', pageLimit: 400 });
        await standin.control('library', { items: [] });
        await p.closingChecks();
    } finally { await p.close(); }
});
