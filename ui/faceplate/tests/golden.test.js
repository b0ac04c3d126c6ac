'use strict';
// Golden screenshots of a few crafted packages in headless Chromium, compared within a small
// tolerance. Images that are new or differ are written to $ZB_ARTEFACTS (or a temporary
// folder) for inspection. Skipped where Chromium is not installed.
//   ZB_UPDATE_GOLDENS=1 node --test golden.test.js   rewrites the goldens
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('fs');
const os = require('os');
const path = require('path');
const { execFileSync } = require('child_process');
const { PNG } = require('pngjs');
const pixelmatch = require('pixelmatch');
const { faceplateSource } = require('../../test-dom.js');

const goldens = path.join(__dirname, 'goldens');
const artefacts = process.env.ZB_ARTEFACTS || path.join(os.tmpdir(), 'zbfp-goldens');

function findChromium() {
    for (const dir of (process.env.PATH || '').split(path.delimiter)) {
        for (const name of ['chromium', 'chromium-browser']) if (fs.existsSync(path.join(dir, name))) return path.join(dir, name);
    }
    return null;
}
const chromium = findChromium();

const SHOTS = [
    ['panels', 1000, 1000],
    ['every', 1000, 1500],
    ['bases', 1000, 2300],
    ['skins', 1000, 1500],
];

function shoot(dir, name, w, h) {
    const out = path.join(dir, name + '.png');
    const args = ['--headless', '--disable-gpu', '--no-first-run', '--disable-background-networking', '--disable-component-update', '--disable-sync',
        '--host-resolver-rules=MAP * ~NOTFOUND', '--hide-scrollbars', '--force-device-scale-factor=1', '--font-render-hinting=none',
        '--user-data-dir=' + path.join(dir, 'profile-' + name), '--window-size=' + w + ',' + h, '--virtual-time-budget=1500',
        '--screenshot=' + out, 'file://' + path.join(dir, 'golden.html') + '#' + name];
    if (process.getuid && process.getuid() === 0) args.unshift('--no-sandbox');
    execFileSync(chromium, args, { stdio: 'ignore', timeout: 60000 });
    return PNG.sync.read(fs.readFileSync(out));
}

test('golden screenshots', { skip: chromium ? false : 'chromium is not installed' }, () => {
    const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'zbfp-shots-'));
    fs.copyFileSync(path.join(__dirname, '..', 'browser', 'golden.html'), path.join(dir, 'golden.html'));
    fs.writeFileSync(path.join(dir, 'zb-faceplate.classic.js'), faceplateSource());
    const problems = [];
    for (const [name, w, h] of SHOTS) {
        const got = shoot(dir, name, w, h);
        const file = path.join(goldens, name + '.png');
        if (process.env.ZB_UPDATE_GOLDENS) {
            fs.mkdirSync(goldens, { recursive: true });
            fs.writeFileSync(file, PNG.sync.write(got));
            continue;
        }
        fs.mkdirSync(artefacts, { recursive: true });
        if (!fs.existsSync(file)) {
            fs.writeFileSync(path.join(artefacts, name + '.new.png'), PNG.sync.write(got));
            problems.push(name + ': no golden (new image in ' + artefacts + ')');
            continue;
        }
        const want = PNG.sync.read(fs.readFileSync(file));
        if (want.width !== got.width || want.height !== got.height) {
            problems.push(name + ': size ' + got.width + 'x' + got.height + ' against ' + want.width + 'x' + want.height);
            continue;
        }
        const diff = new PNG({ width: w, height: h });
        const bad = pixelmatch(want.data, got.data, diff.data, w, h, { threshold: 0.12 });
        if (bad > w * h * 0.002) {
            fs.writeFileSync(path.join(artefacts, name + '.got.png'), PNG.sync.write(got));
            fs.writeFileSync(path.join(artefacts, name + '.diff.png'), PNG.sync.write(diff));
            problems.push(name + ': ' + bad + ' pixels differ (images in ' + artefacts + ')');
        }
    }
    assert.deepEqual(problems, []);
});
