// Displays found from parameter names, and the EQ/filter graph, envelope, transfer curve and pad.

function wordsOf(p) {
    return (String(p.id || '') + ' ' + String(p.name || '')).toLowerCase();
}

function hasWord(words, w) {
    return new RegExp('(^|[ _])' + w + '(?=$|[ _])').test(words);
}

function groupOf(p) {
    return typeof p.group === 'string' ? p.group : '';
}

function stripSuffix(id, re) {
    var m = re.exec(id);
    return m && m[1] ? m[1] : null;
}

function bandShape(t) {
    if (/low[ _-]?cut|hp|high[ _-]?pass/.test(t)) return 'lowcut';
    if (/high[ _-]?cut|lp|low[ _-]?pass/.test(t)) return 'highcut';
    if (/low|bass|sub/.test(t)) return 'lowshelf';
    if (/high|treble|air|top/.test(t)) return 'highshelf';
    return 'bell';
}

function autoDisplays(params) {
    var list = Array.isArray(params) ? params.filter(function (p) {
        return p && typeof p === 'object' && p.hidden !== true;
    }) : [];
    var num = list.filter(isNumeric);
    var out = [];

    for (var i = 0; i < num.length; i++) {
        var a = num[i], aw = wordsOf(a);
        if (!(aw.indexOf('attack') >= 0 || /(^|[ _])atk/.test(aw))) continue;
        var g = groupOf(a);
        var same = num.filter(function (q) {
            return q !== a && groupOf(q) === g;
        });
        var rel = same.filter(function (q) {
            var w = wordsOf(q);
            return w.indexOf('release') >= 0 || hasWord(w, 'rel');
        })[0] || num.filter(function (q) {
            return q !== a && wordsOf(q).indexOf('release') >= 0;
        })[0];
        if (!rel) continue;
        var rec = { type: 'V03', attack: a.id, release: rel.id, group: g };
        var dec = same.filter(function (q) {
            var w = wordsOf(q);
            return w.indexOf('decay') >= 0 || hasWord(w, 'dec');
        })[0];
        var sus = same.filter(function (q) {
            var w = wordsOf(q);
            return w.indexOf('sustain') >= 0 || hasWord(w, 'sus');
        })[0];
        if (dec) rec.decay = dec.id;
        if (sus) rec.sustain = sus.id;
        out.push(rec);
        break;
    }

    var thr = num.filter(function (q) {
        var w = wordsOf(q);
        return w.indexOf('threshold') >= 0 || hasWord(w, 'thr');
    })[0];
    var ratio = num.filter(function (q) {
        return wordsOf(q).indexOf('ratio') >= 0;
    })[0];
    if (thr && ratio) out.push({ type: 'V05', threshold: thr.id, ratio: ratio.id, group: groupOf(thr) });

    var unitIs = function (q, u) {
        return typeof q.unit === 'string' && q.unit.trim().toLowerCase() === u;
    };
    var bands = [];
    num.forEach(function (f) {
        if (!unitIs(f, 'hz')) return;
        var prefix = stripSuffix(String(f.id), /^(.*?)[_-]?(freq|frequency|f|hz|cutoff)$/i);
        if (!prefix) return;
        var gain = num.filter(function (q) {
            return q !== f && unitIs(q, 'db') && stripSuffix(String(q.id), /^(.*?)[_-]?(gain|g|db|level)$/i) === prefix;
        })[0];
        if (!gain) return;
        var q = num.filter(function (r) {
            return r !== f && r.id !== prefix && stripSuffix(String(r.id), /^(.*?)[_-]?(q|width|bw|res|resonance)$/i) === prefix;
        })[0];
        var band = { shape: bandShape((prefix + ' ' + String(f.name || '')).toLowerCase()), freq: f.id, gain: gain.id };
        if (q) band.q = q.id;
        bands.push(band);
    });
    if (bands.length >= 2) {
        out.push({ type: 'E01', bands: bands });
    } else {
        var cut = num.filter(function (q) {
            var w = wordsOf(q);
            return unitIs(q, 'hz') && (w.indexOf('cutoff') >= 0 || w.indexOf('filter') >= 0 || hasWord(w, 'cut'));
        })[0];
        if (cut) {
            var cg = groupOf(cut);
            var isRes = function (q) {
                var w = wordsOf(q);
                return w.indexOf('reso') >= 0 || hasWord(w, 'res') || hasWord(w, 'q');
            };
            var res = list.filter(function (q) {
                return q !== cut && groupOf(q) === cg && isRes(q);
            })[0] || list.filter(function (q) {
                return q !== cut && wordsOf(q).indexOf('reso') >= 0;
            })[0];
            var mode = list.filter(function (q) {
                var w = wordsOf(q);
                return q.type === 'enum' && groupOf(q) === cg && (w.indexOf('mode') >= 0 || w.indexOf('type') >= 0 || w.indexOf('filter') >= 0);
            })[0];
            var filter = { freq: cut.id };
            if (res) filter.res = res.id;
            if (mode) filter.mode = mode.id;
            out.push({ type: 'E01', filter: filter, group: cg });
        }
    }
    return out;
}

