'use strict';
// The page in headless Chromium: the embedded files served at one https origin with the
// resource provider's rules, a scripted native side behind window.__JUCE__, and the API
// forwarded to the stand-in service. Every page records what would break the window's
// promises (CSP violations, outside requests, web storage) for the closing checks.

const fs = require('fs');
const path = require('path');
const http = require('http');
const { spawn } = require('child_process');
const assert = require('node:assert/strict');
const { chromium } = require('playwright-core');

const ORIGIN = 'https://ui.zembroline.test';
const PAGE_DIR = process.env.ZB_PAGE_DIR || path.join(__dirname, '..', '..', '..', 'build', 'ui', 'embedded');
const STANDIN = path.join(__dirname, '..', '..', '..', 'tests', 'standin', 'server.py');
const BODY_LIMIT = 49152;
const FILES = ['index.html', 'app.css', 'zb-host.js', 'zb-api.js', 'zb-orb.js', 'zb-faceplate.classic.js', 'app.js', 'app-backend.js',
    'app-generate.js', 'main.js', 'manrope.woff2', 'instrument-serif.woff2', 'instrument-serif-italic.woff2', 'logo-mark.png', 'logo-full.png'];
const MIME = { html: 'text/html', css: 'text/css', js: 'text/javascript', woff2: 'font/woff2', png: 'image/png' };
// Pictures that fixtures may name; everything else outside the origin is a fault.
const PICTURE_HOSTS = ['img.example.com', 'cdn.example.com'];
const PNG_1PX = Buffer.from('89504e470d0a1a0a0000000d49484452000000010000000108060000001f15c4890000000d49444154789c6360000002000154a24f5d0000000049454e44ae426082', 'hex');

// Texts from outside (users, hosts, tracks, servers, files) that must stay text.
const HOSTILE = '<img src=x onerror="window.__pwned=1">"\'&';

function findChromium() {
    for (const dir of (process.env.PATH || '').split(path.delimiter)) {
        for (const name of ['chromium', 'chromium-browser']) {
            const p = path.join(dir, name);
            if (fs.existsSync(p)) return p;
        }
    }
    return null;
}

function pageBuilt() {
    return FILES.every((f) => fs.existsSync(path.join(PAGE_DIR, f)));
}

const skipReason = !findChromium() ? 'chromium is not installed' : !pageBuilt() ? 'the page is not built at ' + PAGE_DIR : false;

function fileBytes(name) {
    return fs.readFileSync(path.join(PAGE_DIR, name));
}

// -- the stand-in service --------------------------------------------------------------------

function httpJson(port, method, target, body, headers) {
    return new Promise((resolve, reject) => {
        const data = body === undefined ? null : Buffer.from(typeof body === 'string' ? body : JSON.stringify(body));
        const req = http.request({ host: '127.0.0.1', port, method, path: target, headers: Object.assign(
            data ? { 'Content-Type': typeof body === 'string' ? 'application/x-www-form-urlencoded' : 'application/json', 'Content-Length': data.length } : {},
            headers || {}) }, (res) => {
            const chunks = [];
            res.on('data', (c) => chunks.push(c));
            res.on('end', () => resolve({ status: res.statusCode, text: Buffer.concat(chunks).toString('utf8') }));
        });
        req.on('error', reject);
        if (data) req.write(data);
        req.end();
    });
}

// registryFirst: the tests/standin/registry file (without ".json") whose rows win where two
// areas' files list the same operation and model.
async function startStandin(opts = {}) {
    const env = Object.assign({}, process.env, { ZB_STANDIN_REGISTRY_FIRST: opts.registryFirst || '' });
    const child = spawn('python3', [STANDIN, '--no-https', '--idle-timeout', '600'], { stdio: ['pipe', 'pipe', 'inherit'], env });
    const line = await new Promise((resolve, reject) => {
        let buf = '';
        child.stdout.on('data', (d) => {
            buf += d;
            const nl = buf.indexOf('\n');
            if (nl >= 0) resolve(buf.slice(0, nl));
        });
        child.on('exit', (code) => reject(new Error('stand-in exited with ' + code)));
    });
    const info = JSON.parse(line);
    const port = info.http;
    const control = (name, body) => httpJson(port, 'POST', '/_standin/' + name, body === undefined ? {} : body).then((r) => JSON.parse(r.text || 'null'));
    // The page's tests call the library signed out as well as in; the stand-in's token check
    // there is for the slot's sync tests.
    await control('library', { requireAuth: false });
    async function token() {
        const issued = await control('auth/issue');
        const r = await httpJson(port, 'POST', '/oidc/token', 'grant_type=refresh_token&refresh_token=' + encodeURIComponent(issued.refreshToken));
        return JSON.parse(r.text).access_token;
    }
    return {
        port,
        control,
        token,
        requests: (filter) => httpJson(port, 'GET', '/_standin/requests' + (filter ? '?path=' + encodeURIComponent(filter) : '')).then((r) => JSON.parse(r.text)),
        stop: () => {
            child.stdin.end();
            child.kill();
        },
    };
}

