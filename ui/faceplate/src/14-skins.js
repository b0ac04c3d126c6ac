// Skins: reading both document versions, filtering token values and skin stylesheets, applying
// a skin to one faceplate's root, the legibility rules and the keyboard theme.

var BASE_NAMES = ['zembroline', 'arcade', 'stainless', 'analog', 'neon', 'paper'];
var DIM_VALUES = {
    knob: ['disc', 'skirted', 'faceted', 'pixel', 'led', 'ink', 'dome'],
    meter: ['bar', 'led', 'needle', 'pixel', 'lightbar', 'hatched'],
    motion: ['smooth', 'stepped', 'mechanical', 'bouncy', 'instant'],
    lighting: ['none', 'soft', 'neon', 'backlit', 'crt'],
    shape: ['round', 'pill', 'sharp', 'chamfer', 'pixel', 'wobble'],
};
var TEXTURES = ['grain', 'brushed', 'scanlines', 'ruled', 'wood', 'screws', 'lightbar', 'brackets', 'horizon'];
var FAMILIES = [
    ['knobs', ['zb-knob']],
    ['sliders', ['zb-fader', 'zb-slider', 'zb-vbar']],
    ['buttons', ['zb-btn', 'zb-seg', 'zb-flip']],
    ['selectors', ['zb-dd', 'zb-preset', 'zb-stepper']],
    ['meters', ['zb-meters', 'zb-vu', 'zbfp-meter']],
    ['displays', ['zb-screen', 'zb-xy']],
    ['panels', ['zb-panel']],
    ['header', ['zb-header']],
    ['footer', ['zb-footer']],
    ['chassis', ['zb-chassis']],
];
var SCALED = ['label-size', 'value-size', 'section-size', 'wordmark-size', 'body-size', 'tip-size'];
var skinCounter = 0;

function isObj(x) {
    return x !== null && typeof x === 'object' && !Array.isArray(x);
}

function lower(x) {
    return typeof x === 'string' ? x.toLowerCase() : '';
}

// ---- colours

function readColour(s) {
    if (typeof s !== 'string') return null;
    s = s.trim();
    var m = /^#([0-9a-f]{3,8})$/i.exec(s);
    if (m) {
        var h = m[1];
        if (h.length === 3 || h.length === 4) h = h.replace(/./g, '$&$&');
        if (h.length !== 6 && h.length !== 8) return null;
        return {
            r: parseInt(h.slice(0, 2), 16),
            g: parseInt(h.slice(2, 4), 16),
            b: parseInt(h.slice(4, 6), 16),
            a: h.length === 8 ? parseInt(h.slice(6, 8), 16) / 255 : 1,
        };
    }
    m = /^rgba?\(([^()]*)\)$/i.exec(s);
    if (!m) return null;
    var parts = m[1].trim().split(/[\s,\/]+/);
    if (parts.length < 3 || parts.length > 4) return null;
    var n = [];
    for (var i = 0; i < parts.length; i++) {
        if (!/^[+-]?(\d+\.?\d*|\.\d+)$/.test(parts[i])) return null;
        n.push(parseFloat(parts[i]));
    }
    return { r: n[0], g: n[1], b: n[2], a: n.length === 4 ? n[3] : 1 };
}

function channel(c) {
    c = clamp(c, 0, 255) / 255;
    return c <= 0.03928 ? c / 12.92 : Math.pow((c + 0.055) / 1.055, 2.4);
}

function rgbOf(c) {
    if (Array.isArray(c)) return { r: c[0], g: c[1], b: c[2] };
    return c;
}

function luminance(c) {
    c = rgbOf(c);
    return 0.2126 * channel(c.r) + 0.7152 * channel(c.g) + 0.0722 * channel(c.b);
}

function contrast(a, b) {
    var la = luminance(a), lb = luminance(b);
    return (Math.max(la, lb) + 0.05) / (Math.min(la, lb) + 0.05);
}

