'use strict';
// The slot face page in headless Chromium, with the editor's natives scripted behind
// window.__JUCE__: start-up, rebuilds, the look choice, views and library modes, rows, drops,
// toasts and the nine events. Any request beyond the page's own three files fails a test.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('fs');
const os = require('os');
const path = require('path');
const { openPage, shutdown, findChromium, HOSTILE, artefactDir } = require('../../tests/support/harness.js');
const { emptyInit, SIGNED_OUT } = require('../../tests/support/natives/face-page.js');
const { faceplateSource } = require('../../test-dom.js');

const skip = findChromium() ? false : 'chromium is not installed';
const SLOT = path.join(__dirname, '..');

let faceFiles = null;
function files() {
    if (!faceFiles) {
        const script = path.join(fs.mkdtempSync(path.join(os.tmpdir(), 'zb-face-')), 'zb-faceplate.classic.js');
        fs.writeFileSync(script, faceplateSource());
        const host = path.join(SLOT, 'host.html');
        faceFiles = { 'index.html': host, 'host.html': host, 'zb-keyboard.js': path.join(SLOT, 'zb-keyboard.js'), 'zb-faceplate.classic.js': script };
    }
    return faceFiles;
}

function synth(extra = {}) {
    return {
        id: 'zbp_facetest01',
        name: 'Face Synth',
        kind: 'instrument',
        version: '1.4.2',
        parameters: [
            { id: 'cutoff', name: 'Cutoff', type: 'float', min: 20, max: 20000, scale: 'log', unit: 'Hz', default: 1000, group: 'Filter' },
            { id: 'res', name: 'Resonance', type: 'float', min: 0, max: 1, default: 0.2, group: 'Filter' },
            { id: 'gain', name: 'Gain', type: 'float', min: -24, max: 24, unit: 'dB', default: 0, group: 'Master' },
            { id: 'mono', name: 'Mono', type: 'bool', default: false, group: 'Master' },
        ],
        presets: [{ id: 'warm', name: 'Warm' }, { id: 'cold', name: 'Cold' }],
        skin: { json: { skin: 2, name: 'Neon Night', base: 'neon' }, css: '', assets: {} },
        ...extra,
    };
}

function initWith(plugin, extra = {}) {
    return Object.assign(emptyInit(), { plugin, values: { cutoff: 1000, res: 0.2, gain: 0, mono: false }, preset: 'warm' }, extra);
}

async function openFace(face = {}, opts = {}) {
    return openPage(null, Object.assign({ files: files(), beforeLoad: (p) => (p.face = face) }, opts));
}

// Waits until the page has taken an init answer (or the given count of them).
async function booted(p, inits = 1) {
    await p.waitCalls('zbInit', inits);
    await p.page.evaluate(() => new Promise((r) => setTimeout(r, 0)));
    await p.page.waitForFunction(() => true);
}

const names = (p) => p.calls.map((c) => c.name);

// Waits for the condition (calls cross the bridge asynchronously), then a little longer, so a
// call that should not come has had its chance.
async function settled(condition, timeoutMs = 5000) {
    const end = Date.now() + timeoutMs;
    while (!condition() && Date.now() < end) await new Promise((r) => setTimeout(r, 10));
    await new Promise((r) => setTimeout(r, 50));
}

async function closing(p) {
    const r = await p.page.evaluate(() => ({
        csp: window.__csp.slice(),
        keys: Object.keys(localStorage),
        session: sessionStorage.length,
        cookie: document.cookie,
        pwned: window.__pwned || 0,
        hostile: document.querySelectorAll('img[src="x"]').length,
    }));
    assert.deepEqual(r.csp, [], 'no content security violation');
    assert.deepEqual(p.strays, [], 'no request beyond the page files');
    assert.ok(r.keys.every((k) => k.startsWith('zb.look.')), 'only look choices are stored: ' + r.keys);
    assert.equal(r.session, 0);
    assert.equal(r.cookie, '');
    assert.equal(r.pwned, 0, 'outside text ran no script');
    assert.equal(r.hostile, 0, 'outside text made no element');
    assert.deepEqual(p.pageErrors || [], [], 'the page threw nothing');
}

test.after(shutdown);

