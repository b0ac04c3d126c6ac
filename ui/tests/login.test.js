'use strict';
// The sign-in screen, "auth" events, the header and the account menu; screenshots of the
// sign-in steps, the empty application and the account menu go to the CI artefacts.
const test = require('node:test');
const assert = require('node:assert/strict');
const path = require('path');
const { pauseClock, openPage, startStandin, screen, shutdown, skipReason, HOSTILE, artefactDir } = require('./support/harness.js');

let standin;
test.before(async () => { if (!skipReason) standin = await startStandin(); });
test.after(async () => { await shutdown(); if (standin) standin.stop(); });

const USER = { id: 1, name: 'Ada Lovelace', email: 'ada@example.com', initial: 'A' };
const SIGNED_IN = { auth_state: () => ({ state: 'signed-in', configured: true, user: USER }) };

async function shot(p, name) {
    await p.page.evaluate(() => document.fonts.ready);
    await p.page.screenshot({ path: path.join(artefactDir(), 'page-' + name + '.png'), animations: 'disabled' });
}

test('code boxes split at the dash or in half', { skip: skipReason }, async () => {
    const p = await openPage(standin);
    try {
        await screen(p, 'login');
        const cases = [['ABCD-EFGH', 'Code ABCD-EFGH', [4, 4], 'ABCDEFGH'], ['abcdefg', 'Code ABCDEFG', [4, 3], 'ABCDEFG'], ['', 'Code ------', [3, 3], '------'],
            ['XY-Z-W', 'Code XY-Z-W', [2, 2], 'XYZW']];
        const got = await p.page.evaluate((cases) => cases.map((c) => {
            const d = document.createElement('div');
            d.innerHTML = codeBoxes(c[0]);
            const g = d.firstChild;
            return [g.getAttribute('aria-label'), Array.from(g.querySelectorAll('.code-half')).map((h) => h.children.length), g.textContent];
        }), cases);
        assert.deepEqual(got, cases.map((c) => [c[1], c[2], c[3]]));
        await shot(p, 'signin-choose');
        await p.closingChecks();
    } finally { await p.close(); }
});

const EMAILS = [
    ['', 'Enter your email.'],
    ['   ', 'Enter your email.'],
    ['ada@example', 'That email doesn’t look right. Check it and try again.'],
    ['ada example.com', 'That email doesn’t look right. Check it and try again.'],
    ['a b@c.d', 'That email doesn’t look right. Check it and try again.'],
    ['  ada@example.com ', null],
];
test('the e-mail form checks the address before it starts', { skip: skipReason }, async () => {
    const p = await openPage(standin);
    try {
        await screen(p, 'login');
        for (const [email, error] of EMAILS) {
            await p.page.evaluate(() => { state.login.step = 'choose'; state.login.error = ''; renderAll(); });
            await p.page.fill('#lgEmail', email);
            await p.page.click('#loginForm button[type="submit"]');
            if (error) {
                assert.equal(await p.text('#loginCard [role="alert"]'), error, JSON.stringify(email));
                assert.equal(await p.page.inputValue('#lgEmail'), email.trim());
            } else {
                await p.page.waitForSelector('.code-boxes');
                assert.deepEqual(p.named('auth_signInBrowser').pop().params[0], { email: 'ada@example.com' });
            }
        }
        assert.equal(p.named('auth_signInBrowser').length, 1);
        await p.closingChecks();
    } finally { await p.close(); }
});