function hueSat(c) {
    var r = c.r / 255, g = c.g / 255, b = c.b / 255;
    var max = Math.max(r, g, b), min = Math.min(r, g, b), d = max - min;
    var h = 0;
    if (d > 0) {
        if (max === r) h = 60 * (((g - b) / d) % 6);
        else if (max === g) h = 60 * ((b - r) / d + 2);
        else h = 60 * ((r - g) / d + 4);
    }
    if (h < 0) h += 360;
    return { h: h, s: max > 0 ? d / max : 0 };
}

// Colour texts that a version-1 palette may hold.
function colourish(s) {
    if (typeof s !== 'string') return false;
    s = s.trim();
    return /^#[0-9a-f]{3,8}$/i.test(s) || /^rgba?\([0-9 .,%]*\)$/i.test(s) || /^hsla?\([0-9 .,%deg]*\)$/i.test(s) || /^transparent$/i.test(s);
}

// ---- filters

function balanced(s) {
    var depth = 0, quote = '';
    for (var i = 0; i < s.length; i++) {
        var ch = s[i];
        if (quote) {
            if (ch === quote) quote = '';
        } else if (ch === '"' || ch === "'") quote = ch;
        else if (ch === '(') depth++;
        else if (ch === ')') {
            if (--depth < 0) return false;
        }
    }
    return depth === 0 && !quote;
}