// -- the native side -------------------------------------------------------------------------

// Each area's scripted natives live in support/natives/<area>.js (a function returning an object
// of natives); they join the defaults below.
function areaNatives() {
    const dir = path.join(__dirname, 'natives');
    if (!fs.existsSync(dir)) return {};
    return fs.readdirSync(dir).filter((f) => f.endsWith('.js')).sort()
        .reduce((all, f) => Object.assign(all, require(path.join(dir, f))()), {});
}

function defaultNatives() {
    return Object.assign({
        app_info: () => ({ version: '1.0.0', uiVersion: '1.0.0', format: 'VST3', host: 'Test DAW', os: 'Windows 11', instanceId: 'i1', sessionId: 'sess-1',
            dragOutFolder: 'C:\\Users\\ada\\Music\\Zembroline', cacheFolder: 'C:\\cache', apiBase: 'https://web.zembroline.test' }),
        // The first-run coach mark covers what tests click; its own test turns it back on.
        settings_get: () => ({ coachSeen: true }),
        settings_set: (o) => Object.assign({}, o),
        state_load: () => null,
        state_save: () => ({ ok: true }),
        host_getContext: () => ({ host: 'Test DAW', format: 'VST3', sampleRate: 48000, tempo: 124, hasTempo: true, sig: [4, 4], playing: false,
            track: { name: 'Vox', color: '#93d3fb' } }),
        auth_state: () => ({ state: 'signed-out', configured: true }),
        auth_signInBrowser: () => ({ state: 'pending', code: 'ABCD-EFGH', url: 'https://id.zembroline.test/device', completeUrl: 'https://id.zembroline.test/device?code=ABCD-EFGH' }),
        auth_cancel: () => ({ ok: true }),
        auth_signOut: () => ({ ok: true }),
        log: () => ({ ok: true }),
        cache_size: () => ({ bytes: 52428800 }),
        cache_clear: () => ({ ok: true }),
        ui_setScale: (s) => ({ ok: true, scale: Math.min(1.25, Math.max(0.85, s)) }),
        openExternal: () => ({ ok: true }),
        files_import: (paths) => paths.map((p) => ({ id: 'local-' + p.length, path: p, name: path.basename(p), kind: 'audio' })),
        files_reveal: () => ({ ok: true }),
        files_chooseDragOut: () => ({ path: 'D:\\Exports' }),
        files_upload: () => ({ ok: false, error: 'That file isn\'t available to upload.' }),
        preview_stop: () => ({ ok: true }),
        api_streamClose: () => ({ ok: true }),
    }, areaNatives());
}

class Page {
    constructor(context, page, standin, opts) {
        this.context = context;
        this.page = page;
        this.standin = standin;
        this.natives = Object.assign(defaultNatives(), opts.natives || {});
        this.calls = [];
        this.strays = [];
        this.bodies = new Map();
        this.streams = new Map();
        this.nextStream = 1;
        this.token = opts.token || '';
        this.waiters = [];
    }

    // Every native call as {name, params}, in arrival order.
    named(name) {
        return this.calls.filter((c) => c.name === name);
    }

    async waitCalls(name, count, timeoutMs = 10000) {
        const end = Date.now() + timeoutMs;
        while (this.named(name).length < count) {
            if (Date.now() > end) throw new Error('waited for ' + count + ' ' + name + ' calls, saw ' + this.named(name).length);
            await new Promise((r) => setTimeout(r, 10));
        }
        return this.named(name);
    }

    emit(name, payload) {
        return this.page.evaluate(([n, p]) => window.__JUCE__.backend.__emit(n, p), [name, payload]);
    }

    async onPost(text) {
        assert.ok(/^[\x00-\x7e]*$/.test(text), 'a bridge message is pure ASCII');
        const msg = JSON.parse(text);
        const { name, params, resultId } = msg.payload;
        this.calls.push({ name, params });
        let result;
        try {
            const fn = this.natives[name];
            result = fn ? await fn.apply(this, params) : name === 'api_request' ? await this.apiRequest(params[0]) : name === 'api_stream' ? this.apiStream(params[0])
                : { ok: false, error: 'no native ' + name };
        } catch (e) {
            result = { ok: false, error: String(e && e.message) };
        }
        if (result === undefined) return; // a native that never completes
        await this.emit('__juce__complete', { promiseId: resultId, result }).catch(() => {});
    }

