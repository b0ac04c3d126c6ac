'use strict';
// Checks that need a real style engine: specificity against the host page, the legibility
// layer against a skin's more specific rules, reduced motion, and no request from a hostile
// skin. Runs in Chromium and in WebKitGTK (under Xvfb) where they are installed; skipped
// elsewhere.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('fs');
const os = require('os');
const path = require('path');
const { execFileSync } = require('child_process');
const { faceplateSource } = require('../../test-dom.js');

function findChromium() {
    for (const dir of (process.env.PATH || '').split(path.delimiter)) {
        for (const name of ['chromium', 'chromium-browser']) {
            const p = path.join(dir, name);
            if (fs.existsSync(p)) return p;
        }
    }
    return null;
}

const chromium = findChromium();

function hasWebKit() {
    try {
        execFileSync('/usr/bin/python3', ['-c', "import gi; gi.require_version('WebKit2', '4.1'); from gi.repository import WebKit2"], { stdio: 'ignore' });
        execFileSync('sh', ['-c', 'command -v xvfb-run'], { stdio: 'ignore' });
        return true;
    } catch (e) {
        return false;
    }
}
const webkit = hasWebKit();

function checkPage() {
    const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'zbfp-browser-'));
    fs.copyFileSync(path.join(__dirname, '..', 'browser', 'check.html'), path.join(dir, 'check.html'));
    fs.writeFileSync(path.join(dir, 'zb-faceplate.classic.js'), faceplateSource());
    return dir;
}

// What both engines must agree on.
function assertScoped(r) {
    assert.equal(r.layers, true);
    assert.equal(r.colorMix, true);
    assert.equal(r.madeDisplay, 'flex'); // inline-flex, blockified inside the footer row
    assert.equal(r.madeOpacity, '1');
    assert.equal(r.labelVisibility, 'visible');
    assert.equal(r.inkFixed, '#0b0b0d');
    assert.equal(r.clipFixed, '#FF4D4D');
    assert.notEqual(r.buttonBackground, 'rgb(255, 0, 0)');
    assert.equal(r.buttonPadding, '8px');
    assert.equal(r.bodyOpacity, '0.55');
    assert.equal(r.headerOpacity, '1');
    assert.equal(r.vuA, 'none');
    assert.equal(r.vuB, 'block');
    assert.equal(r.barsB, 'none');
    assert.equal(r.accentB, '#C8341F');
    assert.equal(r.knobSize, '56px');
}

function run(extraArgs) {
    const dir = checkPage();
    const args = ['--headless', '--disable-gpu', '--no-first-run', '--disable-background-networking', '--disable-component-update', '--disable-sync',
        '--host-resolver-rules=MAP * ~NOTFOUND', '--user-data-dir=' + path.join(dir, 'profile'), '--virtual-time-budget=4000', '--dump-dom', ...extraArgs,
        'file://' + path.join(dir, 'check.html')];
    if (process.getuid && process.getuid() === 0) args.unshift('--no-sandbox');
    const dom = execFileSync(chromium, args, { encoding: 'utf8', stdio: ['ignore', 'pipe', 'ignore'], timeout: 60000 });
    const m = /<pre id="out">(.*)<\/pre>/.exec(dom);
    assert.ok(m, 'the check page produced no result');
    return JSON.parse(m[1].replace(/&quot;/g, '"').replace(/&amp;/g, '&').replace(/&lt;/g, '<').replace(/&gt;/g, '>'));
}

test('a real engine keeps the rules and the scope', { skip: chromium ? false : 'chromium is not installed' }, () => {
    const r = run([]);
    assertScoped(r);
    assert.equal(r.transition, '0.16s');
    assert.deepEqual(r.requests, ['http://control.invalid/seen.png']);
});

test('reduced motion switches transitions off', { skip: chromium ? false : 'chromium is not installed' }, () => {
    const r = run(['--force-prefers-reduced-motion']);
    assert.equal(r.reducedMotion, true);
    assert.equal(r.transition, '0s');
});

test('WebKitGTK agrees', { skip: webkit ? false : 'WebKitGTK 4.1 with Python bindings and Xvfb is not installed' }, () => {
    const dir = checkPage();
    const script = path.join(__dirname, '..', 'browser', 'webkit-dump.py');
    const out = execFileSync('xvfb-run', ['-a', '-n', String(100 + (process.pid % 800)), '/usr/bin/python3', script, 'file://' + path.join(dir, 'check.html')], {
        encoding: 'utf8', stdio: ['ignore', 'pipe', 'ignore'], timeout: 90000,
    });
    const r = JSON.parse(out.trim().split('\n').pop());
    assertScoped(r);
    // WebKit leaves failed loads out of resource timing, so requests are not judged here.
});
