'use strict';
// Figures of the page in headless Chromium: boot to first paint, 1000 run outputs made into
// drawn assets, and the script heap after boot and after them. Prints one JSON object.
//   node ui/tests/support/measure.js
const { openPage, startStandin, screen, shutdown } = require('./harness.js');

async function heap(p) {
    const cdp = await p.context.newCDPSession(p.page);
    await cdp.send('HeapProfiler.enable');
    await cdp.send('HeapProfiler.collectGarbage');
    const h = await cdp.send('Runtime.getHeapUsage');
    await cdp.detach();
    return Math.round(h.usedSize / 1024);
}

(async () => {
    const standin = await startStandin();
    const runs = [];
    try {
        for (let i = 0; i < 5; i++) {
            const p = await openPage(standin, { signedIn: true, natives: { auth_state: () => ({ state: 'signed-in', configured: true, user: { id: 1, name: 'Ada', email: 'ada@example.com' } }) } });
            await screen(p, 'app');
            const t = await p.page.evaluate(() => ({
                fcp: (performance.getEntriesByName('first-contentful-paint')[0] || {}).startTime,
                fp: (performance.getEntriesByName('first-paint')[0] || {}).startTime,
                app: performance.now(),
                dom: performance.getEntriesByType('navigation')[0].domContentLoadedEventEnd,
            }));
            const bootKb = await heap(p);
            const made = await p.page.evaluate(() => {
                const t0 = performance.now();
                let markup = '';
                for (let i = 0; i < 1000; i++) {
                    const blocks = blocksFromOutput({ assets: [{ fileId: 'o' + i, mimeType: 'audio/wav', role: 'master',
                        metadataJson: JSON.stringify({ title: 'Take ' + i, bpm: 120, duration_ms: 8000, musical_key: 'F minor' }) }] });
                    const a = getA(blocks[0].ids[0]);
                    markup += '<div class="row">' + esc(a.name) + esc(metaLine(a)) + waveform(a, 48) + '</div>';
                }
                const t1 = performance.now();
                window.__keep = markup;
                return { ms: t1 - t0, bytes: markup.length, assets: ASSETS.size };
            });
            const afterKb = await heap(p);
            runs.push({ firstPaintMs: t.fp, firstContentfulPaintMs: t.fcp, domReadyMs: t.dom, appShownMs: t.app, bootHeapKiB: bootKb, outputs1000Ms: made.ms, markupBytes: made.bytes,
                heapAfterOutputsKiB: afterKb });
            await p.close();
        }
    } finally {
        await shutdown();
        standin.stop();
    }
    const median = (k) => runs.map((r) => r[k]).sort((a, b) => a - b)[Math.floor(runs.length / 2)];
    const out = {};
    for (const k of Object.keys(runs[0])) out[k] = Math.round(median(k) * 10) / 10;
    console.log(JSON.stringify(out));
})();
