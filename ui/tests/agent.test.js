'use strict';
// Talvenor: the prompt, the run and its live timeline, results, failures, chat history and reopening.
const test = require('node:test');
const assert = require('node:assert/strict');
const path = require('path');
const { openPage, startStandin, screen, shutdown, skipReason, HOSTILE, artefactDir } = require('./support/harness.js');

let standin;
test.before(async () => { if (!skipReason) standin = await startStandin({ registryFirst: 'agent-library' }); });
test.after(async () => { await shutdown(); if (standin) standin.stop(); });
// Only the agent's own registry rows: other areas' rows would rename its tools and start runs
// of their own (key detection) in the middle of the ones counted here.
const OWN_ROWS = require('../../tests/standin/registry/agent-library.json');
test.beforeEach(async () => {
    if (skipReason) return;
    await standin.control('reset');
    await standin.control('library', { requireAuth: false });
    await standin.control('catalog', { tools: OWN_ROWS });
});

const SIGNED_IN = { auth_state: () => ({ state: 'signed-in', configured: true, user: { id: 1, name: 'Ada', email: 'ada@example.com', initial: 'A' } }) };

// Calls a test records through its spies.
function otherViews() {
    window.__calls = [];
}

async function agentPage(opts = {}) {
    const p = await openPage(standin, Object.assign({ signedIn: true }, opts, {
        natives: Object.assign({}, SIGNED_IN, opts.natives || {}),
        beforeLoad: (pg) => pg.page.addInitScript(otherViews),
    }));
    await screen(p, 'app');
    await p.page.evaluate(() => setTab('agent'));
    return p;
}

const lastAgent = (p) => p.page.evaluate(() => {
    const m = state.thread[state.thread.length - 1];
    return JSON.parse(JSON.stringify(m, (k, v) => (k === 'seen' || k === 'calls' ? undefined : v)));
});

async function waitDone(p, count = 1) {
    await p.page.waitForFunction((n) => state.thread.filter((m) => m.role === 'agent' && m.state === 'done').length >= n, count, { timeout: 15000 });
}

async function generationBodies() {
    return (await standin.requests('/api/generation')).filter((r) => r.method === 'POST').map((r) => {
        const body = JSON.parse(r.body);
        return Object.assign(body, { payload: JSON.parse(body.payloadJson) });
    });
}

function partial(obj) {
    return { type: 'GENERATION_EVENT_TYPE_PARTIAL', partialOutputJson: JSON.stringify(obj) };
}

const DONE = (output) => ({ type: 'GENERATION_EVENT_TYPE_TERMINAL', terminalStatus: 'GENERATION_STATUS_COMPLETED', output });

test('chat titles, tool names, input summaries and first sentences by table', { skip: skipReason }, async () => {
    const p = await agentPage();
    try {
        const r = await p.page.evaluate(() => {
            agentTools = [{ id: 't-mx', operation: 'master_track', model: 'v5', name: 'Mastering' }, { id: 'lyrics-row', operation: 'write_lyrics', name: 'Lyric writer' }];
            return {
                titles: ['x'.repeat(35), 'y'.repeat(34), '  short  '.trim()].map(cutTitle),
                names: [undefined, '', 'functions.v5_master_track:3', 'master_track', 'lyrics-row', 'v9_separate_stems', 'functions.make-cover_art:12', 'write_lyrics']
                    .map(toolDisplayName),
                hidden: ['wait_for_task', 'v3_workflow_run', 'functions.studio_say:1', 'plan_tasks', 'v2_plan_tasks_now', 'generate_music', 'await_for'].map(isHiddenTool),
                summaries: [
                    { prompt: 'warm pad', _trace: 'x', bpm: 124, empty: '', nested: { a: 1 }, list: [1], flag: true },
                    { audio: 'https://cdn.example.com/a.mp3', file_id: '0123456789abcdef0123-45', song: '<@file:f1:My Song>', other: '<@file:zz>' },
                    { long_text: 'z'.repeat(61), exact: 'w'.repeat(60) },
                    { a1: 1, a2: 2, a3: 3, a4: 4, a5: 5, a6: 6, a7: 7, a8: 8, a9: 9 },
                    '{"style_of_music":"lofi"}', 'not json', null,
                ].map(inputSummary),
                sentences: ['Done! Next up.', 'No end mark here', 'Wait... what? ok', 'a.b is fine. Then', 'x'.repeat(250) + '.'].map(answerTitle),
                plain: plainMentions('Use <@file:abc:Drum Loop> and <@file:zz> then <@file:q:>'),
            };
        });
        assert.deepEqual(r.titles, ['x'.repeat(32) + '…', 'y'.repeat(34), 'short']);
        assert.deepEqual(r.names, ['Working', 'Working', 'Mastering', 'Mastering', 'Lyric writer', 'Separate Stems', 'Make Cover Art', 'Lyric writer']);
        assert.deepEqual(r.hidden, [true, true, true, true, true, false, false]);
        assert.deepEqual(r.summaries, [
            'Prompt: warm pad · Bpm: 124 · Flag: true',
            'Song: My Song · Other: file',
            'Long Text · Exact: ' + 'w'.repeat(60),
            'A1: 1 · A2: 2 · A3: 3 · A4: 4 · A5: 5 · A6: 6 · A7: 7 · A8: 8',
            'Style Of Music: lofi', '', '',
        ]);
        assert.deepEqual(r.sentences, ['Done!', 'No end mark here', 'Wait...', 'a.b is fine.', 'x'.repeat(120)]);
        assert.equal(r.plain, 'Use Drum Loop and file then ');
        await p.closingChecks();
    } finally { await p.close(); }
});