// EQ and filter maths, in graph units (600 x 200).
function eqX(f) {
    return (600 * Math.log(f / 20)) / Math.log(1000);
}
function eqF(x) {
    return 20 * Math.pow(1000, x / 600);
}
function eqY(db) {
    return 100 - (db * 86) / 18;
}

function filterShape(modeText) {
    var m = String(modeText).toLowerCase();
    if (m.indexOf('hp') >= 0 || m.indexOf('high') >= 0) return 'lowcut';
    if (m.indexOf('bp') >= 0 || m.indexOf('band') >= 0) return 'bandpass';
    if (m.indexOf('notch') >= 0) return 'notch';
    return 'highcut';
}

function bandResponse(b, f) {
    var r = f / b.f0, x = Math.log(r) / Math.LN2, bw;
    switch (b.shape) {
        case 'bell':
            bw = 1.1 / Math.max(0.1, b.q);
            return b.gain * Math.exp(-(x * x) / (2 * (bw / 2) * (bw / 2)));
        case 'lowshelf':
            return b.gain / (1 + r * r);
        case 'highshelf':
            return b.gain / (1 + 1 / (r * r));
        case 'lowcut':
            return 10 * Math.log10(1 / (1 + Math.pow(r, -4)));
        case 'highcut':
            return 10 * Math.log10(1 / (1 + Math.pow(r, 4)));
        case 'notch':
            bw = 0.35 / Math.max(0.1, b.q);
            return -30 * Math.exp(-(x * x) / (2 * bw * bw));
        case 'bandpass':
            var k = x * 1.6 * Math.max(0.3, b.q / 2);
            return 10 * Math.log10(1 / (1 + 6 * k * k));
        case 'filter':
            var s = filterShape(b.mode);
            var db = bandResponse({ shape: s, f0: b.f0, q: b.q, gain: 0 }, f);
            if (s === 'lowcut' || s === 'highcut') db += 3 * Math.max(0, b.q - 0.7) * Math.exp(-(3 * x) * (3 * x));
            return db;
        default:
            return 0;
    }
}

function graphPoint(e, box, w, h) {
    var r = box.getBoundingClientRect();
    return { x: r.width > 0 ? ((e.clientX - r.left) / r.width) * w : 0, y: r.height > 0 ? ((e.clientY - r.top) / r.height) * h : 0 };
}

function capture(t, e) {
    if (t.setPointerCapture && e.pointerId !== undefined) {
        try {
            t.setPointerCapture(e.pointerId);
        } catch (err) {}
    }
}

// A pointer drag on a display handle: begin on press, changes on moves, end on release.
function handleDrag(ctx, target, ids, statusParam, onMove) {
    var drag = null;
    target.addEventListener('pointerdown', function (e) {
        if (e.button !== 0 || drag) return;
        e.preventDefault();
        e.stopPropagation();
        capture(target, e);
        drag = { id: e.pointerId, x: e.clientX, y: e.clientY };
        ctx.beginDrag(ids[0], end);
        ids.forEach(function (id) {
            ctx.emit(id, 'begin');
        });
        drag.start = onMove(e, drag, true);
        if (statusParam) ctx.showStatus(statusParam);
    });
    target.addEventListener('pointermove', function (e) {
        if (!drag || (drag.id !== undefined && e.pointerId !== drag.id)) return;
        onMove(e, drag, false);
        if (statusParam) ctx.showStatus(statusParam);
    });
    function end() {
        if (!drag) return;
        drag = null;
        ctx.endDrag(ids[0]);
        ids.forEach(function (id) {
            ctx.emit(id, 'end');
        });
    }
    function up(e) {
        if (drag && (drag.id === undefined || e.pointerId === drag.id)) end();
    }
    target.addEventListener('pointerup', up);
    target.addEventListener('pointercancel', up);
}

function screen(doc, cls, caption) {
    var box = el(doc, 'div', 'zb-screen ' + cls);
    box.appendChild(text(doc, 'span', 'corner', caption));
    return box;
}