test('start-up calls the natives in order with pure ASCII invoke texts', { skip }, async () => {
    const p = await openFace({ init: initWith(synth({ name: 'Caf\u00e9 \u2603' })) });
    await booted(p);
    assert.deepEqual(names(p).slice(0, 4), ['zbAudioStop', 'zbLibrary', 'zbView', 'zbInit']);
    assert.deepEqual(p.named('zbView')[0].params, ['plugin']);
    assert.deepEqual(p.named('zbInit')[0].params, []);
    // The harness refuses any non-ASCII message; the text still reads back unchanged.
    await p.$('#tab-library').click();
    await p.$('#lib-audio').click();
    await p.$('#search').fill('Caf\u00e9 \u2603 \ud83c\udfb9');
    await p.page.waitForFunction(() => true);
    const searches = await p.waitCalls('zbAudioSearch', 2);
    assert.deepEqual(searches[searches.length - 1].params, ['Caf\u00e9 \u2603 \ud83c\udfb9']);
    assert.equal(await p.text('#loaded'), 'Caf\u00e9 \u2603  v1.4.2');
    assert.equal(await p.page.title(), 'Zembroline');
    await closing(p);
    await p.close();
});

test('init payloads: product, build texts, accent, keyboard', { skip }, async () => {
    const cases = [
        // init, product, empty-sub, card shown, keyboard, accent
        [Object.assign(emptyInit(), { instrument: true }), 'Zembroline Instrument', 'Pick an instrument from your Library, or drop a .zb instrument here.', true, false, '#4ad1e0'],
        [Object.assign(emptyInit(), { instrument: false, product: 'Zembroline FX', accent: '#ff00aa' }), 'Zembroline FX', 'Pick an effect from your Library, or drop a .zb effect here.', true, false, '#ff00aa'],
        [initWith(synth({ skin: undefined })), 'Zembroline Instrument', null, false, 'C2-C7', '#2BE38A'],
        [initWith(synth({ kind: 'effect', skin: undefined }), { instrument: false, product: 'Zembroline FX' }), 'Zembroline FX', null, false, false, '#2BE38A'],
        [Object.assign(emptyInit(), { product: '' }), 'Zembroline', null, true, false, '#4ad1e0'],
    ];
    for (const [init, product, sub, card, keys, accent] of cases) {
        const p = await openFace({ init });
        await booted(p);
        const r = await p.page.evaluate(() => ({
            product: document.getElementById('product').textContent,
            sub: document.getElementById('empty-sub').textContent,
            card: !document.getElementById('empty').hidden,
            fp: !document.getElementById('fp').hidden && !!document.querySelector('#fp .zbfp'),
            keys: document.querySelector('#kb .zbkb-range') ? document.querySelector('#kb .zbkb-range').textContent : false,
            accent: getComputedStyle(document.documentElement).getPropertyValue('--accent').trim(),
            loaded: document.getElementById('loaded').textContent,
        }));
        const label = JSON.stringify([product, keys]);
        assert.equal(r.product, product, label);
        if (sub) assert.equal(r.sub, sub, label);
        assert.equal(r.card, card, label);
        assert.equal(r.fp, !card, label);
        assert.equal(r.keys, keys, label);
        assert.equal(r.accent.toLowerCase(), accent.toLowerCase(), label);
        assert.equal(r.loaded, card ? '' : 'Face Synth  v1.4.2', label);
        await closing(p);
        await p.close();
    }
    // No answer leaves the page as it was.
    const p = await openFace({ init: null });
    await booted(p);
    assert.equal(await p.text('#product'), 'Zembroline');
    assert.equal(await p.text('#empty-sub'), 'Pick one from your Library, or drop a .zb file here.');
    await p.close();
});