test('the DAW line in music and video mode', { skip: skipReason }, async () => {
    const p = await agentPage();
    try {
        const r = await p.page.evaluate(() => {
            const out = [];
            state.ctx = Object.assign(defaultCtx(), { host: 'Cubase', tempo: 124, hasTempo: true, sig: [6, 8], sampleRate: 44100, track: { name: 'Keys' } });
            state.key = { root: 9, mode: 'min' };
            state.keyState = 'detected';
            out.push(dawContextLine(), contextChipText());
            state.keyState = 'manual';
            state.ctx.host = '';
            out.push(dawContextLine());
            state.modeVideo = true;
            state.ctx = Object.assign(defaultCtx(), { host: 'Resolve', hasTempo: false, fps: 25, seconds: 75, sampleRate: 48000, track: { name: '' } });
            out.push(dawContextLine(), contextChipText());
            delete state.ctx.seconds;
            delete state.ctx.fps;
            out.push(dawContextLine(), contextChipText());
            return out;
        });
        const tail = '. Put the tempo and key into generation prompts, pass the tempo to tools that take one, and cut loops to whole bars.]';
        assert.deepEqual(r, [
            '[DAW session: Cubase, 124 BPM, A minor (detected), 6/8, 44.1 kHz, track “Keys”' + tail,
            '124 BPM · A min · 6/8',
            '[DAW session: 124 BPM, A minor (set), 6/8, 44.1 kHz, track “Keys”' + tail,
            '[DAW session: Resolve, video mode, 25 fps, playhead 1:15, 48 kHz' + tail,
            '1:15 · 25 fps',
            '[DAW session: Resolve, video mode, 48 kHz' + tail,
            '0:00',
        ]);
        await p.closingChecks();
    } finally { await p.close(); }
});

