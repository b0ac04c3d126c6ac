// Shared page utilities: selectors, escaping, icons, ids, seeded numbers and text formats.
var root = document.getElementById('zb-plugin');
var API_BASE = 'https://zembroline.com';
var TABS = [
    { id: 'agent', label: 'Talvenor' },
    { id: 'library', label: 'Library' },
    { id: 'tools', label: 'Tools' },
    { id: 'timbra', label: 'Timbra' },
    { id: 'sounds', label: 'Sounds' },
    { id: 'plugins', label: 'Plugins' },
];

function $(selector, scope) {
    return (scope || root).querySelector(selector);
}

function $$(selector, scope) {
    return Array.prototype.slice.call((scope || root).querySelectorAll(selector));
}

var ESC_MAP = { '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;', "'": '&#39;' };

// Every user, service or file text that enters markup passes through here.
function esc(value) {
    if (value === null || value === undefined) return '';
    return String(value).replace(/[&<>"']/g, function (c) { return ESC_MAP[c]; });
}

function ic(name, extra) {
    return '<svg class="ic' + (extra ? ' ' + esc(extra) : '') + '" aria-hidden="true"><use href="#i-' + esc(name) + '"></use></svg>';
}

// 32-bit FNV-1a over UTF-16 code units.
function hash(text) {
    var s = String(text);
    var h = 2166136261;
    for (var i = 0; i < s.length; i++) {
        h ^= s.charCodeAt(i);
        h = Math.imul(h, 16777619);
    }
    return h >>> 0;
}

// Mulberry32: waveform drawings and cover art depend on the same seed giving the same numbers.
function rng(seed) {
    var a = hash(String(seed));
    return function () {
        a = (a + 0x6D2B79F5) | 0;
        var t = a;
        t = Math.imul(t ^ (t >>> 15), t | 1);
        t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
        return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
    };
}

var idCounter = 0;
function newId(prefix) {
    idCounter++;
    return (prefix === undefined ? 'a' : prefix) + idCounter.toString(36);
}

function fmtTempo(t) {
    return String(Math.round(Number(t) * 100) / 100);
}

function fmtDur(s) {
    var total = Math.max(0, Math.round(Number(s) || 0));
    var sec = total % 60;
    return Math.floor(total / 60) + ':' + (sec < 10 ? '0' : '') + sec;
}

function nowTime() {
    return new Date().toLocaleTimeString([], { hour: 'numeric', minute: '2-digit' });
}

function titleCase(s) {
    return String(s || '').replace(/\s+/g, ' ').trim().replace(/(^|\s)(\S)/g, function (m, sp, ch) { return sp + ch.toUpperCase(); }).slice(0, 28);
}

function whenLabel(iso) {
    var d = new Date(iso);
    if (isNaN(d.getTime())) return '';
    var now = new Date();
    var startToday = new Date(now.getFullYear(), now.getMonth(), now.getDate()).getTime();
    var t = d.getTime();
    if (t >= startToday && t < startToday + 86400000) return 'Today, ' + d.toLocaleTimeString([], { hour: 'numeric', minute: '2-digit' });
    if (t >= startToday - 86400000 && t < startToday) return 'Yesterday';
    return d.toLocaleDateString('en', { month: 'short', day: 'numeric' });
}

function isObj(v) {
    return v !== null && typeof v === 'object' && !Array.isArray(v);
}

// Calls a page function that a later script (or a later view) defines, when it exists.
function callIf(name) {
    var fn = window[name];
    if (typeof fn !== 'function') return undefined;
    return fn.apply(null, Array.prototype.slice.call(arguments, 1));
}