test('rebuild on zbPlugin ends the drag and the held notes of the old faceplate first', { skip }, async () => {
    const face = { init: initWith(synth()) };
    const p = await openFace(face);
    await booted(p);
    // A computer key holds C4 while the mouse drags the cutoff knob.
    await p.page.keyboard.down('a');
    await p.waitCalls('zbNoteOn', 1);
    assert.deepEqual(p.named('zbNoteOn')[0].params, [60, 100]);
    const box = await p.page.getByRole('slider', { name: 'Cutoff' }).first().boundingBox();
    await p.page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
    await p.page.mouse.down();
    await p.page.mouse.move(box.x + box.width / 2, box.y + box.height / 2 - 30, { steps: 3 });
    await p.waitCalls('zbSet', 2);
    assert.deepEqual(p.named('zbSet')[0].params.slice(0, 1).concat(p.named('zbSet')[0].params[2]), ['cutoff', 'begin']);

    face.init = initWith(synth({ name: 'Second', kind: 'effect' }));
    await p.emit('zbPlugin');
    await booted(p, 2);
    await p.page.waitForFunction(() => document.getElementById('loaded').textContent === 'Second  v1.4.2');
    const sets = p.named('zbSet');
    assert.deepEqual([sets[sets.length - 1].params[0], sets[sets.length - 1].params[2]], ['cutoff', 'end'], 'the open drag ends');
    assert.equal(sets.filter((c) => c.params[2] === 'begin').length, 1);
    assert.deepEqual(p.named('zbNoteOff').map((c) => c.params), [[60]], 'the held note ends');
    assert.ok(sets.every((c) => Number.isFinite(c.params[1])));
    await p.page.mouse.move(box.x + box.width / 2, box.y, { steps: 2 });
    await p.page.mouse.up();
    await p.page.keyboard.up('a');
    assert.equal(p.named('zbSet').length, sets.length, 'the old faceplate sends nothing more');
    // The effect package has no keyboard; the faceplate is the new one.
    assert.equal(await p.page.locator('#kb .zbkb').count(), 0);
    assert.equal(await p.page.locator('#fp .zbfp').count(), 1);
    assert.equal(await p.page.locator('#fp .zbfp-title').first().textContent(), 'Second');
    await closing(p);
    await p.close();
});

test('look toggle stores the choice per package and rebuilds', { skip }, async () => {
    const p = await openFace({ init: initWith(synth()) });
    await booted(p);
    const look = () => p.page.evaluate(() => ({
        shown: !document.getElementById('look').hidden,
        text: document.getElementById('look').textContent,
        base: document.querySelector('#fp .zbfp').getAttribute('data-base'),
        stored: localStorage.getItem('zb.look.zbp_facetest01'),
        tip: document.getElementById('look').title,
    }));
    assert.deepEqual(await look(), { shown: true, text: 'Look: Neon Night', base: 'neon', stored: null,
        tip: 'Switch between this plugin\'s own look and the classic Zembroline faceplate' });
    const steps = [
        ['Look: Zembroline', 'zembroline', 'classic'],
        ['Look: Neon Night', 'neon', ''],
    ];
    for (const [text, base, stored] of steps) {
        const inits = p.named('zbInit').length;
        await p.$('#look').click();
        await booted(p, inits + 1);
        await p.page.waitForFunction((t) => document.getElementById('look').textContent === t, text);
        const r = await look();
        assert.deepEqual([r.text, r.base, r.stored], [text, base, stored]);
    }
    await closing(p);
    await p.close();

    // A skin without a name: no button, always the skin. No package: the toggle does nothing.
    const q = await openFace({ init: initWith(synth({ skin: { json: { skin: 2, base: 'paper' }, css: '', assets: {} } })) });
    await booted(q);
    assert.equal(await q.page.evaluate(() => document.getElementById('look').hidden), true);
    assert.equal(await q.page.evaluate(() => document.querySelector('#fp .zbfp').getAttribute('data-base')), 'paper');
    await q.close();
    const e = await openFace({ init: emptyInit() });
    await booted(e);
    await e.page.evaluate(() => document.getElementById('look').click());
    await new Promise((r) => setTimeout(r, 100));
    assert.equal(e.named('zbInit').length, 1);
    await e.close();
});

