'use strict';
// Boot, the plain-browser card, sign-in errors at boot and the user-change reset.
const test = require('node:test');
const assert = require('node:assert/strict');
const { openPage, startStandin, screen, shutdown, skipReason, HOSTILE } = require('./support/harness.js');

let standin;
test.before(async () => { if (!skipReason) standin = await startStandin(); });
test.after(async () => { await shutdown(); if (standin) standin.stop(); });

const BOOT_ORDER = ['app_info', 'settings_get', 'state_load', 'host_getContext', 'auth_state'];

test('boot asks the host in order and opens the sign-in screen', { skip: skipReason }, async () => {
    const p = await openPage(standin);
    try {
        await screen(p, 'login');
        await p.page.waitForSelector('#loginCard h2');
        assert.deepEqual(p.calls.map((c) => c.name).slice(0, 5), BOOT_ORDER);
        assert.equal(await p.text('#loginCard h2'), 'Sign in to Zembroline');
        assert.match(await p.text('.lg-foot'), /Test DAW · VST3 · 48 kHz/);
        await p.closingChecks();
    } finally { await p.close(); }
});

// Each boot step may fail (a rejected or broken answer); boot goes on with defaults.
for (const failing of BOOT_ORDER) {
    test('boot survives a failing ' + failing, { skip: skipReason }, async () => {
        const p = await openPage(standin, { natives: { [failing]: () => { throw new Error('broken'); } } });
        try {
            await screen(p, 'login');
            await p.waitCalls('auth_state', 1);
            await p.page.waitForSelector('#loginCard h2');
            const scale = await p.page.evaluate(() => document.documentElement.style.getPropertyValue('--ui-scale'));
            assert.ok(scale === '' || scale === '1');
            await p.closingChecks();
        } finally { await p.close(); }
    });
}

test('a plain browser shows only the open-in-your-DAW card and calls nothing', { skip: skipReason }, async () => {
    const p = await openPage(standin, { native: false });
    try {
        await p.page.waitForSelector('#loginCard h2');
        assert.equal(await p.text('#loginCard h2'), 'Open Zembroline in your DAW');
        assert.match(await p.text('#loginCard p'), /This page is the Zembroline plugin’s window\./);
        assert.equal(await p.page.locator('#login .lg-brand').count(), 0);
        assert.equal(p.calls.length, 0);
        await p.closingChecks();
    } finally { await p.close(); }
});

const AUTH_TEXTS = [
    { auth: { state: 'signed-out', configured: false }, error: 'This build has no Zembroline sign-in app configured.' },
    { auth: { state: 'signed-out', configured: true, message: 'Sign-in was refused.' }, error: 'Sign-in was refused.' },
    { auth: { state: 'signed-out', configured: true, message: 'expired' }, error: null },
    { auth: { state: 'signed-out', configured: true, message: HOSTILE }, error: HOSTILE },
];
test('boot shows what the sign-in state reports', { skip: skipReason }, async () => {
    for (const row of AUTH_TEXTS) {
        const p = await openPage(standin, { natives: { auth_state: () => row.auth } });
        try {
            await p.page.waitForSelector('#loginCard h2');
            const err = p.page.locator('#loginCard [role="alert"]');
            if (row.error === null) assert.equal(await err.count(), 0, JSON.stringify(row.auth));
            else assert.equal(await err.textContent(), row.error);
            await p.closingChecks();
        } finally { await p.close(); }
    }
});

test('a pending sign-in at boot shows the browser step with its code', { skip: skipReason }, async () => {
    const p = await openPage(standin, { natives: { auth_state: () => ({ state: 'pending', configured: true, code: 'WXYZ-2345', url: 'https://id.test/a', completeUrl: 'https://id.test/b' }) } });
    try {
        await p.page.waitForSelector('.code-boxes');
        assert.equal(await p.page.getAttribute('.code-boxes', 'aria-label'), 'Code WXYZ-2345');
        await p.page.click('[data-act="login-reopen"]');
        await p.waitCalls('openExternal', 1);
        assert.deepEqual(p.named('openExternal')[0].params, ['https://id.test/b']);
        await p.closingChecks();
    } finally { await p.close(); }
});

test('signed in at boot: the app opens, takes the stored scale clamped, and greets the user', { skip: skipReason }, async () => {
    const user = { id: 7, name: HOSTILE, email: 'ada@example.com', initial: 'A' };
    const p = await openPage(standin, { signedIn: true, natives: {
        auth_state: () => ({ state: 'signed-in', configured: true, user }),
        settings_get: () => ({ uiScale: 3, dragOutFormat: 'FLAC' }),
    } });
    try {
        await screen(p, 'app');
        assert.equal(await p.page.evaluate(() => document.documentElement.style.getPropertyValue('--ui-scale')), '1.25');
        const t = p.page.locator('.toast').first();
        await t.waitFor();
        assert.equal(await t.textContent(), 'Signed in as ' + HOSTILE);
        assert.equal(await p.page.getAttribute('.view[data-view="sounds"]', 'class'), 'view is-active');
        await p.closingChecks();
    } finally { await p.close(); }
});

