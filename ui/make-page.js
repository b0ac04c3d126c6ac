#!/usr/bin/env node
'use strict';
// Produces the main product's fifteen embedded page files into one folder: the skeleton with
// its icon sprite, the style sheet and scripts concatenated from their per-area files, the
// fonts, and the logo pictures rendered from our SVG drawings. Font licences go beside, never
// into the embedded set. Same inputs, same bytes.
//
//   node make-page.js --out <dir> --faceplate <zb-faceplate.classic.js> [--host <zb-host.js>]
//                     [--licences <dir>] [--modules <node_modules>]

const fs = require('fs');
const path = require('path');
const { execFileSync } = require('child_process');

const here = __dirname;

function fail(message) {
    process.stderr.write('page build: ' + message + '\n');
    process.exit(1);
}

function argValue(name, fallback) {
    const i = process.argv.indexOf(name);
    return i > 0 && i + 1 < process.argv.length ? process.argv[i + 1] : fallback;
}

// The embedded set; the resource provider serves nothing else.
const FILES = [
    'index.html', 'app.css', 'zb-host.js', 'zb-api.js', 'zb-orb.js', 'zb-faceplate.classic.js', 'app.js', 'app-backend.js',
    'app-generate.js', 'main.js', 'manrope.woff2', 'instrument-serif.woff2', 'instrument-serif-italic.woff2', 'logo-mark.png',
    'logo-full.png',
];

// Symbol ids of the sprite; every one but "timbra" is drawn from lucide-static.
const ICONS = [
    'ellipsis', 'info', 'trash-2', 'activity', 'arrow-down-to-line', 'arrow-left-right', 'arrow-right', 'arrow-right-from-line',
    'arrow-up', 'arrow-up-down', 'audio-lines', 'audio-waveform', 'badge-check', 'blend', 'blocks', 'book-open', 'brain', 'brush',
    'calendar-days', 'captions', 'chart-line', 'chart-spline', 'check', 'chevron-down', 'chevron-left', 'chevron-right',
    'chevron-up', 'circle-alert', 'circle-check', 'circle-help', 'circle-play', 'clapperboard', 'clock', 'cloud', 'code',
    'code-xml', 'compass', 'copy', 'copyright', 'disc-3', 'timbra', 'dot', 'droplet', 'drum', 'edit', 'external-link', 'eye',
    'file', 'file-audio', 'file-pen-line', 'file-text', 'gauge', 'globe', 'graduation-cap', 'grip', 'grip-vertical', 'guitar',
    'heart', 'image', 'key', 'key-round', 'keyboard-music', 'languages', 'layers', 'library', 'link', 'link-2', 'list',
    'list-music', 'loader-circle', 'lock', 'log-out', 'megaphone', 'message-square-more', 'mic', 'mic-vocal', 'minus',
    'mouse-pointer-click', 'music', 'option', 'palette', 'pause', 'piano', 'play', 'plus', 'radio', 'radio-tower', 'refresh-cw',
    'rose', 'rows', 'rows-3', 'scan-eye', 'scan-search', 'scissors', 'search', 'send', 'shield-check', 'shuffle', 'signature',
    'sliders-horizontal', 'sliders-vertical', 'sparkle', 'sparkles', 'speech', 'split', 'square', 'square-pen', 'square-play',
    'text', 'text-quote', 'timeline', 'train', 'triangle', 'type', 'unlink-2', 'upload', 'user', 'user-round', 'user-round-plus',
    'video', 'view', 'volume-2', 'wand-sparkles', 'waves', 'wind', 'x', 'zap',
];

const outDir = argValue('--out', null);
const faceplate = argValue('--faceplate', null);
const hostScript = argValue('--host', path.join(here, 'zb-host.js'));
const licences = argValue('--licences', null);
const modules = argValue('--modules', path.join(here, 'node_modules'));
if (!outDir) fail('--out is required');
if (!faceplate || !fs.existsSync(faceplate)) fail('--faceplate must name the generated faceplate renderer');
if (ICONS.length !== 127 || new Set(ICONS).size !== 127) fail('the sprite needs 127 distinct icons');

function read(file) {
    try {
        return fs.readFileSync(file);
    } catch (e) {
        fail('cannot read ' + file + ': ' + e.message);
    }
}