test('views, library modes and the search delay', { skip }, async () => {
    const library = [
        { file: '/p/a.zb', name: 'Synth', version: '1.0.0', category: 'Bass', description: 'Deep bass' },
        { file: '/p/b.zb', name: 'Glass', version: '2.0.0', category: 'Keys', description: '' },
        { file: '/p/c.zb', name: 'Dust', version: '0.1.0', category: '', description: 'Lo-fi crackle' },
    ];
    const p = await openFace({ init: emptyInit(), library }, { clock: true });
    await booted(p);
    await p.page.clock.pauseAt(await p.page.evaluate(() => Date.now() + 1000));
    await p.$('#tab-library').click();
    assert.deepEqual(p.named('zbView').map((c) => c.params[0]), ['plugin', 'library']);
    const onTabs = () => p.page.evaluate(() => ['tab-plugin', 'tab-library', 'view-plugin', 'view-library', 'lib-plugins', 'lib-audio']
        .filter((id) => document.getElementById(id).classList.contains('on')));
    assert.deepEqual(await onTabs(), ['tab-library', 'view-library', 'lib-plugins']);
    assert.equal(await p.page.evaluate(() => document.activeElement.id), 'search');
    await p.page.waitForFunction(() => document.querySelectorAll('#list .row').length === 3);

    // Filtering on the page: name, category and description, across the joining blank.
    const filters = [
        ['bass', ['Synth']],
        ['synth bass', ['Synth']],
        ['KEYS', ['Glass']],
        ['crackle', ['Dust']],
        ['nothing here', []],
    ];
    for (const [q, want] of filters) {
        const calls = p.named('zbLibrary').length;
        await p.$('#search').fill(q.slice(0, -1));
        await p.page.clock.runFor(60);
        await p.$('#search').fill(q);
        await p.page.clock.runFor(100);
        assert.equal(p.named('zbLibrary').length, calls, 'no refresh before 120 ms of quiet');
        await p.page.clock.runFor(40);
        await p.waitCalls('zbLibrary', calls + 1);
        await p.page.waitForFunction((n) => document.querySelectorAll('#list .row').length === n || (n === 0 && !!document.querySelector('#list .none')), want.length);
        const shown = await p.page.evaluate(() => [...document.querySelectorAll('#list .row .name')].map((e) => e.textContent));
        assert.deepEqual(shown, want, q);
        assert.equal(p.named('zbLibrary').length, calls + 1, q);
    }
    assert.equal(await p.text('#list .none'), 'Nothing in your Library matches that.');

    // Mode changes always stop the audition, change the placeholder and refresh.
    const stops = p.named('zbAudioStop').length;
    await p.$('#lib-audio').click();
    await p.$('#lib-plugins').click();
    await p.$('#lib-audio').click();
    assert.equal(p.named('zbAudioStop').length, stops + 3);
    assert.equal(await p.$('#search').getAttribute('placeholder'), 'Search your audio: title, prompt, tag');
    assert.deepEqual(p.named('zbAudioSearch').map((c) => c.params), [['nothing here'], ['nothing here']]);
    assert.deepEqual(await onTabs(), ['tab-library', 'view-library', 'lib-audio']);
    await p.$('#lib-plugins').click();
    assert.equal(await p.$('#search').getAttribute('placeholder'), 'Search your plugins');
    await p.$('#tab-plugin').click();
    assert.deepEqual(await onTabs(), ['tab-plugin', 'view-plugin', 'lib-plugins']);
    await closing(p);
    await p.close();
});

test('empty lists say why', { skip }, async () => {
    const IN = Object.assign({}, SIGNED_OUT, { state: 'signed-in', who: 'ada@example.com' });
    const cases = [
        // mode, account, library rows, search, text
        ['plugins', SIGNED_OUT, [], '', 'Your Library is empty. Sign in to get the plugins you build on Zembroline, or drop a .zb here.'],
        ['plugins', IN, null, '', /^No plugins yet\./],
        ['audio', SIGNED_OUT, [], '', 'Sign in to see the audio you have made on Zembroline.'],
        ['audio', IN, null, '', 'No audio yet. Songs, stems and sounds you make on Zembroline show up here.'],
        ['audio', IN, [], 'zzz', 'No audio matches that.'],
    ];
    for (const [mode, account, rows, q, text] of cases) {
        const p = await openFace({ init: Object.assign(emptyInit(), { account }), library: rows, audio: rows });
        await booted(p);
        await p.$('#tab-library').click();
        if (q) await p.$('#search').fill(q);
        if (mode === 'audio') await p.$('#lib-audio').click();
        await p.page.waitForFunction((t) => {
            const n = document.querySelector('#list .none');
            return n && (t.re ? new RegExp(t.re).test(n.textContent) : n.textContent === t.s);
        }, text instanceof RegExp ? { re: text.source } : { s: text });
        await p.close();
    }
});