function buildEq(ctx, rec) {
    var doc = ctx.doc, P = ctx.param;
    var bands = [];
    var isFilter = false;
    if (rec.filter && typeof rec.filter === 'object' && P(rec.filter.freq)) {
        isFilter = true;
        bands.push({ shape: 'filter', freq: P(rec.filter.freq), res: P(rec.filter.res), mode: P(rec.filter.mode) });
    } else if (Array.isArray(rec.bands)) {
        rec.bands.forEach(function (b) {
            if (b && typeof b === 'object' && P(b.freq)) bands.push({ shape: String(b.shape || ''), freq: P(b.freq), gain: P(b.gain), q: P(b.q) });
        });
    }
    if (!bands.length) return null;
    var box = screen(doc, 'zbfp-eq', isFilter ? 'Filter' : 'EQ');
    var s = svg(doc, 'svg', { viewBox: '0 0 600 200', preserveAspectRatio: 'none', 'aria-hidden': 'true' });
    [50, 100, 200, 500, 1000, 2000, 5000, 10000].forEach(function (f) {
        var x = eqX(f).toFixed(1);
        s.appendChild(svg(doc, 'line', { x1: x, y1: '0', x2: x, y2: '200' }, 'g'));
    });
    [[100, '100'], [1000, '1k'], [10000, '10k']].forEach(function (t) {
        var g = svg(doc, 'text', { x: (eqX(t[0]) + 4).toFixed(1), y: '194' }, 'gt');
        g.textContent = t[1];
        s.appendChild(g);
    });
    if (!isFilter) {
        [-12, -6, 0, 6, 12].forEach(function (db) {
            var y = eqY(db).toFixed(1);
            s.appendChild(svg(doc, 'line', { x1: '0', y1: y, x2: '600', y2: y }, db === 0 ? 'g z' : 'g'));
        });
        [[12, '+12'], [-12, '\u221212']].forEach(function (t) {
            var g = svg(doc, 'text', { x: '568', y: (eqY(t[0]) - 4).toFixed(1) }, 'gt');
            g.textContent = t[1];
            s.appendChild(g);
        });
    }
    var fill = svg(doc, 'path', { d: '' }, 'fil');
    var curve = svg(doc, 'path', { d: '' }, 'crv');
    s.appendChild(fill);
    s.appendChild(curve);
    box.appendChild(s);

    function state(b) {
        var f0 = Number(ctx.get(b.freq.id));
        if (!(isNum(f0) && f0 > 0)) f0 = 1000;
        var q = 0.7, gain = 0;
        if (b.shape === 'filter') {
            if (b.res) q = 0.5 + 6 * toPos(b.res, ctx.get(b.res.id));
        } else {
            if (b.q) {
                var qv = Number(ctx.get(b.q.id));
                if (isNum(qv) && qv !== 0) q = qv;
            }
            if (b.gain) {
                var gv = Number(ctx.get(b.gain.id));
                if (isNum(gv)) gain = gv;
            }
        }
        return { shape: b.shape, f0: f0, q: q, gain: gain, mode: b.mode ? formatValue(b.mode, ctx.get(b.mode.id)) : '' };
    }
    var nodes = bands.map(function (b, i) {
        var n = text(doc, 'div', 'eq-node zbfp-node', String(i + 1));
        box.appendChild(n);
        var qp = b.shape === 'filter' ? b.res : b.q;
        var ids = [b.freq.id];
        if (b.gain) ids.push(b.gain.id);
        else if (qp) ids.push(qp.id);
        handleDrag(ctx, n, ids, b.freq, function (e, drag, first) {
            if (first) return;
            var pt = graphPoint(e, box, 600, 200);
            var p = b.freq;
            var lo = pLo(p), hi = pHi(p);
            var f = clamp(eqF(pt.x), Math.min(lo, hi), Math.max(lo, hi));
            if (p.type === 'int') f = Math.round(f);
            ctx.change(p.id, f, true);
            if (b.gain) {
                var g = b.gain;
                ctx.change(g.id, clamp(((100 - pt.y) * 18) / 86, Math.min(pLo(g), pHi(g)), Math.max(pLo(g), pHi(g))), true);
            } else if (qp) {
                // The filter's node is drawn 36 units above the 0 dB line per unit of resonance
                // position; the drag inverts exactly that.
                var t = b.shape === 'filter' ? (100 - pt.y) / 36 : (100 - pt.y) / 86 + 0.2;
                ctx.change(qp.id, fromPos(qp, clamp(t, 0, 1)), true);
            }
        });
        if (qp) {
            n.addEventListener('wheel', function (e) {
                e.preventDefault();
                if (!e.deltaY) return;
                var t = toPos(qp, ctx.get(qp.id)) + (e.deltaY < 0 ? 0.03 : -0.03);
                ctx.gesture(qp.id, function () {
                    ctx.change(qp.id, fromPos(qp, t));
                });
            }, { passive: false });
        }
        return n;
    });

    function redraw() {
        var st = bands.map(state);
        var pts = [];
        for (var x = 0; x <= 600; x += 3) {
            var f = eqF(x), db = 0;
            for (var i = 0; i < st.length; i++) db += bandResponse(st[i], f);
            pts.push(x + ' ' + clamp(eqY(db), 2, 198).toFixed(1));
        }
        curve.setAttribute('d', 'M' + pts.join('L'));
        fill.setAttribute('d', 'M0 100L' + pts.join('L') + 'L600 100Z');
        st.forEach(function (b, i) {
            var y;
            if (b.shape === 'filter') y = 100 - 6 * (b.q - 0.5);
            else if ((b.shape === 'bell' || b.shape === 'lowshelf' || b.shape === 'highshelf') && bands[i].gain) y = eqY(b.gain);
            else y = 100;
            y = clamp(y, 12, 188);
            nodes[i].style.left = ((clamp(eqX(b.f0), 0, 600) / 600) * 100).toFixed(3) + '%';
            nodes[i].style.top = ((y / 200) * 100).toFixed(3) + '%';
        });
    }
    bands.forEach(function (b) {
        [b.freq, b.gain, b.q, b.res, b.mode].forEach(function (p) {
            if (p) ctx.onRedraw(p.id, redraw);
        });
    });
    redraw();
    return box;
}

