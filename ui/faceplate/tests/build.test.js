'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('fs');
const os = require('os');
const path = require('path');
const vm = require('vm');
const { execFileSync } = require('child_process');
const { faceplateSource } = require('../../test-dom.js');
const { TOKENS } = require('../styles/tokens.js');

const buildScript = path.join(__dirname, '..', 'build.js');

function buildTo(file) {
    const args = [buildScript, '--out', file];
    if (process.env.ZB_UI_FONTS) args.push('--fonts', process.env.ZB_UI_FONTS);
    execFileSync(process.execPath, args);
    return fs.readFileSync(file);
}

test('the build is deterministic, ASCII and parses', () => {
    const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'zbfp-build-'));
    const a = buildTo(path.join(dir, 'a', 'zb-faceplate.classic.js'));
    const b = buildTo(path.join(dir, 'b', 'zb-faceplate.classic.js'));
    assert.ok(a.equals(b), 'two builds differ');
    assert.equal(a.toString('utf8'), faceplateSource(), 'the build output differs from a fresh build');
    assert.ok(!/[^\x00-\x7f]/.test(a.toString('latin1')), 'output is not ASCII');
    execFileSync(process.execPath, ['--check', path.join(dir, 'a', 'zb-faceplate.classic.js')]);
});

test('the script sets only ZBFaceplate', () => {
    const sandbox = { window: {} };
    sandbox.window.window = sandbox.window;
    vm.createContext(sandbox);
    const before = new Set(Object.keys(sandbox));
    vm.runInContext(faceplateSource(), sandbox);
    const added = Object.keys(sandbox).filter((k) => !before.has(k));
    assert.deepEqual(added, []);
    assert.deepEqual(Object.keys(sandbox.window).filter((k) => k !== 'window'), ['ZBFaceplate']);
});

test('the stylesheet carries every token, the font and the reduced-motion switch', () => {
    assert.equal(TOKENS.length, 149);
    assert.equal(new Set(TOKENS.map((t) => t[0])).size, 149);
    const sandbox = { window: {} };
    vm.createContext(sandbox);
    const src = faceplateSource();
    const css = JSON.parse(/var STYLESHEET = (".*");\n/.exec(src)[1]);
    const root = /\.zbfp\{(--bg:[^}]*)\}/.exec(css)[1];
    for (const [name, value] of TOKENS) assert.ok(root.includes('--' + name + ':' + value), name);
    assert.equal((css.match(/@font-face\{font-family:"ZB Manrope"/g) || []).length, 3);
    assert.match(css, /font-weight:600 700/);
    assert.match(css, /@media \(prefers-reduced-motion:reduce\)\{\.zbfp:not\(#zbfp-motion\),[^}]*transition:none !important;animation:none !important/);
    assert.match(src, /SIL Open Font License/);
});