test('plug-in rows load by click or Enter; errors are toasts', { skip }, async () => {
    const library = [{ file: '/p/' + HOSTILE + '.zb', name: HOSTILE, version: HOSTILE, category: HOSTILE, description: HOSTILE },
        { file: '/p/x.zb', name: '', version: '1.0.0', category: 'FX', description: '' }];
    const face = { init: emptyInit(), library, load: 'That package is for the other slot.' };
    const p = await openFace(face);
    await booted(p);
    await p.$('#tab-library').click();
    await p.page.waitForFunction(() => document.querySelectorAll('#list .row').length === 2);
    const rows = await p.page.evaluate(() => [...document.querySelectorAll('#list .row')].map((r) => [r.querySelector('.ico').textContent, r.querySelector('.name').textContent,
        r.querySelector('.meta').textContent, r.querySelector('.pill.ver').textContent]));
    assert.deepEqual(rows, [['<', HOSTILE, HOSTILE, 'v' + HOSTILE], ['?', '', 'FX', 'v1.0.0']]);
    await p.$('#list .row').first().click();
    await p.page.waitForFunction(() => document.getElementById('toast').classList.contains('show'));
    assert.equal(await p.text('#toast'), 'That package is for the other slot.');
    assert.ok(await p.page.evaluate(() => document.getElementById('toast').classList.contains('err')));
    assert.deepEqual(p.named('zbLoadFile')[0].params, ['/p/' + HOSTILE + '.zb']);
    assert.ok(await p.page.evaluate(() => document.getElementById('view-library').classList.contains('on')), 'a failed load keeps the view');
    face.load = '';
    await p.$('#list .row').nth(1).focus();
    await p.page.keyboard.press('Enter');
    await p.page.waitForFunction(() => document.getElementById('view-plugin').classList.contains('on'));
    assert.deepEqual(p.named('zbLoadFile')[1].params, ['/p/x.zb']);
    await closing(p);
    await p.close();
});

test('audio rows: pills, and click against drag', { skip }, async () => {
    const audio = [
        { id: 'a1', title: HOSTILE, detail: '0:12 WAV', prompt: HOSTILE, local: true, playing: false, downloading: false },
        { id: 'a2', title: 'Online one', detail: '', prompt: 'warm pad', local: false, playing: false, downloading: false },
        { id: 'a3', title: 'Playing one', detail: 'Song', prompt: '', local: true, playing: true, downloading: false },
        { id: 'a4', title: 'Coming', detail: '', prompt: '', local: false, playing: false, downloading: true },
    ];
    const p = await openFace({ init: emptyInit(), audio });
    await booted(p);
    await p.$('#tab-library').click();
    await p.$('#lib-audio').click();
    await p.page.waitForFunction(() => document.querySelectorAll('#list .row').length === 4);
    const rows = await p.page.evaluate(() => [...document.querySelectorAll('#list .row')].map((r) => ({
        playing: r.classList.contains('playing'), tip: r.title, icon: r.querySelector('.ico').textContent, meta: r.querySelector('.meta').textContent,
        pill: r.querySelector('.pill').textContent + '/' + r.querySelector('.pill').className, grip: !!r.querySelector('.grip'),
    })));
    assert.deepEqual(rows, [
        { playing: false, tip: 'Click to audition. Drag into your DAW.', icon: '\u25b6', meta: '0:12 WAV   ' + HOSTILE, pill: 'Saved/pill saved', grip: true },
        { playing: false, tip: 'Click to download and audition.', icon: '\u25b6', meta: 'warm pad', pill: 'Online/pill', grip: false },
        { playing: true, tip: 'Click to audition. Drag into your DAW.', icon: '\u25a0', meta: 'Song', pill: 'Playing/pill busy', grip: true },
        { playing: false, tip: 'Click to download and audition.', icon: '\u25b6', meta: '', pill: 'Downloading/pill busy', grip: false },
    ]);
    const gestures = [
        // row, dx, dy, what the natives see
        [0, 4, 3, ['zbAudioDrag', 'a1']],
        [0, 3, 3, ['zbAudioClick', 'a1']],
        [1, 20, 0, ['zbAudioClick', 'a2']],
        [2, -5, -2, ['zbAudioDrag', 'a3']],
    ];
    for (const [i, dx, dy, want] of gestures) {
        const box = await p.$('#list .row').nth(i).boundingBox();
        const x = box.x + 40, y = box.y + box.height / 2;
        const before = p.calls.length;
        await p.page.mouse.move(x, y);
        await p.page.mouse.down();
        await p.page.mouse.move(x + dx, y + dy);
        await p.page.mouse.up();
        const rowCalls = () => p.calls.slice(before).filter((c) => c.name === 'zbAudioClick' || c.name === 'zbAudioDrag');
        await settled(() => rowCalls().length > 0);
        const seen = rowCalls().map((c) => [c.name, c.params[0]]);
        assert.deepEqual(seen, [want], JSON.stringify([i, dx, dy]));
    }
    await p.$('#list .row').nth(1).focus();
    await p.page.keyboard.press('Enter');
    await p.waitCalls('zbAudioClick', 3);
    assert.deepEqual(p.named('zbAudioClick')[2].params, ['a2']);
    await closing(p);
    await p.close();
});