function envPoints(t, level) {
    var seg = 600 / 4.2;
    var p0 = [8, 128];
    var p1 = [p0[0] + 10 + t.a * seg, 16];
    var p2 = [p1[0] + 10 + t.d * seg, level];
    var p3 = [p2[0] + 0.9 * seg, level];
    var p4 = [p3[0] + 10 + t.r * seg, 128];
    return [p0, p1, p2, p3, p4];
}

function buildEnvelope(ctx, rec) {
    var doc = ctx.doc, P = ctx.param;
    var ps = { a: P(rec.attack), d: P(rec.decay), s: P(rec.sustain), r: P(rec.release) };
    if (!ps.a) return null;
    var box = screen(doc, 'zbfp-env', 'Envelope');
    var s = svg(doc, 'svg', { viewBox: '0 0 600 140', preserveAspectRatio: 'none', 'aria-hidden': 'true' });
    s.appendChild(svg(doc, 'line', { x1: '0', y1: '72', x2: '600', y2: '72' }, 'g'));
    var fill = svg(doc, 'path', { d: '' }, 'fil');
    var curve = svg(doc, 'path', { d: '' }, 'crv');
    s.appendChild(fill);
    s.appendChild(curve);
    box.appendChild(s);
    var defaults = { a: 0.2, d: 0.3, s: 0.7, r: 0.4 };
    function positions() {
        var t = {};
        for (var k in defaults) t[k] = ps[k] ? toPos(ps[k], ctx.get(ps[k].id)) : defaults[k];
        return t;
    }
    var handles = {};
    var placing = { a: [1, 'h'], d: [2, 'h'], s: [3, 'v'], r: [4, 'h'] };
    Object.keys(placing).forEach(function (k) {
        var p = ps[k];
        if (!p) return;
        var h = el(doc, 'div', 'adsr-h');
        handles[k] = h;
        box.appendChild(h);
        handleDrag(ctx, h, [p.id], p, function (e, drag, first) {
            if (first) return toPos(p, ctx.get(p.id));
            var r = box.getBoundingClientRect();
            var t;
            if (placing[k][1] === 'h') t = drag.start + (r.width > 0 ? ((e.clientX - drag.x) / r.width) * 4.2 : 0);
            else t = drag.start - (r.height > 0 ? ((e.clientY - drag.y) / r.height) * (140 / 112) : 0);
            ctx.change(p.id, fromPos(p, t));
        });
    });
    function redraw() {
        var t = positions();
        var level = ps.d || ps.s ? 16 + (1 - t.s) * 112 : 16;
        var q = envPoints(t, level);
        var f = function (pt) {
            return pt[0].toFixed(1) + ' ' + pt[1].toFixed(1);
        };
        var d = 'M' + f(q[0]) + 'Q' + f([(q[0][0] + q[1][0]) / 2, 22]) + ' ' + f(q[1]) + 'Q' + f([q[1][0] + 4, q[2][1]]) + ' ' + f(q[2]) +
            'L' + f(q[3]) + 'Q' + f([q[3][0] + 6, 128]) + ' ' + f(q[4]);
        curve.setAttribute('d', d);
        fill.setAttribute('d', d + 'Z');
        Object.keys(handles).forEach(function (k) {
            var pt = q[placing[k][0]];
            handles[k].style.left = ((pt[0] / 600) * 100).toFixed(3) + '%';
            handles[k].style.top = ((pt[1] / 140) * 100).toFixed(3) + '%';
        });
    }
    ['a', 'd', 's', 'r'].forEach(function (k) {
        if (ps[k]) ctx.onRedraw(ps[k].id, redraw);
    });
    redraw();
    return box;
}