test('the prompt joins the text, file tokens, Timbra sentences and the DAW line; uploads show one step', { skip: skipReason }, async () => {
    let uploads = 0;
    const p = await agentPage({
        natives: {
            files_upload: () => {
                uploads++;
                return { ok: true, status: 200, body: { item: { id: 'up-1', blobHash: 'sha256:up1' } } };
            },
        },
    });
    try {
        await p.page.evaluate(() => {
            addAsset(decorate({ id: 'local-aaaaaaaaaaaa', name: 'Vox: take <1>', kind: 'audio', source: 'capture', path: 'C:\\cap\\take.wav' }));
            addAsset(decorate({ id: 'f-lib1', name: 'Drum Loop', kind: 'audio', source: 'library', fileId: 'lib1' }));
            addAsset(decorate({ id: 'timbra-clone-v1', kind: 'timbra', timbraType: 'voice', name: 'Ada', cloneId: 'v1' }));
            addAsset(decorate({ id: 'timbra-v-9', kind: 'timbra', timbraType: 'voice', name: 'Choir', modelName: 'choir_v2' }));
            addAsset(decorate({ id: 'timbra-i-3', kind: 'timbra', timbraType: 'instrument', name: 'Sitar', modelName: 'sitar-pro' }));
            addAsset(decorate({ id: 'timbra-a-7', kind: 'timbra', timbraType: 'artist', name: 'Dusk', timbraId: 'tb7' }));
            state.session = ['local-aaaaaaaaaaaa', 'f-lib1'];
            state.attachments = ['local-aaaaaaaaaaaa', 'f-lib1', 'timbra-clone-v1', 'timbra-v-9', 'timbra-i-3', 'timbra-a-7'];
            renderAttachChips();
        });
        assert.equal(await p.page.locator('#atts .att').count(), 7, 'six chips and the context chip');
        assert.equal(await p.page.locator('#atts .att--timbra').count(), 4);
        assert.equal(await p.page.locator('#atts .att--ai').count(), 1, 'only the library item is marked as made by AI');
        assert.equal(await p.page.locator('#atts .att--timbra').first().getAttribute('title'), 'Voice Timbra');
        await p.page.fill('#prompt', 'Sing over my take');
        await p.page.keyboard.press('Enter');
        await p.page.waitForFunction(() => state.thread[1] && state.thread[1].steps[0] && state.thread[1].steps[0].name === 'Uploading');
        const step = await p.page.evaluate(() => state.thread[1].steps[0].sub);
        assert.equal(step, '1 file');
        assert.equal(await p.page.evaluate(() => state.attachments.length), 0, 'the composer lets go of its attachments');
        await waitDone(p);
        const [body] = await generationBodies();
        assert.equal(uploads, 1);
        assert.equal(body.toolId, 't-agent-standard');
        const parts = body.payload.prompt.split('\n\n');
        assert.equal(parts.length, 4);
        assert.equal(parts[0], 'Sing over my take');
        assert.equal(parts[1], '<@file:up-1:Vox  take  1 > <@file:lib1:Drum Loop>');
        assert.equal(parts[2], 'Sing with the voice “Ada” (vocal_id v1). Sing with the voice “Choir” (voice model choir_v2). ' +
            'Play it on the instrument “Sitar” (sitar-pro). Use the artist Timbra “Dusk” (timbra_id tb7).');
        assert.match(parts[3], /^\[DAW session: Test DAW, 124 BPM, 4\/4, 48 kHz, track “Vox”\. /);
        await p.closingChecks();
    } finally { await p.close(); }
});

test('the row follows the tier; history, project messages, parent id and model_version go with the run', { skip: skipReason }, async () => {
    const p = await agentPage();
    try {
        const cases = [['Lite', 'v7', 't-agent-flash'], ['Pro', 'v9', 't-agent-pro'], ['Standard', 'v8', 't-agent-standard']];
        for (const [tier, model] of cases) {
            await p.page.evaluate(([t, m]) => { state.agentMode = t; state.model = m; }, [tier, model]);
            await p.page.evaluate((t) => sendPrompt('Idea for ' + t), tier);
        }
        await waitDone(p, 3);
        const bodies = await generationBodies();
        assert.deepEqual(bodies.map((b) => b.toolId), cases.map((c) => c[2]));
        assert.deepEqual(bodies.map((b) => b.payload.model_version), [undefined, 'v9', 'v8'], 'v7 sends no model_version');
        const hist = bodies[2].payload.messages;
        assert.equal(hist.length, 5, 'four earlier messages and the prompt');
        assert.deepEqual(hist.slice(0, 2).map((m) => m.role), ['user', 'assistant']);
        assert.equal(hist[0].content, 'Idea for Lite');
        assert.equal(hist[1].content, 'Here is a warm neo-soul groove at 124 BPM. I split it into stems too.');
        assert.equal(hist[4].role, 'user');
        assert.equal(hist[4].content, bodies[2].payload.prompt);
        assert.deepEqual(bodies[0].payload.studio, { project_id: bodies[0].projectId, enabled: false });
        const posts = (await standin.requests('/api/projects/' + bodies[0].projectId + '/messages')).filter((r) => r.method === 'POST').map((r) => JSON.parse(r.body));
        assert.equal(posts.length, 6);
        assert.deepEqual(posts[0], { role: 'user', status: 'completed', promptText: 'Idea for Lite' });
        assert.equal(posts[1].role, 'assistant');
        assert.equal(posts[1].status, 'pending');
        assert.match(posts[1].parentMessageId, /^msg-\d+$/);
        assert.ok(bodies.every((b) => /^msg-\d+$/.test(b.messageId)), 'each run carries its reply message id');
        assert.equal(await p.text('#chatTitle'), 'Idea for Lite');

        // A missing tier row falls back to "standard"; no agent rows fail the run.
        await standin.control('catalog', { tools: [{ id: 'only-first', operation: 'agent', model: 'x1', name: 'A' }, { id: 'std', operation: 'agent', model: 'standard', name: 'S' }] });
        await p.page.evaluate(() => { ZB.dropToolCache(); state.agentMode = 'Lite'; return sendPrompt('Fallback'); });
        await standin.control('catalog', { tools: [] });
        await p.page.evaluate(() => { ZB.dropToolCache(); return sendPrompt('Nobody home'); });
        const last = await lastAgent(p);
        assert.equal(last.failed, true);
        assert.equal(last.title, 'Talvenor isn’t available right now');
        assert.deepEqual(last.followups, ['Retry']);
        const after = await generationBodies();
        assert.equal(after.length, 4);
        assert.equal(after[3].toolId, 'std');
        await p.closingChecks();
    } finally { await p.close(); }
});

test('a failed project message still runs, without a message id; workflows take the runner row', { skip: skipReason }, async () => {
    const p = await agentPage();
    try {
        await p.page.evaluate(() => { ZB.projects.addMessage = () => Promise.reject(new Error('down')); });
        await p.page.evaluate(() => runAgent('Run “Mix check” on Beat', [], { workflow: { id: 'wf-9', requirements: { song: { file_id: 'f1' } } } }));
        await waitDone(p);
        const [body] = await generationBodies();
        assert.equal(body.toolId, 't-workflow-runner');
        assert.equal(body.messageId, undefined);
        assert.deepEqual(body.payload, { workflow_id: 'wf-9', message: 'Run “Mix check” on Beat', requirements: { song: { file_id: 'f1' } }, answers: {} });
        await standin.control('catalog', { tools: [{ id: 'ag', operation: 'agent', model: 'standard', name: 'A' }] });
        await p.page.evaluate(() => { ZB.dropToolCache(); return runAgent('Again', [], { workflow: { id: 'wf-9' } }); });
        assert.equal((await lastAgent(p)).title, 'Workflows aren’t available right now');
        await p.closingChecks();
    } finally { await p.close(); }
});

test('the live timeline follows the frames; a resumed stream repeats no step; hidden tools never show', { skip: skipReason }, async () => {
    await standin.control('agent-library', {
        runs: {
            't-agent-standard': {
                hold: true,
                cutAfter: 5,
                frames: [
                    partial({ kind: 'plan', steps: [{ tool: 'generate_music', label: 'Write it' }, { tool: 'v2_wait_for_job' }, { tool: 'master_track' }, { tool: 'x', hidden: true }] }),
                    { type: 'GENERATION_EVENT_TYPE_PARTIAL_TEXT', textDelta: 'Working on ' },
                    partial({ kind: 'tool_call', call_id: 'a', tool: 'generate_music', arguments: { prompt: HOSTILE } }),
                    partial({ kind: 'tool_call', call_id: 'h', tool: 'studio_say', arguments: { text: 'hi' } }),
                    { type: 'GENERATION_EVENT_TYPE_PARTIAL_TEXT', textDelta: 'it' },
                    partial({ kind: 'tool_progress', call_id: 'h', message: 'Nope', progress: 10 }),
                    partial({ kind: 'tool_call', call_id: 'a', tool: 'generate_music', arguments: { prompt: 'calm' } }),
                    partial({ kind: 'tool_result', call_id: 'a', status: 'ok' }),
                    partial({ kind: 'tool_call', call_id: 'b', tool: 'functions.master_track:2', arguments: { loudness: -9 } }),
                    partial({ kind: 'tool_progress', call_id: 'b', message: 'Limiting', progress: 41.6 }),
                ],
            },
        },
    });
    const p = await agentPage();
    try {
        await p.page.evaluate(() => { sendPrompt('Groove'); });
        await p.page.waitForFunction(() => state.thread[1].steps.length === 2 && state.thread[1].steps[1].progress);
        assert.deepEqual(p.named('api_stream').map((c) => c.params[0].query.after), ['0', '5'], 'the cut stream was opened again after its last frame');
        const live = await lastAgent(p);
        assert.deepEqual(live.plan, ['Write it', 'Master Track']);
        assert.deepEqual(live.steps.map((s) => [s.name, s.sub, s.status || '']), [['Generate Music', 'Prompt: calm', 'done'], ['Master Track', 'Loudness: -9', '']]);
        assert.equal(live.live, 'Working on it', 'replayed text is taken once');
        assert.equal(live.active, 1);
        const rows = p.page.locator('.msg--agent .tl-step');
        assert.equal(await rows.count(), 2);
        assert.equal(await rows.nth(1).locator('.step-dot.is-running').count(), 1);
        assert.equal(await rows.nth(1).locator('canvas[data-orb]').count(), 1);
        assert.equal(await rows.nth(1).locator('.tl-ms').textContent(), 'Limiting · 42%');
        assert.equal(await rows.nth(0).locator('.step-dot.is-done').count(), 1);
        assert.equal(await p.page.locator('.msg--agent .msg-title').textContent(), 'On it…');
        await p.closingChecks();
    } finally { await p.close(); }
});

test('a hostile tool input stays text in the live step', { skip: skipReason }, async () => {
    await standin.control('agent-library', {
        runs: { 't-agent-standard': { hold: true, frames: [partial({ kind: 'tool_call', call_id: 'a', tool: 'generate_music', arguments: { prompt: HOSTILE } })] } },
    });
    const p = await agentPage();
    try {
        await p.page.evaluate(() => { sendPrompt('Groove'); });
        await p.page.waitForSelector('.msg--agent .tl-step .tl-sub');
        assert.equal(await p.text('.msg--agent .tl-step .tl-sub'), 'Prompt: ' + HOSTILE);
        await p.closingChecks();
    } finally { await p.close(); }
});

test('the cut Pro run finishes with title, saved steps, blocks and follow-ups', { skip: skipReason }, async () => {
    const p = await agentPage();
    try {
        await p.page.evaluate(() => {
            // Record results handed to preparation, whichever ensurePrepared is in place.
            const prepare = window.ensurePrepared;
            window.ensurePrepared = function (a) { window.__calls.push(['ensurePrepared', a.id]); return prepare.apply(null, arguments); };
            state.agentMode = 'Pro';
            return sendPrompt('Make a song');
        });
        await waitDone(p);
        const streams = p.named('api_stream').map((c) => c.params[0].query.after);
        assert.deepEqual(streams, ['0', '4'], 'the cut stream was opened again after the last frame');
        const m = await lastAgent(p);
        assert.deepEqual(m.steps.map((s) => s.name), ['Generate Music', 'Separate Stems'], 'steps come from the saved metadata, once each');
        assert.deepEqual(m.steps.map((s) => [s.ms, s.status, s.sub]), [[41000, 'done', 'Prompt: warm neo-soul groove · Bpm: 124'], [18000, 'done', 'Audio: Late Night Groove']]);
        assert.deepEqual(m.plan, ['Write the song', 'Separate Stems']);
        assert.equal(m.title, 'Here is a warm neo-soul groove at 124 BPM.');
        assert.deepEqual(m.followups, ['Add a vocal hook', 'Make it darker']);
        assert.deepEqual(m.blocks.map((b) => b.type), ['audio'], 'the cover becomes the song\'s picture and the text no block');
        const song = await p.page.evaluate((id) => ({ name: getA(id).name, cover: getA(id).coverId }), m.blocks[0].ids[0]);
        assert.equal(song.name, 'Late Night Groove');
        assert.ok(song.cover);
        assert.ok((await p.page.evaluate(() => window.__calls)).some((c) => c[0] === 'ensurePrepared' && c[1] === m.blocks[0].ids[0]));
        assert.equal(await p.page.locator('.tl-out').count(), 1);
        assert.deepEqual(await p.page.locator('.tl-chips .chip').allTextContents(),
            ['Regenerate', 'Separate stems', 'Make cover art', 'Extend it', 'Open on web.zembroline.test', 'Add a vocal hook', 'Make it darker']);
        await p.page.locator('.tl-chips [data-act="chat-web"]').click();
        const pid = await p.page.evaluate(() => state.projectId);
        assert.equal(p.named('openExternal').pop().params[0], 'https://web.zembroline.test/agent/' + pid + '?aitool=talvenor');
        await p.page.locator('.tl-summary [data-act="copy-text"]').click();
        await p.page.waitForSelector('.toast:has-text("Copied")');
        // A step with output opens its detail.
        await p.page.locator('.tl-step-head[data-act="step-open"]').first().click();
        assert.equal(await p.text('.tl-out-text'), 'Two takes at 124 BPM.');
        await p.page.evaluate(() => { document.getElementById('thread').scrollTo(0, 1e6); document.getElementById('toasts').innerHTML = ''; });
        await p.page.screenshot({ path: path.join(artefactDir(), 'agent-finished-run.png') });
        await p.closingChecks();
    } finally { await p.close(); }
});

test('questions become a list block and their first options the follow-ups', { skip: skipReason }, async () => {
    await standin.control('agent-library', {
        runs: {
            't-agent-standard': {
                frames: [
                    partial({ kind: 'tool_call', call_id: 'a', tool: 'generate_music', arguments: {} }),
                    partial({ kind: 'tool_result', call_id: 'a', status: 'error', friendly_error: 'Out of <b>credits</b>' }),
                    partial({ kind: 'questions', title: '', questions: [{ q: 'Which tempo?', options: ['90', '120'] }, { q: 'Vocals?', hint: 'Say yes or no' }] }),
                    DONE({ text: 'Before I go on: see <@file:x1:Beat>.', assets: [] }),
                ],
            },
        },
    });
    const p = await agentPage();
    try {
        await p.page.evaluate(() => sendPrompt('Song'));
        await waitDone(p);
        const m = await lastAgent(p);
        assert.equal(m.answer, 'Before I go on: see Beat.');
        assert.equal(m.title, 'Before I go on: see Beat.');
        assert.deepEqual(m.steps.map((s) => [s.status, s.sub]), [['error', 'Out of <b>credits</b>']]);
        assert.deepEqual(m.blocks, [{ type: 'list', label: 'A few details', icon: 'circle-help', rows: [{ label: 'Which tempo?', value: '90 · 120' }, { label: 'Vocals?', value: 'Say yes or no' }] }]);
        assert.deepEqual(m.followups, ['90', '120']);
        assert.equal(await p.page.locator('.tl-step .step-dot.is-error').count(), 1);
        assert.equal(await p.page.locator('.tl-step .tl-sub').first().textContent(), 'Out of <b>credits</b>');
        await p.page.locator('.tl-chips .chip', { hasText: '120' }).click();
        await waitDone(p, 2);
        assert.equal((await p.page.evaluate(() => state.thread[2].text)), '120');
        await p.closingChecks();
    } finally { await p.close(); }
});

test('a failed run shows the error as text and Retry runs the same text and attachments again', { skip: skipReason }, async () => {
    await standin.control('agent-library', {
        runs: { 't-agent-standard': { frames: [{ type: 'GENERATION_EVENT_TYPE_TERMINAL', terminalStatus: 'GENERATION_STATUS_FAILED', error: { message: HOSTILE } }] } },
    });
    const p = await agentPage();
    try {
        await p.page.evaluate(() => {
            addAsset(decorate({ id: 'f-k1', name: 'Keys', kind: 'audio', source: 'library', fileId: 'k1' }));
            state.attachments = ['f-k1'];
            return sendPrompt('Add strings');
        });
        await waitDone(p);
        const m = await lastAgent(p);
        assert.equal(m.failed, true);
        assert.equal(m.title, HOSTILE);
        assert.equal(await p.page.locator('.msg--agent.is-failed .msg-title').textContent(), HOSTILE);
        assert.equal(await p.page.locator('.msg--agent .tl-summary-text').textContent(), HOSTILE);
        await p.page.locator('.chip--retry').click();
        await waitDone(p, 2);
        const bodies = await generationBodies();
        assert.equal(bodies.length, 2);
        assert.equal(bodies[1].payload.prompt.split('\n\n').slice(0, 2).join('|'), 'Add strings|<@file:k1:Keys>');
        const users = await p.page.evaluate(() => state.thread.filter((x) => x.role === 'user').map((x) => [x.text, x.atts]));
        assert.deepEqual(users, [['Add strings', ['f-k1']], ['Add strings', ['f-k1']]]);
        await p.closingChecks();
    } finally { await p.close(); }
});

test('chat history pages by the cursor, keeps titles as text and reports failures', { skip: skipReason }, async () => {
    const chats = [];
    for (let i = 0; i < 35; i++) chats.push({ id: 'c' + i, title: i === 0 ? HOSTILE : i === 1 ? '' : 'Chat ' + i, name: i === 1 ? 'Named' : undefined, kind: i === 2 ? 'song' : 'chat', updatedAt: '2026-12-01T10:00:00Z' });
    await standin.control('agent-library', { chats });
    const p = await agentPage();
    try {
        await p.page.click('#chatTitle');
        await p.page.waitForSelector('.menu');
        let labels = await p.page.locator('.menu .menu-item .menu-text > span').allTextContents();
        assert.equal(labels[0], HOSTILE);
        assert.equal(labels[1], 'Named');
        assert.equal(labels.filter((l) => /^Chat \d+$/.test(l)).length, 27, 'thirty per page, the song project left out');
        assert.ok(labels.includes('Show older chats'));
        await p.page.locator('.menu .menu-item', { hasText: 'Show older chats' }).click();
        await p.page.waitForFunction(() => document.querySelectorAll('.menu [data-v^="chat:"]').length === 34);
        labels = await p.page.locator('.menu .menu-item .menu-text > span').allTextContents();
        assert.ok(!labels.includes('Show older chats'), 'the list is complete without a cursor');
        const recents = (await standin.requests('/api/projects/recent')).map((r) => new URLSearchParams(r.query));
        assert.deepEqual(recents.map((q) => [q.get('limit'), q.get('cursor')]), [['30', null], ['30', '30']]);
        await p.page.keyboard.press('Escape');

        await standin.control('script', { method: 'GET', path: '/api/projects/recent', answers: [{ status: 500, json: { message: '<i>broken</i>' } }] });
        await p.page.click('#chatTitle');
        await p.page.waitForSelector('.toast:has-text("Couldn’t load your chats")');
        assert.equal(await p.page.locator('.toast', { hasText: 'Couldn’t load your chats' }).textContent(), 'Couldn’t load your chats: <i>broken</i>');
        assert.equal(await p.page.locator('.menu').count(), 0, 'nothing loaded, no menu');
        await p.closingChecks();
    } finally { await p.close(); }
});

test('reopening chats reads messages by pages of 100; the saved session keeps the DAW project', { skip: skipReason }, async () => {
    const saves = [];
    const p = await agentPage({ natives: { state_save: (o) => { saves.push(o); return { ok: true }; } } });
    try {
        await standin.control('agent-library', { generate: { projectId: 'chat-250', count: 250 } });
        await standin.control('agent-library', { generate: { projectId: 'chat-100', count: 100 } });
        await p.page.evaluate(() => { state.projectId = 'p-session'; });
        await p.page.evaluate(() => loadChat('chat-250', 'Big chat'));
        const pages = (await standin.requests('/api/projects/chat-250/messages')).map((r) => new URLSearchParams(r.query).get('afterSequenceNumber'));
        assert.deepEqual(pages, ['0', '100', '200']);
        const r = await p.page.evaluate(() => ({
            n: state.thread.length, first: state.thread[0], second: state.thread[1], title: state.chatTitle, pid: state.projectId, session: state.sessionProjectId,
            obj: sessionObject().projectId, text: document.getElementById('chatTitle').textContent,
        }));
        assert.equal(r.n, 250);
        assert.equal(r.first.text, 'Idea 1 for Take 0');
        assert.equal(r.second.title, 'Made take 2.');
        assert.equal(r.second.totalMs, 2000);
        assert.deepEqual(r.second.steps.map((s) => s.name), ['Generate Music']);
        assert.equal(r.second.blocks[0].type, 'audio');
        assert.equal(r.title, 'Big chat');
        assert.deepEqual([r.pid, r.session, r.obj], ['chat-250', 'p-session', 'p-session']);
        assert.equal(r.text, 'Big chat');
        await p.page.waitForTimeout(100);
        const gap = await p.page.evaluate(() => { const t = document.getElementById('thread'); return t.scrollHeight - t.clientHeight - t.scrollTop; });
        assert.ok(gap < 2, 'the thread shows from its end (' + gap + ' px left)');

        await p.page.evaluate(() => loadChat('chat-100', ''));
        const pages100 = (await standin.requests('/api/projects/chat-100/messages')).map((r) => new URLSearchParams(r.query).get('afterSequenceNumber'));
        assert.deepEqual(pages100, ['0', '100'], 'a full page asks once more');
        assert.deepEqual(await p.page.evaluate(() => [state.projectId, state.sessionProjectId, state.chatTitle]), ['chat-100', 'p-session', 'Chat']);

        await p.page.click('[data-act="new-chat"]');
        assert.deepEqual(await p.page.evaluate(() => [state.projectId, state.viewingChat, state.thread.length, document.getElementById('chatTitle').textContent]),
            ['p-session', null, 0, 'New chat']);
        await p.page.waitForTimeout(500);
        assert.equal(saves[saves.length - 1].projectId, 'p-session');
        assert.ok(saves.every((s) => s.projectId === 'p-session'), 'no saved session named a chat\'s project');
        await p.closingChecks();
    } finally { await p.close(); }
});

test('a reopened chat gets plug-in facts, failure titles and stays text; a failed open says so', { skip: skipReason }, async () => {
    await standin.control('library', {
        items: [{ id: 'zip1', mimeType: 'application/zip', tags: ['zb_plugin'], createdAt: '2026-12-01T00:00:00Z',
            metadataJson: JSON.stringify({ zb_plugin: { name: 'Glass Keys', kind: 'instrument', description: 'Soft bells' } }) }],
    });
    await standin.control('agent-library', {
        chats: [{ id: 'chat-x', title: HOSTILE }],
        messages: {
            'chat-x': [
                { role: 'MESSAGE_ROLE_USER', promptText: HOSTILE, createdAt: '2026-12-01T10:00:00Z' },
                { role: 'MESSAGE_ROLE_ASSISTANT', status: 'MESSAGE_STATUS_COMPLETED', outputText: '',
                    metadataJson: JSON.stringify({ steps: [{ tool: 'build_plugin', duration_ms: 1500, asset_refs: [{ file_id: 'zip1', blob_hash: 'sha256:z', mime: 'application/zip' }] }] }) },
                { role: 'MESSAGE_ROLE_ASSISTANT', status: 'MESSAGE_STATUS_FAILED', outputText: '' },
            ],
        },
    });
    const p = await agentPage();
    try {
        await p.page.click('#chatTitle');
        await p.page.locator('.menu [data-v="chat:chat-x"]').click();
        await p.page.waitForFunction(() => state.viewingChat === 'chat-x');
        const r = await p.page.evaluate(() => state.thread.map((m) => [m.role, m.title || m.text, (m.blocks || []).map((b) => b.type)]));
        assert.deepEqual(r, [['user', HOSTILE, []], ['agent', 'Done.', ['zbplugin']], ['agent', 'That run didn’t finish.', []]]);
        assert.equal(await p.text('.blk-pl b'), 'Glass Keys');
        assert.equal(await p.text('.blk-pl small'), 'Instrument · saved to Your Plugins');
        assert.equal(await p.text('#chatTitle'), HOSTILE);
        assert.equal(await p.page.locator('.bubble-text').textContent(), HOSTILE);
        const lists = await standin.requests('/api/library');
        assert.equal(new URLSearchParams(lists[0].query).get('tag'), 'zb_plugin');

        await standin.control('script', { method: 'GET', path: '/api/projects/chat-x/messages', answers: [{ status: 404, json: { message: 'Gone <b>away</b>' } }] });
        await p.page.click('#chatTitle');
        await p.page.locator('.menu [data-v="chat:chat-x"]').click();
        await p.page.waitForSelector('.toast:has-text("Couldn’t open that chat")');
        assert.equal(await p.page.locator('.toast', { hasText: 'Couldn’t open that chat' }).textContent(), 'Couldn’t open that chat: Gone <b>away</b>');
        assert.equal(await p.page.locator('.msg').count(), 3, 'the thread is drawn again');
        await p.closingChecks();
    } finally { await p.close(); }
});

test('the empty thread suggests from the session; composer menus, @ and the tier', { skip: skipReason }, async () => {
    const p = await agentPage();
    try {
        assert.deepEqual(await p.page.locator('#agentEmpty .suggest').allTextContents(),
            ['Write a bassline that locks to my drums', 'Turn my hum into a full song', 'Separate this clip into stems', 'A riser that lands on the next downbeat']);
        await p.page.evaluate(() => {
            addAsset(decorate({ id: 'local-000000000001', name: 'Room hum', kind: 'audio', source: 'daw', path: 'C:\\a.wav', fileId: 'h1' }));
            addAsset(decorate({ id: 'local-000000000002', name: 'Kit', kind: 'audio', inst: 'drums', source: 'file', path: 'C:\\b.wav', fileId: 'k1' }));
            state.session = ['local-000000000001', 'local-000000000002'];
            state.selSession = 'local-000000000002';
            renderAttachChips();
        });
        assert.deepEqual(await p.page.locator('#agentEmpty .suggest').allTextContents(),
            ['Write a bassline that locks to Kit', 'Turn Room hum into a full song', 'Separate Kit into stems', 'A riser that lands on the next downbeat']);
        await p.emit('context', { tempo: 97.5, hasTempo: true, sig: [3, 4] });
        assert.equal(await p.text('#atts .att--ctx'), '97.5 BPM · 3/4');
        await p.page.locator('#prompt').click();
        await p.page.keyboard.type('Use @');
        await p.page.waitForSelector('.menu');
        assert.equal(await p.page.inputValue('#prompt'), 'Use ');
        await p.page.locator('.menu [data-v="a:local-000000000001"]').click();
        assert.deepEqual(await p.page.evaluate(() => state.attachments), ['local-000000000001']);
        assert.equal(await p.page.locator('#sendBtn.is-ready').count(), 1);
        await p.page.keyboard.type('a@b');
        assert.equal(await p.page.locator('.menu').count(), 0, 'an @ inside a word is text');

        await p.page.click('#tierBtn');
        assert.deepEqual(await p.page.locator('.menu .menu-text small').allTextContents(), ['Fastest, for quick ideas', 'Balanced', 'Deepest reasoning, best results']);
        await p.page.locator('.menu [data-v="Pro"]').click();
        assert.equal(await p.text('#tierBtn'), 'Pro');

        await p.page.locator('#agentEmpty .suggest').nth(1).click();
        await waitDone(p);
        assert.deepEqual(await p.page.evaluate(() => state.thread[0].atts), ['local-000000000001', 'local-000000000001'].slice(0, 1));
        assert.equal(await p.page.evaluate(() => state.thread[0].text), 'Turn Room hum into a full song');
        await p.closingChecks();
    } finally { await p.close(); }
});
