#!/usr/bin/env node
'use strict';
// Generates zb-faceplate.classic.js: the runtime sources in name order inside one function
// scope, with the stylesheet (tokens, bases, choices, element rules, font) and the token
// tables as data. Same inputs, same bytes: nothing depends on time or the machine.
//
//   node build.js --out <file> [--fonts <dir with manrope-latin-*-normal.woff2 and LICENSE>]

const fs = require('fs');
const path = require('path');
const vm = require('vm');

const { TOKENS, DIMENSIONS } = require('./styles/tokens.js');
const { BASES } = require('./styles/bases.js');

function fail(message) {
    process.stderr.write('faceplate build: ' + message + '\n');
    process.exit(1);
}

function argValue(name, fallback) {
    const i = process.argv.indexOf(name);
    return i > 0 && i + 1 < process.argv.length ? process.argv[i + 1] : fallback;
}

const here = __dirname;
const outFile = argValue('--out', null);
if (!outFile) fail('--out is required');
const fontDir = argValue('--fonts', path.join(here, '..', 'node_modules', '@fontsource', 'manrope', 'files'));

// Splits a declaration block at semicolons outside quotes and parentheses.
function splitDeclarations(block) {
    const parts = [];
    let depth = 0, quote = '', cur = '';
    for (const ch of block) {
        if (quote) {
            if (ch === quote) quote = '';
        } else if (ch === '"' || ch === "'") quote = ch;
        else if (ch === '(') depth++;
        else if (ch === ')') depth--;
        else if (ch === ';' && depth === 0) {
            parts.push(cur);
            cur = '';
            continue;
        }
        cur += ch;
    }
    parts.push(cur);
    return parts.map((p) => p.trim()).filter((p) => p.length > 0);
}

function minify(css) {
    return css.replace(/\/\*[\s\S]*?\*\//g, '').replace(/\s+/g, ' ').replace(/ ?([{};]) ?/g, '$1').trim();
}

// Marks every declaration of plain rules important (custom properties keep their weight).
function important(css) {
    let out = '';
    const re = /([^{}]+)\{([^{}]*)\}/g;
    let m;
    while ((m = re.exec(minify(css))) !== null) {
        const decls = splitDeclarations(m[2]).map((d) => (d.startsWith('--') || /!important$/.test(d) ? d : d + ' !important'));
        out += m[1].trim() + '{' + decls.join(';') + '}';
    }
    return out;
}

function tokenRule(selector, pairs) {
    return selector + '{' + pairs.map(([n, v]) => '--' + n + ':' + v).join(';') + '}';
}

function fontFaces() {
    const weights = [
        ['500', '500'],
        ['600', '600 700'],
        ['800', '800'],
    ];
    let css = '';
    for (const [file, range] of weights) {
        const p = path.join(fontDir, 'manrope-latin-' + file + '-normal.woff2');
        if (!fs.existsSync(p)) fail('font file missing: ' + p + ' (run scripts/setup)');
        const data = fs.readFileSync(p).toString('base64');
        css += '@font-face{font-family:"ZB Manrope";font-style:normal;font-weight:' + range +
            ';font-display:block;src:url(data:font/woff2;base64,' + data + ') format("woff2")}';
    }
    return css;
}

function fontNotice() {
    const p = path.join(fontDir, '..', 'LICENSE');
    if (!fs.existsSync(p)) fail('font licence missing: ' + p);
    const text = fs.readFileSync(p, 'utf8').replace(/\r/g, '');
    if (/[^\x00-\x7f]/.test(text)) fail('font licence is not ASCII');
    return '/* "ZB Manrope" is Manrope (latin subset, weights 500, 600, 800).\n' +
        text.replace(/\*\//g, '* /').split('\n').map((l) => ' * ' + l).join('\n').replace(/ +$/gm, '') + '\n */\n';
}

function stylesheet() {
    let css = fontFaces();
    css += tokenRule('.zbfp', TOKENS.map(([n, v]) => [n, v]));
    for (const name of Object.keys(BASES)) {
        if (name === 'zembroline') continue;
        const base = BASES[name];
        let pairs = [];
        for (const dim of ['knob', 'meter', 'motion', 'lighting', 'shape']) {
            const set = DIMENSIONS[dim][base.implies[dim]];
            if (set) pairs = pairs.concat(set);
        }
        pairs = pairs.concat(base.tokens);
        css += tokenRule('.zbfp[data-base="' + name + '"]', pairs);
    }
    for (const dim of ['knob', 'meter', 'motion', 'lighting', 'shape']) {
        for (const value of Object.keys(DIMENSIONS[dim])) {
            css += tokenRule('.zbfp[data-' + dim + '="' + value + '"]', DIMENSIONS[dim][value]);
        }
    }
    css += important(fs.readFileSync(path.join(here, 'styles', 'elements.css'), 'utf8'));
    for (const name of Object.keys(BASES)) css += important(BASES[name].rules);
    // The :not(#id) lends the switch an id's weight, so it beats every element rule's transition.
    const rm = ':not(#zbfp-motion)';
    css += '@media (prefers-reduced-motion:reduce){.zbfp' + rm + ',.zbfp ' + rm + ',.zbfp ' + rm + '::before,.zbfp ' + rm +
        '::after{transition:none !important;animation:none !important}}';
    return css;
}

// Runtime data: the token table, what each base implies and its own type sizes, and the knob
// families' token sets.
function runtimeData() {
    const bases = {};
    for (const name of Object.keys(BASES)) {
        const sizes = {};
        for (const [n, v] of BASES[name].tokens) if (/-size$/.test(n)) sizes[n] = v;
        bases[name] = { implies: BASES[name].implies, textures: BASES[name].textures, sizes };
    }
    const knobs = {};
    for (const k of Object.keys(DIMENSIONS.knob)) knobs[k] = DIMENSIONS.knob[k];
    return 'var TOKENS = ' + JSON.stringify(TOKENS) + ';\n' +
        'var BASE_INFO = ' + JSON.stringify(bases) + ';\n' +
        'var KNOB_SETS = ' + JSON.stringify(knobs) + ';\n' +
        'var STYLESHEET = ' + JSON.stringify(stylesheet()) + ';\n';
}

function build() {
    const srcDir = path.join(here, 'src');
    const files = fs.readdirSync(srcDir).filter((f) => f.endsWith('.js')).sort();
    let body = runtimeData();
    for (const f of files) {
        body += '\n// ---- ' + f + '\n' + fs.readFileSync(path.join(srcDir, f), 'utf8');
    }
    const out = fontNotice() + '(function () {\n\'use strict\';\n' + body + '\n})();\n';
    const bad = out.search(/[^\x00-\x7f]/);
    if (bad >= 0) fail('output is not ASCII near: ' + JSON.stringify(out.slice(Math.max(0, bad - 40), bad + 10)));
    try {
        new vm.Script(out, { filename: 'zb-faceplate.classic.js' });
    } catch (e) {
        fail('output does not parse: ' + e.message);
    }
    fs.mkdirSync(path.dirname(path.resolve(outFile)), { recursive: true });
    const tmp = outFile + '.tmp';
    fs.writeFileSync(tmp, out);
    fs.renameSync(tmp, outFile);
}

build();