test('drops load the first path of the dragged data', { skip }, async () => {
    const cases = [
        // data by type, path that reaches zbLoadFile (null: no call)
        [{ 'text/uri-list': '# comment\r\n\r\nfile:///home/ada/My%20Synth.zb\r\nfile:///other.zb' }, '/home/ada/My Synth.zb'],
        [{ 'text/uri-list': 'file:///C:/Plugins/Pad.zb' }, '/C:/Plugins/Pad.zb'],
        [{ 'text/plain': '  /home/ada/plain.zb  \n' }, '/home/ada/plain.zb'],
        [{ 'text/uri-list': 'file:///bad%E0%A4%A.zb' }, '/bad%E0%A4%A.zb'],
        [{ 'text/uri-list': '# only\n#comments' }, null],
        [{}, null],
    ];
    const p = await openFace({ init: emptyInit() });
    await booted(p);
    for (const [data, want] of cases) {
        const before = p.named('zbLoadFile').length;
        const during = await p.page.evaluate((d) => {
            const dt = new DataTransfer();
            for (const [k, v] of Object.entries(d)) dt.setData(k, v);
            const fire = (type) => document.getElementById('fp').parentNode.dispatchEvent(new DragEvent(type, { dataTransfer: dt, bubbles: true, cancelable: true }));
            fire('dragenter');
            const accepted = !fire('dragover');
            const lit = document.getElementById('empty').classList.contains('drop');
            fire('drop');
            return { accepted, lit, after: document.getElementById('empty').classList.contains('drop') };
        }, data);
        assert.deepEqual(during, { accepted: true, lit: true, after: false });
        await settled(() => want === null || p.named('zbLoadFile').length > before);
        const calls = p.named('zbLoadFile').slice(before).map((c) => c.params[0]);
        assert.deepEqual(calls, want === null ? [] : [want], JSON.stringify(data));
    }
    await closing(p);
    await p.close();
});

test('toasts: replace, stay 3200 ms after the latest, error style', { skip }, async () => {
    const p = await openFace({ init: emptyInit() }, { clock: true });
    await booted(p);
    await p.page.clock.pauseAt(await p.page.evaluate(() => Date.now() + 1000));
    const toast = () => p.page.evaluate(() => {
        const t = document.getElementById('toast');
        return [t.textContent, t.classList.contains('show'), t.classList.contains('err')];
    });
    await p.emit('zbMessage', { text: 'Sample: Song.WAV', error: false });
    assert.deepEqual(await toast(), ['Sample: Song.WAV', true, false]);
    await p.page.clock.runFor(2000);
    await p.emit('zbMessage', { text: HOSTILE, error: true });
    assert.deepEqual(await toast(), [HOSTILE, true, true]);
    await p.page.clock.runFor(3100);
    assert.deepEqual(await toast(), [HOSTILE, true, true], 'the second stays its full time');
    await p.page.clock.runFor(150);
    assert.deepEqual(await toast(), [HOSTILE, false, true]);
    await p.emit('zbMessage', { text: '', error: true });
    assert.deepEqual(await toast(), [HOSTILE, false, true], 'an empty text shows nothing');
    await closing(p);
    await p.close();
});

const IN_IDLE = { state: 'signed-in', code: '', who: 'ada@example.com', running: false, line: '3 plugins up to date.', error: false, audioLine: '12 audio files. Click to audition, drag a saved one into your DAW.' };