function filterToken(v) {
    if (typeof v === 'number') return isFinite(v) ? String(v) : null;
    if (typeof v !== 'string') return null;
    var s = v.trim();
    if (!s || s.length > 600) return null;
    if (!/^[A-Za-z0-9_\s\-#%(),.\/:"'+*]+$/.test(s)) return null;
    if (/url\s*\(|expression|javascript|image-set|@|\\/i.test(s)) return null;
    // An opened comment would swallow the declarations after it, like an open quote.
    if (s.indexOf('/*') >= 0 || s.indexOf('*/') >= 0) return null;
    return balanced(s) ? s : null;
}

function tokenName(k) {
    var n = String(k).replace(/^--/, '');
    return Object.prototype.hasOwnProperty.call(TOKEN_SET, n) ? n : null;
}

function tokenDecls(obj) {
    var out = [];
    if (!isObj(obj)) return out;
    for (var k in obj) {
        var n = tokenName(k);
        var v = n ? filterToken(obj[k]) : null;
        if (n && v !== null) out.push('--' + n + ':' + v);
    }
    return out;
}

// A data address safe to put inside url("...").
function assetAddress(assets, p) {
    if (!isObj(assets) || typeof p !== 'string') return null;
    var key = p.replace(/^\.\//, '');
    var v = Object.prototype.hasOwnProperty.call(assets, key) ? assets[key] : null;
    if (typeof v !== 'string' || !/^data:/i.test(v) || /["\\\r\n<>]/.test(v)) return null;
    return v;
}

function splitTop(s, sep) {
    var parts = [], depth = 0, quote = '', cur = '';
    for (var i = 0; i < s.length; i++) {
        var ch = s[i];
        if (quote) {
            if (ch === quote) quote = '';
        } else if (ch === '"' || ch === "'") quote = ch;
        else if (ch === '(' || ch === '[') depth++;
        else if (ch === ')' || ch === ']') depth--;
        else if (ch === sep && depth === 0) {
            parts.push(cur);
            cur = '';
            continue;
        }
        cur += ch;
    }
    parts.push(cur);
    return parts;
}

function importantBlock(block) {
    var out = [];
    splitTop(block.replace(/[{}]/g, ''), ';').forEach(function (d) {
        d = d.trim();
        if (!d || d.indexOf(':') < 0) return;
        if (!/!\s*important$/i.test(d) && d.slice(0, 2) !== '--') d += ' !important';
        out.push(d);
    });
    return out.length ? out.join('; ') + ';' : '';
}

function scopeSelectors(prelude, scope) {
    var out = [];
    splitTop(prelude, ',').forEach(function (sel) {
        sel = sel.trim();
        if (!sel) return;
        if (/^(:root|html|body)/i.test(sel)) out.push(scope);
        else if (/^\.zbfp(?![A-Za-z0-9_-])/.test(sel)) out.push(scope + sel.slice(5));
        else out.push(scope + ' ' + sel);
    });
    return out;
}

// The end of the balanced block that opens at text[open] ("{"), or -1.
function blockEnd(t, open) {
    var depth = 0, quote = '';
    for (var i = open; i < t.length; i++) {
        var ch = t[i];
        if (quote) {
            if (ch === quote) quote = '';
        } else if (ch === '"' || ch === "'") quote = ch;
        else if (ch === '{') depth++;
        else if (ch === '}' && --depth === 0) return i;
    }
    return -1;
}

function scopeRules(t, scope) {
    var out = [];
    var i = 0;
    while (i < t.length) {
        while (i < t.length && /[\s;}]/.test(t[i])) i++;
        if (i >= t.length) break;
        var open = t.indexOf('{', i);
        var semi = t.indexOf(';', i);
        if (t[i] === '@' && semi >= 0 && (open < 0 || semi < open)) {
            i = semi + 1; // statement at-rules (import, charset, namespace, layer list) go
            continue;
        }
        if (open < 0) break;
        var end = blockEnd(t, open);
        if (end < 0) break;
        var prelude = t.slice(i, open).trim();
        var inner = t.slice(open + 1, end);
        i = end + 1;
        if (prelude[0] === '@') {
            var name = lower((/^@([-a-zA-Z]+)/.exec(prelude) || ['', ''])[1]);
            if (name === 'keyframes' || name === '-webkit-keyframes') out.push(prelude + '{' + inner + '}');
            else if (name === 'media' || name === 'supports' || name === 'container') {
                var body = scopeRules(inner, scope);
                if (body) out.push(prelude + '{' + body + '}');
            }
            continue;
        }
        var sels = scopeSelectors(prelude, scope);
        var decls = importantBlock(inner);
        if (sels.length && decls) out.push(sels.join(', ') + ' { ' + decls + ' }');
    }
    return out.join('\n');
}

// Drops a CSS function call with its balanced arguments, leaving `none`.
function dropFunctions(s, re) {
    var m;
    while ((m = re.exec(s)) !== null) {
        var start = m.index + m[1].length;
        var j = m.index + m[0].length, depth = 1, quote = '';
        for (; j < s.length && depth > 0; j++) {
            var ch = s[j];
            if (quote) {
                if (ch === quote) quote = '';
            } else if (ch === '"' || ch === "'") quote = ch;
            else if (ch === '(') depth++;
            else if (ch === ')') depth--;
        }
        s = s.slice(0, start) + 'none' + s.slice(j);
        re.lastIndex = 0;
    }
    return s;
}

function scopeSkinCss(css, scope, assets) {
    if (typeof css !== 'string' || !css) return '';
    // Escapes could spell any word the filter looks for, so they go first.
    var t = css.replace(/\\/g, '');
    t = t.replace(/\/\*[\s\S]*?(\*\/|$)/g, '');
    t = t.replace(/<\s*\/?\s*style/gi, '');
    t = t.replace(/url\s*\(\s*(?:"([^"]*)"|'([^']*)'|([^)]*?))\s*\)/gi, function (all, a, b, c) {
        var p = a !== undefined ? a : b !== undefined ? b : c;
        var addr = assetAddress(assets, String(p).trim());
        return addr ? 'url("' + addr + '")' : 'none';
    });
    t = dropFunctions(t, /(^|[^A-Za-z0-9_-])(?:-webkit-)?(?:image-set|image|cross-fade)\s*\(/gi);
    t = t.replace(/expression\s*\(/gi, '(').replace(/javascript\s*:/gi, '').replace(/behavior\s*:/gi, '').replace(/-moz-binding/gi, '');
    t = t.replace(/position\s*:\s*fixed/gi, 'position: absolute');
    return scopeRules(t, scope);
}

// ---- version 1

function convertV1(d) {
    var out = { skin: 2, base: 'zembroline', tokens: {} };
    var tk = out.tokens;
    var pal = isObj(d.palette) ? d.palette : {};
    function col(k) {
        return colourish(pal[k]) ? pal[k].trim() : null;
    }
    function put(names, v) {
        if (v !== null && v !== undefined) names.forEach(function (n) {
            tk[n] = v;
        });
    }
    put(['chassis-bg', 'surface-solid', 'bg'], col('bg'));
    put(['screen', 'surface-2'], col('panel'));
    var bg = readColour(col('bg'));
    if (bg) tk.surface = luminance(bg) > 0.35 ? 'rgba(0,0,0,.05)' : 'rgba(255,255,255,.035)';
    var panel = readColour(col('panel'));
    if (panel) {
        var cands = [col('text'), col('dim'), col('accent'), '#ffffff', '#0b0b0d'].filter(function (c) {
            return c && readColour(c);
        });
        var pick = null, best = null, bestC = -1;
        for (var i = 0; i < cands.length; i++) {
            var c = contrast(readColour(cands[i]), panel);
            if (pick === null && c >= 4.5) pick = cands[i];
            if (c > bestC) {
                bestC = c;
                best = cands[i];
            }
        }
        tk['screen-ink'] = pick || best;
    }
    put(['line', 'line-strong'], col('line'));
    put(['ink', 'header-ink'], col('text'));
    put(['ink-2', 'ink-3'], col('dim'));
    put(['accent'], col('accent'));
    put(['btn-on-bg', 'seg-on-bg'], col('on'));
    put(['btn-on-ink', 'seg-on-ink'], col('onText'));
    put(['tip-bg'], col('popover'));
    put(['focus'], col('focus'));
    if (col('onLine')) tk['btn-on-border'] = '1px solid ' + col('onLine');
    var sh = isObj(d.shape) ? d.shape : {};
    if (isNum(sh.radius)) tk['radius-chassis'] = clamp(sh.radius, 0, 32) + 'px';
    if (isNum(sh.controlRadius)) {
        tk['radius-ctl'] = clamp(sh.controlRadius, 0, 20) + 'px';
        tk['radius-panel'] = clamp(sh.controlRadius + 4, 0, 24) + 'px';
    }
    if (sh.corner === 'chamfer') out.shape = 'chamfer';
    else if (sh.corner === 'square') out.shape = 'sharp';
    var kn = isObj(d.knob) ? d.knob : {};
    if (colourish(kn.track)) tk['arc-track'] = kn.track.trim();
    if (colourish(kn.pointer)) tk['pointer-color'] = kn.pointer.trim();
    if (colourish(kn.cap)) tk['knob-body'] = kn.cap.trim();
    var styles = { ring: 'disc', pixel: 'pixel', facet: 'faceted', led: 'led', dial: 'skirted' };
    if (typeof kn.style === 'string' && Object.prototype.hasOwnProperty.call(styles, kn.style)) out.knob = styles[kn.style];
    var ov = { scanlines: 'scanlines', grain: 'grain', brushed: 'brushed', grid: 'brackets' };
    out.texture = typeof d.overlay === 'string' && Object.prototype.hasOwnProperty.call(ov, d.overlay) ? [ov[d.overlay]] : [];
    var title = isObj(d.title) ? d.title : {};
    if (title.case === 'none') tk['wordmark-case'] = 'none';
    if (title.glow !== undefined) out.glow = title.glow === true;
    var f = isObj(d.fonts) ? d.fonts : {};
    var fonts = { families: {} };
    if (typeof f.display === 'string') {
        fonts.families['zbskin-display'] = f.display;
        fonts.display = 'zbskin-display';
        if (f.labels !== false) fonts.label = 'zbskin-display';
    }
    if (typeof f.body === 'string') {
        fonts.families['zbskin-body'] = f.body;
        fonts.body = 'zbskin-body';
        fonts.value = 'zbskin-body';
    }
    if (f.scale !== undefined) fonts.scale = f.scale;
    out.fonts = fonts;
    ['name', 'background', 'pixelated', 'css'].forEach(function (k) {
        if (d[k] !== undefined) out[k] = d[k];
    });
    var lay = isObj(d.layout) ? d.layout : {};
    var hero = Array.isArray(lay.hero) ? lay.hero.slice(0, 4).map(String) : [];
    var order = Array.isArray(lay.order) ? lay.order.map(String) : [];
    return { doc: out, hero: hero, order: order };
}

function isVersion1(d) {
    return d.skin === 1 || (d.skin === undefined && (d.palette !== undefined || d.knob !== undefined));
}

// ---- applying

function applySkin(root, bundle) {
    var doc = root.ownerDocument;
    var b = isObj(bundle) ? bundle : {};
    var d = isObj(b.json) ? b.json : {};
    var assets = isObj(b.assets) ? b.assets : {};
    var v1 = isVersion1(d);
    var hero = [], order = [];
    if (v1) {
        var c = convertV1(d);
        d = c.doc;
        hero = c.hero;
        order = c.order;
    }
    var id = 's' + ++skinCounter;
    root.setAttribute('data-skin', id);
    var scope = '.zbfp[data-skin="' + id + '"]';
    var base = BASE_NAMES.indexOf(lower(d.base)) >= 0 ? lower(d.base) : 'zembroline';
    root.setAttribute('data-base', base);
    var info = BASE_INFO[base];
    var chosen = {};
    Object.keys(DIM_VALUES).forEach(function (dim) {
        var v = lower(d[dim]);
        if (DIM_VALUES[dim].indexOf(v) >= 0) {
            chosen[dim] = v;
            root.setAttribute('data-' + dim, v);
        }
    });
    if (!chosen.meter && info.implies.meter === 'needle') root.setAttribute('data-meter', 'needle');
    var meterStyle = chosen.meter || info.implies.meter;
    root.setAttribute('data-meter-style', meterStyle);
    var tex = Array.isArray(d.texture) ? d.texture.map(lower).filter(function (t) {
        return TEXTURES.indexOf(t) >= 0;
    }) : info.textures;
    root.setAttribute('data-tex', tex.join(' '));
    if (d.glow === true) root.classList.add('title-glow');

    var css = [];
    var fonts = isObj(d.fonts) ? d.fonts : {};
    var fams = isObj(fonts.families) ? fonts.families : {};
    var valid = {};
    for (var fam in fams) {
        var addr = assetAddress(assets, fams[fam]);
        if (!addr || !/^[A-Za-z0-9_ .-]{1,40}$/.test(fam)) continue;
        valid[fam] = true;
        css.push('@font-face { font-family: "' + fam + '-' + id + '"; src: url("' + addr + '"); font-display: block; }');
        css.push('@font-face { font-family: "' + fam + '"; src: url("' + addr + '"); font-display: block; }');
    }
    var decls = tokenDecls(d.tokens);
    ['display', 'label', 'value', 'body'].forEach(function (role) {
        var fam = fonts[role];
        if (typeof fam === 'string' && valid[fam]) decls.push('--font-' + role + ':"' + fam + '-' + id + '","ZB Manrope",sans-serif');
    });
    var scale = isNum(fonts.scale) ? clamp(fonts.scale, 0.7, 1.4) : 1;
    if (scale !== 1) {
        SCALED.forEach(function (n) {
            var bv = info.sizes[n] || TOKEN_SET[n] || '12px';
            decls.push('--' + n + ':calc(' + bv + ' * ' + scale + ')');
        });
    }
    if (decls.length) css.push(scope + ' { ' + decls.join('; ') + '; }');
    var els = isObj(d.elements) ? d.elements : {};
    FAMILIES.forEach(function (f) {
        var rec = els[f[0]];
        if (!isObj(rec)) return;
        var sel = f[1].map(function (c) {
            return scope + ' .' + c;
        }).join(', ');
        var fd = tokenDecls(isObj(rec.tokens) ? rec.tokens : rec);
        if (f[0] === 'knobs' && typeof rec.knob === 'string' && KNOB_SETS[lower(rec.knob)]) {
            fd = KNOB_SETS[lower(rec.knob)].map(function (t) {
                return '--' + t[0] + ':' + t[1];
            }).concat(fd);
        }
        if (fd.length) css.push(sel + ' { ' + fd.join('; ') + '; }');
    });
    var art = null;
    var bgd = isObj(d.background) ? d.background : {};
    var img = assetAddress(assets, bgd.image);
    if (img) {
        var fit = bgd.fit === 'tile' ? 'tile' : bgd.fit === 'contain' ? 'contain' : 'cover';
        var tile = isNum(bgd.tile) ? clamp(bgd.tile, 8, 1024) : 128;
        var pos = ['top', 'bottom', 'left', 'right', 'center'].indexOf(bgd.position) >= 0 ? bgd.position : 'center';
        var op = isNum(bgd.opacity) ? clamp(bgd.opacity, 0, 1) : 1;
        css.push(scope + ' .zbfp-art { background-image: url("' + img + '") !important; background-size: ' + (fit === 'tile' ? tile + 'px ' + tile + 'px' : fit) +
            ' !important; background-repeat: ' + (fit === 'tile' ? 'repeat' : 'no-repeat') + ' !important; background-position: ' + pos +
            ' !important; opacity: ' + op + ' !important;' + (d.pixelated === true ? ' image-rendering: pixelated !important;' : '') + ' }');
        art = true;
    }
    if (!v1 && typeof b.css === 'string' && b.css) {
        var scoped = scopeSkinCss(b.css, scope, assets);
        if (scoped) css.push(scoped);
    }
    var styles = [];
    if (css.length) {
        var st = doc.createElement('style');
        st.setAttribute('data-zb-skin', id);
        st.textContent = css.join('\n');
        doc.head.appendChild(st);
        styles.push(st);
    }
    return { id: id, scope: scope, styles: styles, name: typeof d.name === 'string' ? d.name : '', hero: hero, order: order, art: art, meterStyle: meterStyle };
}

// ---- computed tokens, legibility, keyboard theme

function computedToken(root, name) {
    var win = root.ownerDocument.defaultView;
    if (!win || !win.getComputedStyle) return '';
    var cs = win.getComputedStyle(root);
    var seen = 0;
    function resolve(v) {
        // Browsers give resolved values; a bare DOM may leave var() in place.
        return v.replace(/var\(\s*--([A-Za-z0-9_-]+)\s*(?:,([^()]*(?:\([^()]*\)[^()]*)*))?\)/g, function (all, n, fb) {
            if (++seen > 50) return '';
            var r = cs.getPropertyValue('--' + n).trim();
            return r ? resolve(r) : fb !== undefined ? resolve(fb.trim()) : '';
        });
    }
    return resolve(String(cs.getPropertyValue('--' + name) || '').trim()).trim();
}

var LEGIBLE_PAIRS = [
    ['ink', 'surface-solid', 4.5],
    ['ink-2', 'surface-solid', 3],
    ['screen-ink', 'screen', 4.5],
    ['btn-on-ink', 'btn-on-bg', 4.5],
    ['seg-on-ink', 'seg-on-bg', 4.5],
    ['tip-ink', 'tip-bg', 4.5],
    ['accent-ink', 'accent', 4.5],
];

function legibility(root, scope) {
    var doc = root.ownerDocument;
    var fixes = {};
    LEGIBLE_PAIRS.forEach(function (pr) {
        var fg = readColour(computedToken(root, pr[0]));
        var bg = readColour(computedToken(root, pr[1]));
        if (!fg || !bg || bg.a < 0.95) return;
        if (contrast(fg, bg) >= pr[2]) return;
        var white = { r: 255, g: 255, b: 255 }, black = { r: 11, g: 11, b: 13 };
        fixes[pr[0]] = contrast(white, bg) >= contrast(black, bg) ? '#ffffff' : '#0b0b0d';
    });
    var clip = readColour(computedToken(root, 'clip'));
    var hs = clip ? hueSat(clip) : null;
    if (!hs || !((hs.h <= 20 || hs.h >= 335) && hs.s >= 0.45)) fixes.clip = '#FF4D4D';
    var warn = readColour(computedToken(root, 'warn'));
    hs = warn ? hueSat(warn) : null;
    if (!hs || !(hs.h >= 20 && hs.h <= 65 && hs.s >= 0.4)) fixes.warn = '#FFC53D';
    var decls = Object.keys(fixes).map(function (k) {
        return '--' + k + ': ' + fixes[k] + ' !important';
    });
    var css = '@layer zbfp-legible {\n';
    if (decls.length) css += scope + ' { ' + decls.join('; ') + '; }\n';
    // The root stays in its place, so a skin cannot move its faceplate over the page around it.
    css += scope + ' { position: relative !important; inset: auto !important; }\n';
    css += scope + ' .zb-made { display: inline-flex !important; visibility: visible !important; opacity: 1 !important; transform: none !important; clip-path: none !important; clip: auto !important; }\n';
    css += scope + ' .zb-made img { display: inline-block !important; width: 14px !important; height: 14px !important; visibility: visible !important; opacity: 1 !important; }\n';
    css += scope + ' .zb-label, ' + scope + ' .zb-value, ' + scope + ' .zb-section-label, ' + scope + ' .zb-knob__ptr, ' + scope + ' .zb-cap, ' + scope +
        ' .zb-fill { visibility: visible !important; opacity: 1 !important; }\n';
    css += scope + ' .zb-label, ' + scope + ' .zb-value { display: block !important; }\n}';
    var st = doc.createElement('style');
    st.setAttribute('data-zb-skin', root.getAttribute('data-skin') || '');
    st.textContent = css;
    doc.head.appendChild(st);
    return { fixes: fixes, style: st };
}

function keyboardTheme(root, fixes) {
    function tok(n) {
        if (fixes && Object.prototype.hasOwnProperty.call(fixes, n)) return fixes[n];
        return computedToken(root, n);
    }
    function solid(n, fb) {
        var v = tok(n);
        return readColour(v) ? v : fb;
    }
    var white = tok('key-white') || '#f3f4f2';
    var wc = readColour(white);
    var light = !wc || luminance(wc) > 0.35;
    var t = {
        white: white,
        bg: solid('surface-solid', light ? '#1b1d20' : '#0e0e11'),
        bar: solid('surface-solid', '#18181d'),
        line: solid('line-strong', solid('line', '#262626')),
        ink: solid('ink', '#fafaf9'),
        dim: solid('ink-2', '#a1a1aa'),
        black: tok('key-black') || '#15181b',
        keyline: tok('key-line') || 'rgba(0,0,0,.35)',
        radius: tok('key-radius') || '4px',
        label: light ? 'rgba(0,0,0,.5)' : 'rgba(255,255,255,.6)',
        labelOn: tok('accent-ink') || '#0e0e11',
    };
    var font = tok('font-label');
    if (font) t.font = font;
    var acc = tok('key-down') || tok('accent');
    if (acc) t.accent = acc;
    return t;
}
