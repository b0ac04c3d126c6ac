// ZBHost against a scripted window.__JUCE__ in headless Chromium: what it posts, how it matches
// completions, its events, large bodies and streams.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { execFileSync } from 'node:child_process';
import { chromium } from 'playwright-core';

const hostScript = readFileSync(new URL('../zb-host.js', import.meta.url), 'utf8');
let browser;

// The native side as the page sees it: records posted texts, lets the test complete calls and
// emit events, and serves ./__body/ ids from a table.
const standIn = `
window.__posted = [];
window.__listeners = new Map();
window.__JUCE__ = {
  postMessage(text) { window.__posted.push(text); },
  initialisationData: { __juce__platform: ['linux'], __juce__functions: [] },
  backend: {
    addEventListener(id, fn) { if (!__listeners.has(id)) __listeners.set(id, []); __listeners.get(id).push(fn); return [id, 0]; },
    removeEventListener() {},
  },
};
window.__emit = (id, payload) => (__listeners.get(id) || []).forEach((fn) => fn(payload));
window.__calls = () => __posted.map((t) => JSON.parse(t).payload);
`;

before(async () => {
  const args = process.getuid && process.getuid() === 0 ? ['--no-sandbox'] : [];
    // The system's browser from PATH: no browser download.
  const executablePath = process.env.CHROMIUM || execFileSync('sh', ['-c', 'command -v chromium'], { encoding: 'utf8' }).trim();
  browser = await chromium.launch({ executablePath, args });
});
after(async () => { await browser?.close(); });

async function page(bodies = {}) {
  const p = await browser.newPage();
  await p.route('http://zb.test/**', (route) => {
    const url = new URL(route.request().url());
    if (url.pathname === '/') return route.fulfill({ contentType: 'text/html', body: '<!doctype html><html></html>' });
    const id = url.pathname.replace('/__body/', '');
    if (url.pathname.startsWith('/__body/') && id in bodies) return route.fulfill({ contentType: 'application/json', body: bodies[id] });
    return route.fulfill({ status: 404, body: '' });
  });
  await p.goto('http://zb.test/');
  await p.addScriptTag({ content: standIn });
  await p.addScriptTag({ content: hostScript });
  return p;
}

test('calls post pure ASCII invoke texts with rising ids, and text arrives unchanged', async () => {
  const p = await page();
  const posted = await p.evaluate(() => {
    ZBHost.log('Café 🎵 "q"');
    ZBHost.preview.play({ id: 'a' }, { sync: true });
    ZBHost.capture.start({ bars: 2 });
    return { texts: __posted, calls: __calls() };
  });
  for (const text of posted.texts) assert.match(text, /^[\x00-\x7e]*$/);
  assert.ok(posted.texts[0].includes('Caf\\u00e9 \\ud83c\\udfb5'));
  assert.deepEqual(posted.calls.map((c) => [c.name, c.resultId]), [['log', 1], ['preview_play', 2], ['capture_start', 3]]);
  assert.equal(posted.calls[0].params[0], 'Café 🎵 "q"');
  assert.deepEqual(posted.calls[1].params, [{ id: 'a' }, { sync: true }]);
  assert.deepEqual(posted.calls[2].params, [{ bars: 2, seconds: 0, name: 'capture' }]);
  assert.equal(await p.evaluate(() => ZBHost.platform), 'linux');
});

test('completions resolve their own call in any order and unknown ids are ignored', async () => {
  const p = await page();
  const results = await p.evaluate(async () => {
    const a = ZBHost.settings.get();
    const b = ZBHost.settings.get();
    __emit('__juce__complete', { promiseId: 99, result: 'stray' });
    __emit('__juce__complete', { promiseId: 2, result: 'second' });
    __emit('__juce__complete', { promiseId: 1, result: 'first' });
    return [await a, await b];
  });
  assert.deepEqual(results, ['first', 'second']);
});

test('a bodyRef result resolves with the fetched body, parsed when it is JSON', async () => {
  const p = await page({ abc: '{"items":[1,2]}', txt: 'plain text' });
  const results = await p.evaluate(async () => {
    const json = ZBHost.api.request({ path: '/api/x' });
    const text = ZBHost.api.request({ path: '/api/y' });
    const gone = ZBHost.api.request({ path: '/api/z' });
    __emit('__juce__complete', { promiseId: 1, result: { status: 200, ok: true, bodyRef: 'abc' } });
    __emit('__juce__complete', { promiseId: 2, result: { status: 200, ok: true, bodyRef: 'txt' } });
    __emit('__juce__complete', { promiseId: 3, result: { status: 200, ok: true, bodyRef: 'missing' } });
    return [await json, await text, await gone];
  });
  assert.deepEqual(results[0], { status: 200, ok: true, body: { items: [1, 2] } });
  assert.equal(results[1].body, 'plain text');
  assert.equal(results[2].body, '');
});

test('stream frames reach their handlers until the end or a close', async () => {
  const p = await page();
  const seen = await p.evaluate(async () => {
    const log = [];
    const opening = ZBHost.api.stream({ path: '/api/s' }, { onEvent: (e, d) => log.push(['event', e, d]), onEnd: (s, e) => log.push(['end', s, e]) });
    __emit('__juce__complete', { promiseId: 1, result: { id: 7 } });
    const handle = await opening;
    __emit('stream', { id: 7, event: 'progress', data: '{"pct":1}' });
    __emit('stream', { id: 8, event: 'progress', data: 'other stream' });
    __emit('stream', { id: 7, event: 'end', status: 200, error: '' });
    __emit('stream', { id: 7, event: 'progress', data: 'after the end' });

    const second = ZBHost.api.stream({ path: '/api/t' }, { onEvent: () => log.push(['closed stream event']) });
    __emit('__juce__complete', { promiseId: 2, result: { id: 9 } });
    (await second).close();
    __emit('stream', { id: 9, event: 'progress', data: 'late' });

    const failed = ZBHost.api.stream({ path: '/nope' }, { onEnd: (s, e) => log.push(['failed', s, e]) });
    __emit('__juce__complete', { promiseId: 4, result: { ok: false, error: 'Not allowed' } });
    log.push(['handle', handle.id, await failed]);
    return { log, last: __calls().map((c) => c.name) };
  });
  assert.deepEqual(seen.log, [['event', 'progress', '{"pct":1}'], ['end', 200, ''], ['failed', 0, 'Not allowed'], ['handle', 7, null]]);
  assert.deepEqual(seen.last, ['api_stream', 'api_stream', 'api_streamClose', 'api_stream']);
});

test('listeners get events until removed, and a throwing listener does not stop the others', async () => {
  const p = await page();
  const got = await p.evaluate(() => {
    const log = [];
    const off = ZBHost.on('meter', (m) => log.push(['a', m.peak]));
    ZBHost.on('meter', () => { throw new Error('listener fault'); });
    ZBHost.on('meter', (m) => log.push(['c', m.peak]));
    __emit('meter', { peak: 0.5 });
    off();
    __emit('meter', { peak: 0.25 });
    return log;
  });
  assert.deepEqual(got, [['a', 0.5], ['c', 0.5], ['c', 0.25]]);
});

test('outside the plug-in every call rejects with the sentence for the user', async () => {
  const p = await browser.newPage();
  await p.setContent('<!doctype html><html></html>');
  await p.addScriptTag({ content: hostScript });
  const message = await p.evaluate(() => ZBHost.info().then(() => 'resolved', (e) => e.message));
  assert.equal(message, 'Open Zembroline inside your DAW to use this.');
  assert.equal(await p.evaluate(() => ZBHost.native), false);
});