const STARTS = [
    [() => ({ error: HOSTILE }), HOSTILE],
    [() => null, 'Sign-in couldn’t start.'],
    [() => { throw new Error('The bridge broke.'); }, 'The bridge broke.'],
];
test('a sign-in that cannot start shows why on the first step, keeping the e-mail', { skip: skipReason }, async () => {
    const p = await openPage(standin);
    try {
        await screen(p, 'login');
        const started = p.natives.auth_signInBrowser;
        for (const [answer, error] of STARTS) {
            p.natives.auth_signInBrowser = answer;
            await p.page.fill('#lgEmail', 'ada@example.com');
            await p.page.click('#loginForm button[type="submit"]');
            await p.page.waitForSelector('#loginCard [role="alert"]');
            assert.equal(await p.text('#loginCard [role="alert"]'), error);
            assert.equal(await p.page.inputValue('#lgEmail'), 'ada@example.com');
        }
        p.natives.auth_signInBrowser = started;
        await p.page.click('[data-act="login-browser"][data-provider="Google"]');
        await p.page.waitForSelector('.code-boxes');
        assert.match(await p.text('#loginCard p'), /We opened Zembroline sign-in — choose Google there\. Check that it shows this code, then confirm there\./);
        assert.deepEqual(p.named('auth_signInBrowser').pop().params[0], { provider: 'Google' });
        await shot(p, 'signin-browser');
        await p.closingChecks();
    } finally { await p.close(); }
});

test('auth events move the sign-in steps and the screens', { skip: skipReason }, async () => {
    const p = await openPage(standin, { signedIn: true, clock: true });
    try {
        await screen(p, 'login');
        await pauseClock(p);
        await p.emit('auth', { state: 'pending', code: 'QRST-UVWX', url: 'https://id.test/u', completeUrl: 'https://id.test/c' });
        assert.equal(await p.page.getAttribute('.code-boxes', 'aria-label'), 'Code QRST-UVWX');
        await p.emit('auth', { state: 'pending', code: 'OTHER-CODE' });
        assert.equal(await p.page.getAttribute('.code-boxes', 'aria-label'), 'Code QRST-UVWX', 'a second pending keeps the shown code');
        await p.page.click('[data-act="login-copy"]');
        await p.emit('auth', { state: 'signed-in', user: USER });
        assert.equal(await p.text('#loginCard h2'), 'You’re signed in');
        await shot(p, 'signin-done');
        await p.page.clock.runFor(300);
        await p.emit('auth', { state: 'signed-in', user: USER }); // reported twice: entered once
        await p.page.clock.runFor(299);
        assert.equal(await p.page.evaluate(() => state.screen), 'login');
        await p.page.clock.runFor(1);
        await screen(p, 'app');
        await p.page.clock.runFor(600);
        assert.equal(await p.page.locator('.toast:has-text("Signed in as")').count(), 1);
        assert.equal(p.named('api_request').filter((c) => c.params[0].path === '/api/bootstrap').length, 1);
        await p.emit('auth', { state: 'signed-in', user: Object.assign({}, USER, { initial: 'Q' }) });
        assert.equal(await p.text('.avatar'), 'Q');
        await p.emit('auth', { state: 'signed-out', message: 'expired' });
        await screen(p, 'login');
        assert.equal(await p.text('#loginCard h2'), 'That code expired');
        await shot(p, 'signin-expired');
        await p.page.click('[data-act="login-back"]');
        assert.equal(await p.page.inputValue('#lgEmail'), 'ada@example.com');
        assert.ok(p.named('auth_cancel').length >= 1);
        await p.emit('auth', { state: 'signed-out', message: HOSTILE });
        assert.equal(await p.text('#loginCard [role="alert"]'), HOSTILE);
        assert.equal(await p.page.evaluate(() => state.user), null);
        await p.closingChecks();
    } finally { await p.close(); }
});