test('a different user loses the previous account, keeps local session items without library ids', { skip: skipReason }, async () => {
    const saved = { schema: 1, projectId: 'p-old', sessionName: 'Old', tab: 'library', liked: ['f-1'], session: [
        { id: 'local-aaaa', name: 'Take 1', kind: 'audio', path: 'C:\\s\\take1.wav', fileId: 'lib-1', blobHash: 'hash-1', source: 'capture' },
        { id: 'f-lib2', name: 'Cloud only', kind: 'audio', fileId: 'lib-2', blobHash: 'hash-2', source: 'library' },
    ], sounds: [{ id: 'f-s1', name: 'Sound', kind: 'audio', fileId: 's1' }] };
    const p = await openPage(standin, { signedIn: true, clock: true, natives: {
        state_load: () => saved,
        auth_state: () => ({ state: 'signed-in', configured: true, user: { id: 1, name: 'Ada', email: 'ada@example.com' } }),
    } });
    try {
        await screen(p, 'app');
        await p.emit('auth', { state: 'signed-out' });
        await screen(p, 'login');
        await p.emit('auth', { state: 'signed-in', user: { id: 2, name: 'Bob', email: 'bob@example.com' } });
        await p.page.clock.runFor(700);
        await screen(p, 'app');
        const s = await p.page.evaluate(() => ({
            session: state.session.map((id) => { const a = getA(id); return { id, fileId: a.fileId || null, blobHash: a.blobHash || null, path: a.path }; }),
            sounds: state.sounds.length, liked: state.liked.size, projectId: state.projectId, tab: state.tab,
        }));
        assert.deepEqual(s.session, [{ id: 'local-aaaa', fileId: null, blobHash: null, path: 'C:\\s\\take1.wav' }]);
        assert.equal(s.sounds, 0);
        assert.equal(s.liked, 0);
        assert.equal(s.projectId, null);
        assert.equal(s.tab, 'library', 'the tab belongs to the project, not the account');
        await p.page.clock.runFor(500);
        const last = p.named('state_save').pop().params[0];
        assert.deepEqual(last.session.map((a) => a.id), ['local-aaaa']);
        assert.equal(last.session[0].fileId, undefined);
        await p.closingChecks();
    } finally { await p.close(); }
});

test('a cancelled sign-in on a fresh page keeps the restored session', { skip: skipReason }, async () => {
    const saved = { schema: 1, projectId: 'p-keep', session: [{ id: 'f-x', name: 'Cloud', kind: 'audio', fileId: 'x' }] };
    const p = await openPage(standin, { natives: { state_load: () => saved } });
    try {
        await p.page.waitForSelector('#loginCard h2');
        await p.page.click('[data-act="login-browser"]');
        await p.page.waitForSelector('.code-boxes');
        await p.page.click('[data-act="login-back"]');
        await p.emit('auth', { state: 'signed-out' });
        await p.page.waitForSelector('#lgEmail');
        const s = await p.page.evaluate(() => ({ projectId: state.projectId, session: state.session.slice() }));
        assert.deepEqual(s, { projectId: 'p-keep', session: ['f-x'] });
        await new Promise((r) => setTimeout(r, 600));
        assert.equal(p.named('state_save').length, 0, 'nothing saved over the restored session');
        await p.closingChecks();
    } finally { await p.close(); }
});

test('outside texts stay text wherever they show', { skip: skipReason }, async () => {
    const H = HOSTILE;
    const p = await openPage(standin, { signedIn: true, natives: {
        app_info: () => ({ version: '1.0.0', uiVersion: '1.0.0', format: H, host: H, os: 'Windows', sessionId: 's', dragOutFolder: H, apiBase: 'https://web.zembroline.test' }),
        host_getContext: () => ({ host: H, format: H, sampleRate: 44100, tempo: 120, hasTempo: true, sig: [4, 4], track: { name: H, color: '#fff' } }),
        state_load: () => ({ schema: 1, sessionName: H, session: [{ id: 'f-h', name: H, kind: 'audio', fileId: 'h' }] }),
        auth_state: () => ({ state: 'signed-in', configured: true, user: { id: 9, name: H, email: H + '@example.com', initial: H } }),
    } });
    try {
        await screen(p, 'app');
        await p.page.waitForSelector('.toast');
        await p.page.click('.avatar');
        await p.page.waitForSelector('.menu.acct');
        const shown = await p.page.evaluate(() => ({
            toast: document.querySelector('.toast').textContent, name: document.querySelector('.acct-name').textContent,
            email: document.querySelector('.acct .muted').textContent, avatar: document.querySelector('.avatar').textContent,
            sync: document.querySelector('.sync-pill').getAttribute('title'), version: document.querySelector('.acct-version').textContent,
        }));
        assert.deepEqual(shown, { toast: 'Signed in as ' + H, name: H, email: H + '@example.com', avatar: H, sync: 'Live from ' + H,
            version: 'Zembroline plugin 1.0.0 · ' + H + ' · UI 1.0.0' });
        const project = await p.page.evaluate(() => ensureProject().then(() => state.sessionName));
        assert.equal(project, H + ' · ' + H, 'the project is named after the host and track');
        await p.page.keyboard.press('Escape');
        await p.emit('auth', { state: 'signed-out', message: H });
        await screen(p, 'login');
        assert.equal(await p.text('#loginCard [role="alert"]'), H);
        assert.match(await p.text('.lg-foot'), /<img src=x/);
        await p.closingChecks();
    } finally { await p.close(); }
});
