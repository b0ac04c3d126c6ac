// Deterministic waveform drawings, piano rolls and cover art: the same seed draws the same.
var SECTION_LEVELS = [[0.1, 0.35], [0.32, 0.55], [0.5, 0.88], [0.62, 0.5], [0.86, 0.92]];

function shapeValue(shape, i, n, r) {
    var t = i / n;
    switch (shape) {
    case 'drums': return i % 8 === 0 ? 0.9 + 0.1 * r() : i % 8 === 4 ? 0.68 + 0.16 * r() : 0.16 + 0.22 * r();
    case 'perc': return i % 4 === 0 ? 0.55 + 0.25 * r() : 0.2 + 0.24 * r();
    case 'bass': return 0.4 + 0.4 * Math.abs(Math.sin(8 * Math.PI * t + 0.4)) + 0.08 * r();
    case 'keys': return 0.22 + 0.58 * Math.exp(-3 * ((4 * t) % 1)) + 0.07 * r();
    case 'arp': return (0.3 + 0.5 * Math.abs(Math.sin(32 * Math.PI * t))) * (0.72 + 0.28 * r());
    case 'lead': return Math.sin(3 * Math.PI * t) > -0.3 ? 0.3 + 0.55 * r() * Math.abs(Math.sin(9 * Math.PI * t)) + 0.12 : 0.05 + 0.05 * r();
    case 'pad': return 0.3 + 0.22 * Math.sin(2 * Math.PI * t + 1) + 0.05 * r();
    case 'texture': {
        var v = 0.1 + 0.18 * r();
        return r() > 0.93 ? v + 0.3 : v;
    }
    case 'vocal': {
        var p = Math.sin(6 * Math.PI * t);
        return p > -0.15 ? 0.22 + 0.62 * r() * (0.6 + 0.4 * p) : 0.04 + 0.05 * r();
    }
    case 'riser': return 0.06 + 0.9 * t * t + 0.04 * r();
    case 'oneshot': return Math.exp(-5.5 * t) * (0.85 + 0.15 * r()) + 0.02;
    case 'song': {
        var level = 0.4;
        for (var k = 0; k < SECTION_LEVELS.length; k++) {
            if (t < SECTION_LEVELS[k][0]) {
                level = SECTION_LEVELS[k][1];
                break;
            }
        }
        return level * (0.62 + 0.38 * r());
    }
    default: return 0.2 + 0.6 * r();
    }
}

function peaks(seed, n, shape) {
    var r = rng(seed);
    var out = [];
    for (var i = 0; i < n; i++) out.push(Math.max(0.05, Math.min(1, shapeValue(shape, i, n, r))));
    return out;
}

// A local item's real levels reduced to n bars by the maximum of each bar's span.
function reducePeaks(levels, n) {
    var out = [];
    for (var i = 0; i < n; i++) {
        var from = Math.floor(i * levels.length / n);
        var to = Math.max(from + 1, Math.floor((i + 1) * levels.length / n));
        var m = 0.04;
        for (var j = from; j < to && j < levels.length; j++) m = Math.max(m, Number(levels[j]) || 0);
        out.push(Math.min(1, m));
    }
    return out;
}

function barsSvg(values) {
    var n = values.length;
    var slot = 100 / n;
    var rects = values.map(function (v, i) {
        var h = 92 * v;
        return '<rect x="' + (i * slot + 0.2 * slot).toFixed(2) + '" y="' + (50 - h / 2).toFixed(2) + '" width="' + (0.6 * slot).toFixed(2) + '" height="' + h.toFixed(2) + '"/>';
    }).join('');
    return '<svg viewBox="0 0 100 100" preserveAspectRatio="none" aria-hidden="true">' + rects + '</svg>';
}

var WF_CACHE = new Map();

function waveSvg(a, n) {
    var local = Array.isArray(a.peaks) && a.peaks.length;
    var key = a.id + ':' + n + ':' + (local ? a.peaks.length : 0);
    var hit = WF_CACHE.get(key);
    if (hit) return hit;
    var svg = barsSvg(local ? reducePeaks(a.peaks, n) : peaks(a.seed || a.id, n, a.shape || 'song'));
    WF_CACHE.set(key, svg);
    return svg;
}

function rollSvg(seed) {
    var r = rng(seed + 'roll');
    var notes = [];
    for (var step = 0; step < 32;) {
        if (r() < 0.36) {
            step++;
            continue;
        }
        var pitch = Math.floor(r() * 10);
        var len = 1 + Math.floor(r() * 3);
        notes.push('<rect x="' + (step * 100 / 32).toFixed(2) + '" y="' + (pitch * 9 + 5) + '" width="' + (len * 100 / 32).toFixed(2) + '" height="7" rx="1"/>');
        step += len;
    }
    return '<svg viewBox="0 0 100 100" preserveAspectRatio="none" aria-hidden="true" fill="#5ed29b" fill-opacity="0.85">' + notes.join('') + '</svg>';
}

function waveform(a, n, extraClass) {
    n = n || 48;
    var inner = a.kind === 'midi' ? rollSvg(a.seed || a.id) : waveSvg(a, n);
    var cls = a.kind === 'midi' ? 'roll' : 'wf';
    return '<div class="' + cls + (extraClass ? ' ' + esc(extraClass) : '') + '" data-wf="' + esc(a.id) + '">' + inner +
        '<div class="wf-played">' + inner + '</div></div>';
}

var ART_PALETTES = [
    ['#ff7a59', '#c83a5a', '#2a1030'], ['#f5b994', '#eb5d84', '#1d0e2a'], ['#93d3fb', '#5b4fd6', '#0c1030'], ['#5ed29b', '#2a6f6b', '#081816'],
];

function artStyle(seed) {
    var r = rng(seed);
    var p = ART_PALETTES[Math.floor(r() * ART_PALETTES.length)];
    var x1 = Math.round(r() * 100), y1 = Math.round(r() * 100), x2 = Math.round(r() * 100), y2 = Math.round(r() * 100);
    return 'background:radial-gradient(circle at ' + x1 + '% ' + y1 + '%, ' + p[0] + ', transparent 60%),radial-gradient(circle at ' + x2 + '% ' + y2 +
        '%, ' + p[1] + ', transparent 55%),linear-gradient(160deg, ' + p[2] + ', #050507)';
}
