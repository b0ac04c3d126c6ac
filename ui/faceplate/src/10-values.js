// Parameter facts, position mapping, value texts, typed-text reading and element choice.

var NOTE_NAMES = ['C', 'C#', 'D', 'D#', 'E', 'F', 'F#', 'G', 'G#', 'A', 'A#', 'B'];
var NUMBER_CODES = ['K01', 'K02', 'K03', 'K04', 'K05', 'K07', 'L01', 'L02', 'L03', 'L05', 'L06', 'N01', 'S03'];
var ENUM_CODES = ['B06', 'S01', 'S03', 'S05', 'B07'];
var BOOL_CODES = ['B02', 'B03', 'B08'];
var KNOB_SIZES = ['xs', 's', 'm', 'l', 'xl', 'hero'];

function noteName(n) {
    return NOTE_NAMES[((n % 12) + 12) % 12] + (Math.floor(n / 12) - 1);
}

function pLo(p) {
    return isNum(p.min) ? p.min : 0;
}
function pHi(p) {
    return isNum(p.max) ? p.max : 1;
}
function kindOf(p) {
    return p.type === 'bool' ? 'bool' : p.type === 'enum' ? 'enum' : 'number';
}
function isNumeric(p) {
    return p.type === 'float' || p.type === 'int';
}
function isLog(p) {
    return (p.scale === 'log' || p.scale === 'exp') && pLo(p) > 0;
}
function isBipolar(p) {
    return isNumeric(p) && pLo(p) < 0 && pHi(p) > 0;
}

function isMix(p) {
    if (!isNumeric(p)) return false;
    if (Array.isArray(p.semantics) && p.semantics.indexOf('mix') >= 0) return true;
    var words = (String(p.id || '') + ' ' + String(p.name || '')).toLowerCase();
    return /(^|[ _])(mix|wet|dry( |_|\/|-)?wet)(?=$|[ _])/.test(words);
}

function optionsOf(p) {
    var list = Array.isArray(p.options) ? p.options : Array.isArray(p.values) ? p.values : [];
    var out = [];
    for (var i = 0; i < list.length; i++) {
        var o = list[i];
        if (o !== null && typeof o === 'object') out.push({ value: o.value, label: String(o.label !== undefined ? o.label : o.value) });
        else out.push({ value: o, label: String(o) });
    }
    return out;
}

function stepCount(p) {
    var lo = pLo(p);
    if (p.type === 'int') return Math.round((isNum(p.max) ? p.max : 0) - lo);
    if (isNum(p.step) && p.step > 0) return Math.round((pHi(p) - lo) / p.step);
    return 99;
}

function toPos(p, x) {
    var lo = pLo(p), hi = pHi(p);
    if (lo === hi || !isNum(x)) return 0;
    var t = isLog(p) ? Math.log(x / lo) / Math.log(hi / lo) : (x - lo) / (hi - lo);
    return isNum(t) ? clamp(t, 0, 1) : 0;
}

function fromPos(p, t) {
    var lo = pLo(p), hi = pHi(p);
    t = clamp(isNum(t) ? t : 0, 0, 1);
    var x = isLog(p) ? lo * Math.pow(hi / lo, t) : lo + (hi - lo) * t;
    if (isNum(p.step) && p.step > 0) x = lo + Math.round((x - lo) / p.step) * p.step;
    if (p.type === 'int') x = Math.round(x);
    return clamp(x, Math.min(lo, hi), Math.max(lo, hi));
}

function formatValue(p, v) {
    if (p.type === 'bool') return v === true ? 'On' : 'Off';
    if (p.type === 'enum') {
        var opts = optionsOf(p);
        for (var i = 0; i < opts.length; i++) if (opts[i].value === v) return opts[i].label;
        return String(v);
    }
    var x = Number(v);
    if (!isNum(x)) return String(v);
    var lo = pLo(p);
    if (p.type === 'int' && /note/i.test(String(p.id || '') + ' ' + String(p.name || '')) && lo >= 0 && (isNum(p.max) ? p.max : 127) <= 127) {
        return noteName(Math.round(x));
    }
    var unit = typeof p.unit === 'string' ? p.unit.trim() : '';
    var u = unit.toLowerCase();
    var a = Math.abs(x);
    var sign = x > 0 ? '+' : '';
    if (u === 'hz') {
        if (a >= 1000) return trimmed(x / 1000, a >= 10000 ? 1 : 2) + ' kHz';
        return trimmed(x, a < 100 ? 1 : 0) + ' Hz';
    }
    if (u === 'ms') {
        if (a >= 1000) return trimmed(x / 1000, 2) + ' s';
        return trimmed(x, a < 10 ? 1 : 0) + ' ms';
    }
    if (u === 's') return trimmed(x, a < 10 ? 2 : 1) + ' s';
    if (u === 'db') return sign + fixed(x, a < 10 ? 1 : 0) + ' dB';
    if (u === '%') return Math.round(x) + '%';
    if (u === 'ct' || u === 'cents') return sign + Math.round(x) + ' ct';
    if (u === 'st' || u === 'semitones') return sign + trimmed(x, 1) + ' st';
    var s;
    if (p.type === 'int') s = String(Math.round(x));
    else {
        var span = Math.abs(pHi(p) - lo);
        s = trimmed(x, span <= 2 ? 2 : span <= 60 ? 1 : 0);
    }
    if (s === '-0') s = '0';
    if (!unit || u === 'none' || u === 'linear') return s;
    return /^[A-Za-z]/.test(unit) ? s + ' ' + unit : s + unit;
}

function parseValue(p, t) {
    if (typeof t !== 'string') return NaN;
    var s = t.trim().replace(',', '.').replace('\u2212', '-');
    var m = /^([+-]?\d+(?:\.\d+)?)\s*(k|khz|hz|ms|s|db|%|st|ct)?$/i.exec(s);
    if (!m) return NaN;
    var x = parseFloat(m[1]);
    var suf = (m[2] || '').toLowerCase();
    var u = typeof p.unit === 'string' ? p.unit.trim().toLowerCase() : '';
    if ((suf === 'k' || suf === 'khz') && u === 'hz') x *= 1000;
    else if (suf === 's' && u === 'ms') x *= 1000;
    else if (suf === 'ms' && u === 's') x /= 1000;
    var lo = pLo(p), hi = pHi(p);
    x = clamp(x, Math.min(lo, hi), Math.max(lo, hi));
    if (p.type === 'int') x = Math.round(x);
    return x;
}

function elementFor(p, hint) {
    var kind = kindOf(p);
    var codes = kind === 'bool' ? BOOL_CODES : kind === 'enum' ? ENUM_CODES : NUMBER_CODES;
    if (hint && typeof hint.element === 'string') {
        var c = hint.element.toUpperCase();
        if (codes.indexOf(c) >= 0) return c;
    }
    if (kind === 'bool') return 'B02';
    if (kind === 'enum') return optionsOf(p).length <= 5 ? 'B06' : 'S01';
    if (isMix(p)) return 'L06';
    var steps = stepCount(p);
    if (steps >= 1 && steps <= 12) return 'K03';
    if (isBipolar(p)) return 'K02';
    return 'K01';
}

// The starting value of a parameter: a usable `values` entry, else its default. A numeric
// parameter never starts at a non-number.
function startValue(p, values) {
    var has = values && typeof values === 'object' && Object.prototype.hasOwnProperty.call(values, p.id);
    var v = has ? values[p.id] : p['default'];
    if (kindOf(p) === 'number' && !isNum(v)) v = isNum(p['default']) ? p['default'] : pLo(p);
    return v;
}