function transferOut(input, thr, ratio) {
    thr = clamp(isNum(thr) ? thr : 0, -60, 0);
    ratio = isNum(ratio) ? Math.max(1, ratio) : 1;
    return input < thr ? input : thr + (input - thr) / ratio;
}

function buildTransfer(ctx, rec) {
    var doc = ctx.doc, P = ctx.param;
    var thr = P(rec.threshold), ratio = P(rec.ratio);
    if (!thr || !ratio) return null;
    var box = screen(doc, 'zbfp-transfer', 'Transfer');
    var s = svg(doc, 'svg', { viewBox: '0 0 160 160', 'aria-hidden': 'true' });
    [40, 80, 120].forEach(function (v) {
        s.appendChild(svg(doc, 'line', { x1: v, y1: 0, x2: v, y2: 160 }, 'g'));
        s.appendChild(svg(doc, 'line', { x1: 0, y1: v, x2: 160, y2: v }, 'g'));
    });
    s.appendChild(svg(doc, 'line', { x1: 0, y1: 160, x2: 160, y2: 0 }, 'dg'));
    var th = svg(doc, 'line', { x1: 0, y1: 0, x2: 0, y2: 160 }, 'th');
    var curve = svg(doc, 'path', { d: '' }, 'crv');
    s.appendChild(th);
    s.appendChild(curve);
    box.appendChild(s);
    var X = function (db) {
        return ((db + 60) / 60) * 160;
    };
    function redraw() {
        var t = Number(ctx.get(thr.id)), r = Number(ctx.get(ratio.id));
        var pts = [];
        for (var i = -60; i <= 0; i++) pts.push(X(i).toFixed(2) + ' ' + (160 - X(transferOut(i, t, r))).toFixed(2));
        curve.setAttribute('d', 'M' + pts.join('L'));
        var tx = X(clamp(isNum(t) ? t : 0, -60, 0)).toFixed(2);
        th.setAttribute('x1', tx);
        th.setAttribute('x2', tx);
    }
    ctx.onRedraw(thr.id, redraw);
    ctx.onRedraw(ratio.id, redraw);
    redraw();
    return box;
}

function buildPad(ctx, rec) {
    var doc = ctx.doc, P = ctx.param;
    var px = P(rec.x), py = P(rec.y);
    if (!px || !py) return null;
    var pad = el(doc, 'div', 'zb-xy zbfp-xy', { role: 'group', 'aria-label': String(px.name) + ' and ' + String(py.name) });
    pad.appendChild(el(doc, 'div', 'hx'));
    pad.appendChild(el(doc, 'div', 'vy'));
    pad.appendChild(el(doc, 'div', 'dot'));
    pad.appendChild(text(doc, 'span', 'ax x', String(px.name)));
    pad.appendChild(text(doc, 'span', 'ax y', String(py.name)));
    handleDrag(ctx, pad, [px.id, py.id], null, function (e) {
        var r = pad.getBoundingClientRect();
        var tx = r.width > 0 ? (e.clientX - r.left) / r.width : 0;
        var ty = r.height > 0 ? 1 - (e.clientY - r.top) / r.height : 0;
        ctx.change(px.id, fromPos(px, tx));
        ctx.change(py.id, fromPos(py, ty));
    });
    function redraw() {
        pad.style.setProperty('--x', toPos(px, ctx.get(px.id)).toFixed(4));
        pad.style.setProperty('--y', toPos(py, ctx.get(py.id)).toFixed(4));
    }
    ctx.onRedraw(px.id, redraw);
    ctx.onRedraw(py.id, redraw);
    redraw();
    return pad;
}

function buildDisplay(ctx, rec) {
    if (!rec || typeof rec !== 'object' || typeof rec.type !== 'string') return null;
    switch (rec.type.toUpperCase()) {
        case 'E01':
            return buildEq(ctx, rec);
        case 'V03':
            return buildEnvelope(ctx, rec);
        case 'V05':
            return buildTransfer(ctx, rec);
        case 'V06':
            return buildPad(ctx, rec);
        default:
            return null;
    }
}