test('the tempo text follows the host, a typed tempo and video mode', { skip: skipReason }, async () => {
    const p = await openPage(standin, { signedIn: true, natives: SIGNED_IN });
    try {
        await screen(p, 'app');
        const cases = [
            [{ hasTempo: true, tempo: 124 }, null, false, '124 BPM'],
            [{ hasTempo: true, tempo: 99.999 }, null, false, '100 BPM'],
            [{ hasTempo: false }, 97.5, false, '97.5 BPM'],
            [{ hasTempo: false }, null, false, '— BPM'],
            [{ hasTempo: false, fps: 25 }, null, true, '25 fps'],
            [{ hasTempo: false, fps: 0 }, null, true, 'Video'],
            [{ hasTempo: true, tempo: 90 }, null, true, '90 BPM'],
        ];
        for (const [ctx, manual, video, text] of cases) {
            await p.page.evaluate(([m, v]) => { state.manualTempo = m; state.modeVideo = v; }, [manual, video]);
            await p.emit('context', ctx);
            assert.equal(await p.text('#hdrTempo'), text, JSON.stringify(ctx));
        }
        await p.emit('context', { hasTempo: true, tempo: 120, playing: true, sig: [6, 8], host: HOSTILE });
        const live = await p.page.evaluate(() => ({ live: document.getElementById('hdrDot').classList.contains('is-live'),
            beat: document.getElementById('hdrDot').style.getPropertyValue('--beat'), sig: document.getElementById('hdrSig').textContent }));
        assert.deepEqual(live, { live: true, beat: '0.500s', sig: '6/8' });
        assert.match(await p.text('#hdrLogin'), /<img src=x/);
        await p.closingChecks();
    } finally { await p.close(); }
});

test('the token pill rounds the balance and marks it low below 200', { skip: skipReason }, async () => {
    const p = await openPage(standin, { signedIn: true, natives: SIGNED_IN });
    try {
        await screen(p, 'app');
        const cases = [
            [{ totalEffective: 199.6, baseEffective: 150, extraTokens: 49.6, baseExpiresAt: '2027-01-31T00:00:00Z' }, '200', true, '150 monthly (until 31 Jan) + 50 permanent'],
            [{ totalEffective: 200, baseEffective: 0, extraTokens: 200, baseExpiresAt: '2027-01-31T00:00:00Z' }, '200', false, '0 monthly + 200 permanent'],
            [{ totalEffective: 12345.4, baseEffective: 12000, extraTokens: 345.4, baseExpiresAt: 'soon' }, '12,345', false, '12,000 monthly + 345 permanent'],
        ];
        for (const [balance, text, low, title] of cases) {
            await standin.control('catalog', { balance });
            await p.page.evaluate(() => loadAccount());
            const pill = p.page.locator('.token-pill');
            assert.equal(await pill.locator('.tnum').textContent(), text);
            assert.equal(await pill.evaluate((el) => el.classList.contains('is-low')), low, text);
            assert.equal(await pill.getAttribute('title'), title);
        }
        // A failing account request leaves the last known balance.
        await p.page.evaluate(() => { ZB.account.balance = () => Promise.reject(new Error('down')); ZB.account.bootstrap = () => Promise.reject(new Error('down')); return loadAccount(); });
        assert.equal(await p.text('.token-pill .tnum'), '12,345');
        await shot(p, 'app-empty');
        await p.closingChecks();
    } finally { await p.close(); }
});