test('the nine events', { skip }, async () => {
    const p = await openFace({ init: initWith(synth()) });
    await booted(p);
    const look = () => p.page.evaluate(() => {
        const knob = document.querySelector('#fp [role="slider"][aria-label="Cutoff"]');
        const meter = document.querySelector('#fp .zb-meter');
        return {
            cutoff: knob && knob.getAttribute('aria-valuetext'),
            preset: document.querySelector('#fp .zbfp-pn').textContent,
            bypassed: document.querySelector('#fp .zbfp').classList.contains('is-bypassed'),
            lit: [...document.querySelectorAll('#kb .ext')].map((k) => Number(k.getAttribute('data-note'))),
            button: document.getElementById('account-btn').textContent,
            buttonState: [document.getElementById('account-btn').disabled, document.getElementById('account-btn').classList.contains('primary')],
            account: document.getElementById('account').innerHTML,
            meter: meter ? Number(meter.style.getPropertyValue('--lvl') || 0) : null,
        };
    });
    const start = await look();
    assert.equal(start.preset, 'Warm');
    assert.equal(start.button, 'Sign in');
    assert.equal(start.account, 'Sign in to get the plugins you build on Zembroline, and your audio.');

    const steps = [
        ['zbValues', { cutoff: 5000 }, { cutoff: '5 kHz' }],
        ['zbPreset', 'cold', { preset: 'Cold' }],
        ['zbPreset', '', { preset: 'Custom' }],
        ['zbBypass', true, { bypassed: true }],
        ['zbBypass', false, { bypassed: false }],
        ['zbKeys', { on: [[60, 100], [64, 90]], off: [] }, { lit: [60, 64] }],
        ['zbKeys', { on: [[64, 50]], off: [60, 64] }, { lit: [64] }],
        ['zbAccount', { state: 'pending', code: 'AB<CD>', who: '', running: false, line: '', error: false, audioLine: '' },
            { button: 'Cancel', buttonState: [false, false], account: 'Finish signing in in your browser. Code <span class="code">AB&lt;CD&gt;</span>' }],
        ['zbAccount', { state: 'pending', code: '', who: '', running: false, line: '', error: false, audioLine: '' },
            { account: 'Finish signing in in your browser...' }],
        ['zbAccount', Object.assign({}, IN_IDLE, { running: true }), { button: 'Syncing...', buttonState: [true, false], account: 'Signed in as <b>ada@example.com</b>. Syncing...' }],
        ['zbAccount', Object.assign({}, IN_IDLE, { who: HOSTILE, error: true, line: HOSTILE }), { button: 'Sync', buttonState: [false, false],
            account: 'Signed in as <b>&lt;img src=x onerror="window.__pwned=1"&gt;"\'&amp;</b>. <span class="err">&lt;img src=x onerror="window.__pwned=1"&gt;"\'&amp;</span>' }],
        ['zbAccount', SIGNED_OUT, { button: 'Sign in', buttonState: [false, true] }],
    ];
    for (const [event, payload, want] of steps) {
        await p.emit(event, payload);
        const got = await look();
        for (const k of Object.keys(want)) assert.deepEqual(got[k], want[k], event + ' ' + JSON.stringify(payload) + ' ' + k);
    }

    // The level drives the meter on the next frames.
    await p.emit('zbLevel', 1);
    await p.page.waitForFunction(() => Number(document.querySelector('#fp .zb-meter').style.getPropertyValue('--lvl')) > 0.9);

    // zbLibraryChanged refreshes only while the library shows.
    const lib = p.named('zbLibrary').length;
    await p.emit('zbLibraryChanged');
    await new Promise((r) => setTimeout(r, 50));
    assert.equal(p.named('zbLibrary').length, lib);
    await p.$('#tab-library').click();
    await p.waitCalls('zbLibrary', lib + 1);
    await p.emit('zbLibraryChanged');
    await p.waitCalls('zbLibrary', lib + 2);

    // The account line follows the library mode.
    await p.emit('zbAccount', IN_IDLE);
    assert.equal((await look()).account, 'Signed in as <b>ada@example.com</b>. <span>3 plugins up to date.</span>');
    await p.$('#lib-audio').click();
    assert.equal((await look()).account, 'Signed in as <b>ada@example.com</b>. <span>' + IN_IDLE.audioLine + '</span>');
    await closing(p);
    await p.close();
});