    async apiRequest(req) {
        if (!String(req.path || '').startsWith('/api/')) return { status: 0, ok: false, error: 'Only Zembroline API paths are allowed.' };
        const q = new URLSearchParams();
        for (const [k, v] of Object.entries(req.query || {})) q.set(k, String(v));
        const target = req.path + (q.toString() ? '?' + q : '');
        const method = req.method || 'GET';
        const r = await httpJson(this.standin.port, method, target, req.body === undefined || method === 'GET' ? undefined : req.body,
            this.token ? { Authorization: 'Bearer ' + this.token } : {});
        const result = { status: r.status, ok: r.status >= 200 && r.status < 300 };
        let body = r.text;
        if (/^\s*[[{]/.test(r.text)) try { body = JSON.parse(r.text); } catch (e) { /* text */ }
        if (Buffer.byteLength(r.text) > BODY_LIMIT) {
            const id = require('crypto').randomBytes(16).toString('hex');
            this.bodies.set(id, r.text);
            result.bodyRef = id;
        } else result.body = body;
        return result;
    }

    apiStream(req) {
        if (!String(req.path || '').startsWith('/api/')) return { error: 'Only Zembroline API paths are allowed.' };
        const id = 's' + this.nextStream++;
        const q = new URLSearchParams();
        for (const [k, v] of Object.entries(req.query || {})) q.set(k, String(v));
        const httpReq = http.request({ host: '127.0.0.1', port: this.standin.port, path: req.path + (q.toString() ? '?' + q : ''),
            headers: this.token ? { Authorization: 'Bearer ' + this.token, Accept: 'text/event-stream' } : {} }, (res) => {
            let buf = '';
            const send = (payload) => this.emit('stream', Object.assign({ id }, payload)).catch(() => {});
            res.setEncoding('utf8');
            res.on('data', (d) => {
                buf += d;
                let cut;
                while ((cut = buf.indexOf('\n\n')) >= 0) {
                    const block = buf.slice(0, cut);
                    buf = buf.slice(cut + 2);
                    let event = 'message';
                    const data = [];
                    for (const line of block.split('\n')) {
                        if (line.startsWith('event:')) event = line.slice(6).trim();
                        else if (line.startsWith('data:')) data.push(line.slice(5).replace(/^ /, ''));
                    }
                    if (data.length || event !== 'message') send({ event, data: data.join('\n') });
                }
            });
            res.on('end', () => {
                if (this.streams.has(id)) send({ event: 'end', status: res.statusCode, error: '' });
                this.streams.delete(id);
            });
        });
        httpReq.on('error', () => {
            if (this.streams.has(id)) this.emit('stream', { id, event: 'end', status: 0, error: 'no connection' }).catch(() => {});
            this.streams.delete(id);
        });
        httpReq.end();
        this.streams.set(id, httpReq);
        // The answer goes first: both travel the same ordered channel.
        return { id };
    }

    closeStream(id) {
        const r = this.streams.get(id);
        this.streams.delete(id);
        if (r) r.destroy();
    }

    $(sel) {
        return this.page.locator(sel);
    }

    text(sel) {
        return this.page.locator(sel).first().textContent();
    }

    // What every test checks before it ends: the window kept its promises.
    async closingChecks() {
        const r = await this.page.evaluate(() => ({
            csp: window.__csp.slice(),
            local: (() => { try { return localStorage.length; } catch (e) { return 0; } })(),
            session: (() => { try { return sessionStorage.length; } catch (e) { return 0; } })(),
            cookie: document.cookie,
            pwned: window.__pwned || 0,
            hostileImgs: document.querySelectorAll('img[src="x"]').length,
        }));
        assert.deepEqual(r.csp, [], 'no content security violation');
        assert.deepEqual(this.strays, [], 'no request outside the page files and fixture pictures');
        assert.equal(r.local + r.session, 0, 'no web storage');
        assert.equal(r.cookie, '', 'no cookie');
        assert.equal(r.pwned, 0, 'outside text ran no script');
        assert.equal(r.hostileImgs, 0, 'outside text made no element');
    }

    async close() {
        for (const id of Array.from(this.streams.keys())) this.closeStream(id);
        await this.context.close().catch(() => {});
    }
}

const INIT = function (native) {
    window.__csp = [];
    document.addEventListener('securitypolicyviolation', (e) => window.__csp.push(e.violatedDirective + ' ' + e.blockedURI));
    if (!native) return;
    const listeners = {};
    window.__JUCE__ = {
        initialisationData: { __juce__platform: ['windows'] },
        postMessage: (text) => window.__zbPost(text),
        backend: {
            addEventListener: (name, fn) => (listeners[name] = listeners[name] || []).push(fn),
            __emit: (name, payload) => (listeners[name] || []).forEach((fn) => fn(payload)),
        },
    };
};

let browserPromise = null;
function browser() {
    if (!browserPromise) {
        const isRoot = process.getuid && process.getuid() === 0;
        browserPromise = chromium.launch({ executablePath: findChromium(), chromiumSandbox: !isRoot, args: ['--disable-gpu', '--host-resolver-rules=MAP * ~NOTFOUND'] });
    }
    return browserPromise;
}

async function openPage(standin, opts = {}) {
    const b = await browser();
    const context = await b.newContext({ viewport: opts.viewport || { width: 1280, height: 800 }, reducedMotion: opts.reducedMotion || 'no-preference',
        deviceScaleFactor: 1 });
    const page = await context.newPage();
    const p = new Page(context, page, standin, opts);
    if (opts.signedIn && standin) p.token = await standin.token();
    if (opts.clock) await page.clock.install({ time: new Date('2026-12-27T10:00:00Z') });
    page.on('pageerror', (e) => (p.pageErrors = p.pageErrors || []).push(String(e)));
    await page.exposeFunction('__zbPost', (text) => { p.onPost(text); });
    await page.addInitScript(INIT, opts.native !== false);
    await context.route('**/*', async (route) => {
        const url = new URL(route.request().url());
        if (url.origin === ORIGIN) {
            const seg = url.pathname === '/' || url.pathname === '' ? 'index.html' : url.pathname.slice(url.pathname.lastIndexOf('/') + 1);
            const bodyMatch = /^\/__body\/([0-9a-f]{32})$/.exec(url.pathname);
            if (bodyMatch) {
                const text = p.bodies.get(bodyMatch[1]);
                p.bodies.delete(bodyMatch[1]); // served once
                if (text !== undefined) p.servedBodies = (p.servedBodies || 0) + 1;
                return text === undefined ? route.fulfill({ status: 404, body: '' }) : route.fulfill({ status: 200, contentType: 'application/json', body: text });
            }
            // opts.files (served name to file) serves another page of this origin, the slot face.
            if (opts.files) {
                const file = opts.files[seg];
                return file ? route.fulfill({ status: 200, contentType: MIME[seg.split('.').pop()], body: fs.readFileSync(file) }) : route.fulfill({ status: 404, body: '' });
            }
            if (!FILES.includes(seg)) return route.fulfill({ status: 404, body: '' });
            return route.fulfill({ status: 200, contentType: MIME[seg.split('.').pop()], body: fileBytes(seg) });
        }
        if (url.protocol === 'https:' && PICTURE_HOSTS.includes(url.hostname)) return route.fulfill({ status: 200, contentType: 'image/png', body: PNG_1PX });
        if (url.protocol !== 'data:' && url.protocol !== 'blob:') p.strays.push(url.href);
        return route.abort();
    });
    if (opts.beforeLoad) await opts.beforeLoad(p);
    await page.goto(ORIGIN + '/', { waitUntil: 'load' });
    return p;
}

// Waits until the page says it is on the given screen.
async function screen(p, name) {
    // The skeleton starts on "login"; boot is over once the sign-in view has been drawn.
    await p.page.waitForFunction((n) => document.getElementById('zb-plugin').getAttribute('data-screen') === n &&
        (n !== 'login' || !!document.getElementById('loginCard')), name, { timeout: 10000 });
}

// Stops the page's clock a little ahead of where it is: boot may have taken a while.
async function pauseClock(p) {
    const now = await p.page.evaluate(() => Date.now());
    await p.page.clock.pauseAt(now + 1000);
}

function artefactDir() {
    // $ZB_ARTEFACTS when CI names one, else the build tree's artefacts folder.
    const dir = process.env.ZB_ARTEFACTS || process.env.ZB_BUILD_ARTEFACTS || path.join(__dirname, '..', '..', '..', 'build', 'artefacts');
    fs.mkdirSync(dir, { recursive: true });
    return dir;
}

async function shutdown() {
    if (browserPromise) {
        const b = await browserPromise;
        browserPromise = null;
        await b.close();
    }
}

module.exports = { pauseClock, openPage, startStandin, screen, shutdown, skipReason, findChromium, HOSTILE, ORIGIN, artefactDir, PAGE_DIR };