test('each account menu action calls its native and says what happened', { skip: skipReason }, async () => {
    if (!skipReason) await standin.control('catalog', { balance: { totalEffective: 1250, baseEffective: 1000, extraTokens: 250, baseExpiresAt: '2027-01-31T00:00:00Z' } });
    const p = await openPage(standin, { signedIn: true, natives: Object.assign({}, SIGNED_IN, { app_info: () => ({ version: '1.0.0', uiVersion: '1.0.0', format: 'VST3', host: 'Test DAW',
        os: 'Windows 11', sessionId: 's', dragOutFolder: HOSTILE, apiBase: 'https://web.zembroline.test' }) }) });
    try {
        await screen(p, 'app');
        const open = async () => {
            if (!(await p.page.locator('.menu.acct').count())) await p.page.click('.avatar');
            await p.page.waitForSelector('.menu.acct');
        };
        await open();
        await p.page.waitForFunction(() => document.getElementById('cacheSize').textContent === '50 MB');
        assert.match(await p.text('.acct-version'), /^Zembroline plugin 1\.0\.0 · VST3 · UI 1\.0\.0$/);
        assert.equal(await p.text('.acct-path'), HOSTILE);
        assert.match(await p.text('.acct'), /Show in Explorer/);
        await shot(p, 'account-menu');

        const toasts = () => p.page.locator('.toast').allTextContents();
        const lastToast = async () => (await toasts()).pop();
        const ACTIONS = [
            ['[data-act="ui-scale"][data-v="1.25"]', 'ui_setScale', [1.25], null],
            ['[data-act="preview-out"][data-v="system"]', 'settings_set', [{ previewOutput: 'system' }], null],
            ['[data-act="dragout-show"]', 'files_reveal', ['dragOut'], null],
            ['[data-act="cache-clear"]', 'cache_clear', [], 'Preview cache cleared. Files you dragged in are untouched.'],
            ['[data-act="dragout-change"]', 'files_chooseDragOut', [], 'Drag-out folder changed'],
            ['[data-act="open-web"][data-url$="/help"]', 'openExternal', ['https://web.zembroline.test/help'], 'Opened in your browser'],
            ['[data-act="sign-out"]', 'auth_signOut', [], null],
        ];
        for (const [sel, native, params, toastText] of ACTIONS) {
            await open();
            const before = p.named(native).length;
            await p.page.click('.menu.acct ' + sel);
            const calls = await p.waitCalls(native, before + 1);
            assert.deepEqual(calls[before].params, params, sel);
            if (toastText) {
                await p.page.waitForFunction((t) => Array.from(document.querySelectorAll('.toast')).some((e) => e.textContent === t), toastText);
                assert.equal(await lastToast(), toastText);
            }
        }
        assert.equal(await p.page.evaluate(() => [document.documentElement.style.getPropertyValue('--ui-scale'), state.dragOutFolder, state.previewOutput].join('|')),
            '1.25|D:\\Exports|system');

        await open();
        await p.page.waitForFunction(() => document.getElementById('cacheSize').textContent === '50 MB');
        await p.page.click('.menu.acct [data-act="format-menu"]');
        await p.page.click('.menu [data-act="menu-pick"][data-v="FLAC"]');
        assert.deepEqual(p.named('settings_set').pop().params, [{ dragOutFormat: 'FLAC' }]);
        await open();
        assert.equal(await p.text('.menu.acct [data-act="format-menu"]'), 'FLAC · 24-bit');
        await p.page.click('.menu.acct [data-act="mode-switch"][data-v="video"]');
        assert.equal(await p.page.locator('.menu').count(), 0);
        assert.equal(await p.page.evaluate(() => state.modeVideo && state.modeChosen), true);
        await p.closingChecks();
    } finally { await p.close(); }
});

test('sign-in links: forgot password and copy', { skip: skipReason }, async () => {
    const p = await openPage(standin);
    try {
        await screen(p, 'login');
        await p.page.click('[data-act="login-forgot"]');
        await p.waitCalls('openExternal', 1);
        assert.deepEqual(p.named('openExternal')[0].params, ['https://web.zembroline.test/']);
        await p.page.waitForSelector('.toast');
        assert.equal(await p.text('.toast'), 'Opened web.zembroline.test in your browser');
        await p.page.click('[data-act="login-signup"]');
        await p.waitCalls('auth_signInBrowser', 1);
        assert.deepEqual(p.named('auth_signInBrowser')[0].params, [{ signup: true }]);
        await p.page.waitForSelector('[data-act="login-copy"]');
        await p.page.click('[data-act="login-copy"]');
        await p.page.waitForFunction(() => Array.from(document.querySelectorAll('.toast')).some((e) => e.textContent === 'Link copied'));
        await p.closingChecks();
    } finally { await p.close(); }
});
