// Small DOM and number helpers shared by every part of the renderer.

var SVGNS = 'http://www.w3.org/2000/svg';
var TOKEN_SET = {};
for (var ti = 0; ti < TOKENS.length; ti++) TOKEN_SET[TOKENS[ti][0]] = TOKENS[ti][1];

function el(doc, tag, cls, attrs) {
    var e = doc.createElement(tag);
    if (cls) e.className = cls;
    if (attrs) for (var k in attrs) if (attrs[k] !== undefined && attrs[k] !== null) e.setAttribute(k, attrs[k]);
    return e;
}

function svg(doc, tag, attrs, cls) {
    var e = doc.createElementNS(SVGNS, tag);
    if (cls) e.setAttribute('class', cls);
    if (attrs) for (var k in attrs) e.setAttribute(k, attrs[k]);
    return e;
}

function text(doc, tag, cls, content) {
    var e = el(doc, tag, cls);
    e.textContent = content;
    return e;
}

function clamp(x, lo, hi) {
    return x < lo ? lo : x > hi ? hi : x;
}

function isNum(x) {
    return typeof x === 'number' && isFinite(x);
}

// Fixed decimals, then without trailing zeros or point.
function trimmed(x, n) {
    var s = x.toFixed(n);
    if (s.indexOf('.') >= 0) s = s.replace(/0+$/, '').replace(/\.$/, '');
    if (s === '-0') s = '0';
    return s;
}

function fixed(x, n) {
    return (+x.toFixed(n)).toFixed(n);
}

function icon(doc, paths) {
    var s = svg(doc, 'svg', { viewBox: '0 0 24 24', 'aria-hidden': 'true' }, 'ic');
    for (var i = 0; i < paths.length; i++) s.appendChild(svg(doc, 'path', { d: paths[i] }));
    return s;
}

var ICONS = {
    power: ['M12 3v8', 'M6.3 6.8a8 8 0 1 0 11.4 0'],
    left: ['M15 5l-7 7 7 7'],
    right: ['M9 5l7 7-7 7'],
    caret: ['M7 10l5 5 5-5'],
};

// Calls a host callback; an error is rethrown later so the faceplate's own state stays whole.
function safeCall(fn, args) {
    if (typeof fn !== 'function') return;
    try {
        fn.apply(null, args);
    } catch (e) {
        setTimeout(function () {
            throw e;
        }, 0);
    }
}