// The inner elements of one 24 x 24 stroke icon, without comments or the outer svg.
function symbolBody(file) {
    const text = read(file).toString('utf8').replace(/<!--[\s\S]*?-->/g, '');
    const m = /<svg\b[^>]*>([\s\S]*)<\/svg>/.exec(text);
    if (!m) fail(file + ' is not an svg');
    if (!/viewBox="0 0 24 24"/.test(text)) fail(file + ' is not drawn in a 24 x 24 view box');
    return m[1].replace(/\s+/g, ' ').replace(/> </g, '><').trim();
}

function sprite() {
    const lucide = path.join(modules, 'lucide-static', 'icons');
    const symbols = ICONS.map((name) => {
        const file = name === 'timbra' ? path.join(here, 'art', 'timbra.svg') : path.join(lucide, name + '.svg');
        return '<symbol id="i-' + name + '" viewBox="0 0 24 24">' + symbolBody(file) + '</symbol>';
    });
    return '<svg width="0" height="0" style="position:absolute" aria-hidden="true" focusable="false">' + symbols.join('') + '</svg>';
}

// Per-area files in name order, each introduced by its name so a stack line can be traced.
function concat(dir) {
    const files = fs.readdirSync(dir).filter((f) => /\.(js|css)$/.test(f)).sort();
    if (!files.length) fail(dir + ' has no sources');
    return files.map((f) => {
        const isCss = f.endsWith('.css');
        return (isCss ? '/* ' + f + ' */\n' : '// ' + f + '\n') + read(path.join(dir, f)).toString('utf8').trimEnd() + '\n';
    }).join('\n');
}

function render(svg, width, height, out) {
    execFileSync('rsvg-convert', ['-w', String(width), '-h', String(height), '-f', 'png', '-o', out, svg]);
}

fs.mkdirSync(outDir, { recursive: true });
const put = (name, data) => fs.writeFileSync(path.join(outDir, name), data);

const skeleton = read(path.join(here, 'index.html')).toString('utf8');
if (!skeleton.includes('<!--icon-sprite-->')) fail('index.html has no sprite marker');
put('index.html', skeleton.replace('<!--icon-sprite-->', sprite()));
put('app.css', concat(path.join(here, 'styles')));
put('app.js', concat(path.join(here, 'app')));
put('app-backend.js', concat(path.join(here, 'app-backend')));
put('app-generate.js', concat(path.join(here, 'app-generate')));
for (const f of ['zb-api.js', 'zb-orb.js', 'main.js']) put(f, read(path.join(here, f)));
put('zb-faceplate.classic.js', read(faceplate));
if (fs.existsSync(hostScript)) put('zb-host.js', read(hostScript));
else process.stderr.write('page build: warning: ' + hostScript + ' is missing; zb-host.js is left out\n');

const manrope = path.join(modules, '@fontsource-variable', 'manrope');
const serif = path.join(modules, '@fontsource', 'instrument-serif');
put('manrope.woff2', read(path.join(manrope, 'files', 'manrope-latin-wght-normal.woff2')));
put('instrument-serif.woff2', read(path.join(serif, 'files', 'instrument-serif-latin-400-normal.woff2')));
put('instrument-serif-italic.woff2', read(path.join(serif, 'files', 'instrument-serif-latin-400-italic.woff2')));
render(path.join(here, 'art', 'logo-mark.svg'), 128, 128, path.join(outDir, 'logo-mark.png'));
render(path.join(here, 'art', 'logo-full.svg'), 640, 145, path.join(outDir, 'logo-full.png'));

if (licences) {
    fs.mkdirSync(licences, { recursive: true });
    fs.copyFileSync(path.join(manrope, 'LICENSE'), path.join(licences, 'manrope-LICENSE'));
    fs.copyFileSync(path.join(serif, 'LICENSE'), path.join(licences, 'instrument-serif-LICENSE'));
    fs.copyFileSync(path.join(modules, 'lucide-static', 'LICENSE'), path.join(licences, 'lucide-LICENSE'));
}

// Nothing but the fifteen may sit in the folder the resource table is made from.
for (const f of fs.readdirSync(outDir)) if (!FILES.includes(f)) fail(outDir + ' holds ' + f + ', which is not an embedded file');