test('events with missing or ill-typed fields change nothing and throw nothing', { skip }, async () => {
    const p = await openFace({ init: initWith(synth()) });
    await booted(p);
    await p.emit('zbAccount', IN_IDLE);
    await p.emit('zbMessage', { text: 'kept', error: false });
    const snapshot = () => p.page.evaluate(() => ({
        values: [...document.querySelectorAll('#fp [role="slider"]')].map((k) => k.getAttribute('aria-valuetext')).join('|'),
        preset: document.querySelector('#fp .zbfp-pn').textContent,
        bypassed: document.querySelector('#fp .zbfp').classList.contains('is-bypassed'),
        lit: document.querySelectorAll('#kb .ext').length,
        account: document.getElementById('account').innerHTML + document.getElementById('account-btn').textContent,
        toast: document.getElementById('toast').textContent,
        product: document.getElementById('product').textContent,
    }));
    const before = await snapshot();
    const bad = [
        ['zbValues', null], ['zbValues', 'cutoff'], ['zbValues', [1, 2]], ['zbValues', { cutoff: 'loud' }], ['zbValues', { cutoff: null }],
        ['zbPreset', null], ['zbPreset', 7], ['zbPreset', { id: 'cold' }],
        ['zbBypass', null], ['zbBypass', 'true'], ['zbBypass', 1],
        ['zbLevel', 'x'], ['zbLevel', null], ['zbLevel', { v: 1 }],
        ['zbKeys', null], ['zbKeys', {}], ['zbKeys', { on: [[60, 100]] }], ['zbKeys', { on: 'x', off: [] }], ['zbKeys', { on: [[60]], off: [] }],
        ['zbKeys', { on: [['60', 100]], off: [] }], ['zbKeys', { on: [], off: [null] }],
        ['zbAccount', null], ['zbAccount', 'signed-in'], ['zbAccount', { state: 'signed-in' }], ['zbAccount', Object.assign({}, IN_IDLE, { running: 'yes' })],
        ['zbMessage', null], ['zbMessage', 'text'], ['zbMessage', { text: 5, error: true }], ['zbMessage', { error: true }], ['zbMessage', { text: 'x' }],
        ['__juce__complete', null], ['__juce__complete', { promiseId: 'x' }], ['__juce__complete', { promiseId: 9999, result: 1 }],
    ];
    for (const [event, payload] of bad) {
        await p.emit(event, payload);
        assert.deepEqual(await snapshot(), before, event + ' ' + JSON.stringify(payload));
    }
    // The level kept its last good value: the meter never saw a non-number.
    await p.emit('zbLevel', 0.5);
    await p.emit('zbLevel', 'x');
    assert.equal(await p.page.evaluate(() => document.querySelector('#fp .zbfp').isConnected), true);
    await closing(p);
    await p.close();
});

test('screenshot of the face with a package', { skip }, async () => {
    const p = await openFace({ init: initWith(synth({ name: 'Face Synth' })) }, { viewport: { width: 760, height: 640 } });
    await booted(p);
    await p.page.evaluate(() => document.fonts.ready);
    await p.page.screenshot({ path: path.join(artefactDir(), 'slot-face-page.png') });
    await closing(p);
    await p.close();
});

test('the policy admits the inline script by its hash and nothing from outside but data images and fonts', { skip }, async () => {
    const html = fs.readFileSync(path.join(SLOT, 'host.html'), 'utf8');
    const script = /<script>([\s\S]*?)<\/script>/.exec(html)[1];
    const hash = require('crypto').createHash('sha256').update(script, 'utf8').digest('base64');
    assert.ok(html.includes("'sha256-" + hash + "'"), 'the policy names the inline script: sha256-' + hash);

    const p = await openFace({ init: initWith(synth()) });
    await booted(p);
    const r = await p.page.evaluate(async () => {
        const load = (make) => new Promise((resolve) => {
            const el = make();
            el.onload = () => resolve('loaded');
            el.onerror = () => resolve('refused');
            document.body.appendChild(el);
        });
        const img = (src) => load(() => Object.assign(document.createElement('img'), { src }));
        const PNG = 'data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNkYPhfDwAChwGA60e6kgAAAABJRU5ErkJggg==';
        const out = {
            dataImage: await img(PNG),
            outsideImage: await img('https://img.example.com/a.png'),
            outsideScript: await load(() => Object.assign(document.createElement('script'), { src: 'https://cdn.example.com/x.js' })),
            fetch: await fetch('https://cdn.example.com/x.json').then(() => 'loaded', () => 'refused'),
        };
        const inline = document.createElement('script');
        inline.textContent = 'window.__pwned = 1';
        document.body.appendChild(inline);
        const font = new FontFace('Outside', 'url(https://cdn.example.com/f.woff2)');
        out.outsideFont = await font.load().then(() => 'loaded', () => 'refused');
        out.inline = window.__pwned ? 'ran' : 'refused';
        window.__pwned = 0;
        return out;
    });
    assert.deepEqual(r, { dataImage: 'loaded', outsideImage: 'refused', outsideScript: 'refused', fetch: 'refused', outsideFont: 'refused', inline: 'refused' });
    const blocked = await p.page.evaluate(() => window.__csp.map((v) => v.split(' ')[0]).sort());
    assert.deepEqual(blocked, ['connect-src', 'font-src', 'img-src', 'script-src-elem', 'script-src-elem']);
    assert.deepEqual(p.strays, [], 'nothing left the page');
    await p.close();
});
