// On-screen piano keyboard for the slot face: pointer and computer-key playing, outside
// lights, skin themes. Sets one global, ZBKeyboard.
(function () {
    'use strict';

    var NAMES = ['C', 'C#', 'D', 'D#', 'E', 'F', 'F#', 'G', 'G#', 'A', 'A#', 'B'];
    var BLACK = { 1: -0.12, 3: 0.12, 6: -0.15, 8: 0, 10: 0.15 };
    var KEYMAP = { KeyA: 0, KeyW: 1, KeyS: 2, KeyE: 3, KeyD: 4, KeyF: 5, KeyT: 6, KeyG: 7, KeyY: 8, KeyH: 9, KeyU: 10, KeyJ: 11, KeyK: 12 };
    var THEME_KEYS = ['bg', 'bar', 'line', 'ink', 'dim', 'font', 'white', 'black', 'keyline', 'radius', 'label', 'label-on'];
    var NON_TEXT_INPUTS = ['button', 'checkbox', 'radio', 'range', 'submit', 'reset', 'color', 'file', 'image'];
    var BLACK_H = 0.62;
    var STYLE_ID = 'zbkb-style-1';
    var ACCENT = '#4ad1e0';

    var CSS = [
        '.zbkb{--accent:' + ACCENT + ';position:relative;display:block;width:100%;box-sizing:border-box;background:#0e0e11;border:1px solid #262626;border-radius:6px;color:#fafaf9;font-family:Manrope,system-ui,-apple-system,"Segoe UI",Roboto,sans-serif;overflow:hidden;outline:none;user-select:none;-webkit-user-select:none}',
        '.zbkb *,.zbkb *::before,.zbkb *::after{box-sizing:border-box}',
        '.zbkb:focus-visible{box-shadow:inset 0 0 0 1px var(--accent)}',
        '.zbkb-bar{display:flex;align-items:center;gap:8px;height:24px;padding:0 8px;background:#18181d;border-bottom:1px solid #262626}',
        '.zbkb-dot{width:5px;height:5px;border-radius:50%;background:var(--accent);box-shadow:0 0 6px var(--accent);flex:none}',
        '.zbkb-lb{font-size:9px;font-weight:600;letter-spacing:.14em;text-transform:uppercase;color:#a1a1aa;white-space:nowrap}',
        '.zbkb-hint{opacity:.6}',
        '.zbkb-sp{flex:1 1 auto}',
        '.zbkb-val{font-size:10px;font-weight:600;letter-spacing:.1em;text-transform:uppercase;color:#fafaf9;font-variant-numeric:tabular-nums;white-space:nowrap}',
        '.zbkb-oct{display:flex;align-items:center;gap:6px}',
        '.zbkb-range{min-width:46px;text-align:center}',
        '.zbkb .zbkb-oct button{width:18px!important;height:16px!important;min-width:0!important;min-height:0!important;margin:0!important;padding:0!important;display:inline-flex!important;align-items:center!important;justify-content:center!important;background:transparent!important;border:1px solid #262626!important;border-radius:3px!important;color:#a1a1aa!important;font:600 11px/1 inherit!important;box-shadow:none!important;text-transform:none!important;letter-spacing:0!important;cursor:pointer!important;opacity:1!important;transition:color 80ms,border-color 80ms,background-color 80ms!important}',
        '.zbkb .zbkb-oct button:hover{color:#fafaf9!important;border-color:#3a3a42!important;background:#1e1e24!important}',
        '.zbkb .zbkb-oct button:active{background:rgba(124,92,255,0.18)!important;color:#cabfff!important;box-shadow:inset 0 0 0 1px rgba(124,92,255,0.6)!important}',
        '.zbkb .zbkb-oct button:disabled{opacity:.35!important;cursor:default!important}',
        '.zbkb-bed{position:relative;height:84px;background:#08080a;touch-action:none}',
        '.zbkb-keys{position:absolute;left:0;right:0;top:0;bottom:0}',
        '.zbkb-felt{position:absolute;left:0;right:0;top:0;height:4px;background:linear-gradient(180deg,#050506,#0c0c0f);border-bottom:1px solid #1d1d22;z-index:5;pointer-events:none}',
        '.zbkb-shade{position:absolute;left:0;right:0;top:4px;height:10px;background:linear-gradient(180deg,rgba(0,0,0,.5),rgba(0,0,0,0));z-index:4;pointer-events:none}',
        '.zbkb-qw{position:absolute;top:0;height:2px;background:var(--accent);opacity:.55;z-index:6;pointer-events:none;transition:left 140ms,width 140ms}',
        '.zbkb-qw[hidden]{display:none}',
        '.zbkb-k{position:absolute;top:0}',
        '.zbkb-k::before,.zbkb-k::after{content:"";position:absolute;inset:0;border-radius:inherit;pointer-events:none;opacity:0;transition:opacity 90ms}',
        '.zbkb-k::before{box-shadow:0 0 16px 1px var(--accent)}',
        '.zbkb-k::after{background:linear-gradient(180deg,color-mix(in srgb,var(--accent) 70%,#fff),var(--accent) 45%,color-mix(in srgb,var(--accent) 70%,#000))}',
        '.zbkb-k.on::before{opacity:.55}',
        '.zbkb-k.on::after{opacity:.92}',
        '.zbkb-k.ext:not(.on)::after{opacity:var(--xo)}',
        '.zbkb-w{bottom:0;background:linear-gradient(180deg,#2b2b32,#25252b 55%,#1f1f25);box-shadow:inset -1px 0 0 #0b0b0d,inset 0 -4px 0 #303038;border-radius:0 0 3px 3px;z-index:1}',
        '.zbkb-w.zbkb-last{box-shadow:inset 0 -4px 0 #303038}',
        '.zbkb-w.on{box-shadow:inset -1px 0 0 #0b0b0d,inset 0 -2px 0 #303038}',
        '.zbkb-w.zbkb-last.on{box-shadow:inset 0 -2px 0 #303038}',
        '.zbkb-b{height:62%;background:linear-gradient(180deg,#0a0a0c,#131317 78%,#1b1b20);border:1px solid #040405;border-top:0;border-radius:0 0 2px 2px;box-shadow:inset 0 -3px 0 #27272d,0 2px 3px rgba(0,0,0,.5);z-index:2}',
        '@media (hover:hover){.zbkb-w:hover{filter:brightness(1.08)}.zbkb-b:hover{filter:brightness(1.3)}}',
        '.zbkb-c{position:absolute;left:0;right:0;bottom:8px;text-align:center;font-size:9px;font-weight:600;text-transform:uppercase;color:rgba(161,161,170,.65);pointer-events:none;z-index:3}',
        '.zbkb-w.on .zbkb-c{color:rgba(14,14,17,.8)}',
        '.zbkb-tight .zbkb-c{display:none}',
        '.zbkb-th{background:var(--kb-bg,#0e0e11);border-color:var(--kb-line,#262626);color:var(--kb-ink,#fafaf9);font-family:var(--kb-font,Manrope,system-ui,-apple-system,"Segoe UI",Roboto,sans-serif)}',
        '.zbkb-th .zbkb-bar{background:var(--kb-bar,#18181d);border-bottom-color:var(--kb-line,#262626)}',
        '.zbkb-th .zbkb-lb{color:var(--kb-dim,#a1a1aa)}',
        '.zbkb-th .zbkb-val{color:var(--kb-ink,#fafaf9)}',
        '.zbkb.zbkb-th .zbkb-oct button{border-color:var(--kb-line,#262626)!important;color:var(--kb-dim,#a1a1aa)!important;background:transparent!important}',
        '.zbkb.zbkb-th .zbkb-oct button:hover{color:var(--kb-ink,#fafaf9)!important;background:transparent!important}',
        '.zbkb-th .zbkb-bed{background:var(--kb-keyline,#08080a)}',
        '.zbkb-th .zbkb-felt{background:var(--kb-keyline,#08080a);border-bottom-color:var(--kb-keyline,#1d1d22)}',
        '.zbkb-th .zbkb-shade{display:none}',
        '.zbkb-th .zbkb-w{background:var(--kb-white,#2b2b32);border-radius:0 0 var(--kb-radius,3px) var(--kb-radius,3px);box-shadow:inset -1px 0 0 var(--kb-keyline,#0b0b0d),inset 0 -3px 0 rgba(0,0,0,.18),inset 0 1px 0 rgba(255,255,255,.5)}',
        '.zbkb-th .zbkb-w.zbkb-last{box-shadow:inset 0 -3px 0 rgba(0,0,0,.18),inset 0 1px 0 rgba(255,255,255,.5)}',
        '.zbkb-th .zbkb-b{background:var(--kb-black,#0a0a0c);border-color:var(--kb-keyline,#040405);border-radius:0 0 calc(var(--kb-radius,3px) * .7) calc(var(--kb-radius,3px) * .7);box-shadow:none}',
        '@media (hover:hover){.zbkb-th .zbkb-w:hover{filter:brightness(.94)}.zbkb-th .zbkb-b:hover{filter:brightness(1.35)}}',
        '.zbkb-th .zbkb-c{color:var(--kb-label,rgba(161,161,170,.65))}',
        '.zbkb-th .zbkb-w.on .zbkb-c{color:var(--kb-label-on,rgba(14,14,17,.8))}',
        '@media (prefers-reduced-motion:reduce){.zbkb-k::before,.zbkb-k::after,.zbkb-qw{transition:none}.zbkb .zbkb-oct button{transition:none!important}}',
    ].join('\n');

    function noteName(n) {
        return NAMES[n % 12] + (Math.floor(n / 12) - 1);
    }
    function isBlack(n) {
        return BLACK.hasOwnProperty(n % 12);
    }
    function clamp(x, lo, hi) {
        return x < lo ? lo : x > hi ? hi : x;
    }

    function normaliseRange(lo, hi) {
        lo = typeof lo === 'number' && isFinite(lo) ? Math.round(lo) : 36;
        hi = typeof hi === 'number' && isFinite(hi) ? Math.round(hi) : 96;
        lo = clamp(lo, 0, 127);
        hi = clamp(hi, 0, 127);
        if (hi < lo) {
            var t = lo;
            lo = hi;
            hi = t;
        }
        if (hi - lo < 12) {
            hi = Math.min(127, lo + 12);
            lo = Math.max(0, hi - 12);
        }
        if (isBlack(lo)) lo -= 1;
        if (isBlack(hi)) hi += 1;
        return [lo, hi];
    }

    function defaultBase(lo, hi) {
        if (lo <= 60 && hi >= 72) return 60;
        return clamp(Math.ceil(lo / 12) * 12, 0, 120);
    }

    function editable(t) {
        if (!t || !t.tagName) return false;
        var tag = t.tagName.toLowerCase();
        if (tag === 'textarea' || tag === 'select') return true;
        if (t.isContentEditable || (t.getAttribute && t.getAttribute('contenteditable') !== null && t.getAttribute('contenteditable') !== 'false')) return true;
        if (tag === 'input') return NON_TEXT_INPUTS.indexOf(String(t.type || 'text').toLowerCase()) < 0;
        return false;
    }

    function rethrow(e) {
        setTimeout(function () {
            throw e;
        }, 0);
    }

    function mountKeyboard(host, options) {
        if (!host || host.nodeType !== 1) throw new Error('ZBKeyboard.mountKeyboard: host element required');
        var o = options && typeof options === 'object' ? options : {};
        var doc = host.ownerDocument;
        var win = doc.defaultView;
        if (!doc.getElementById(STYLE_ID)) {
            var st = doc.createElement('style');
            st.id = STYLE_ID;
            st.textContent = CSS;
            (doc.head || doc.documentElement).appendChild(st);
        }
        var r0 = normaliseRange(o.low, o.high);
        var low = r0[0], high = r0[1];
        var base = defaultBase(low, high);
        var held = {}; // note -> count of user sources
        var ext = {}; // note -> velocity
        var pointers = {}; // pointer id -> note, null or 'silenced'
        var keysHeld = {}; // code -> note
        var alive = true;
        var keyEls = {};
        var whites = [];
        var blacks = [];

        function mk(tag, cls, attrs) {
            var e = doc.createElement(tag);
            if (cls) e.className = cls;
            if (attrs) for (var k in attrs) e.setAttribute(k, attrs[k]);
            return e;
        }
        var root = mk('div', 'zbkb', { tabindex: '0', role: 'group', 'aria-label': 'Piano keyboard' });
        var bar = mk('div', 'zbkb-bar');
        bar.appendChild(mk('span', 'zbkb-dot'));
        var keysLbl = mk('span', 'zbkb-lb');
        keysLbl.textContent = 'Keys';
        bar.appendChild(keysLbl);
        bar.appendChild(mk('span', 'zbkb-sp'));
        var oct = mk('div', 'zbkb-oct', { role: 'group', 'aria-label': 'Octave shift' });
        var down = mk('button', '', { type: 'button', 'data-d': '-1', 'aria-label': 'Octave down', title: 'Octave down' });
        down.textContent = '\u2212';
        var rangeEl = mk('span', 'zbkb-val zbkb-range', { 'aria-live': 'polite' });
        var up = mk('button', '', { type: 'button', 'data-d': '1', 'aria-label': 'Octave up', title: 'Octave up' });
        up.textContent = '+';
        oct.appendChild(down);
        oct.appendChild(rangeEl);
        oct.appendChild(up);
        bar.appendChild(oct);
        bar.appendChild(mk('span', 'zbkb-sp'));
        var hint = mk('span', 'zbkb-lb zbkb-hint', { title: 'Z / X shift the computer-keyboard octave' });
        hint.textContent = 'Z / X';
        bar.appendChild(hint);
        var kbdLbl = mk('span', 'zbkb-lb');
        kbdLbl.textContent = 'Kbd';
        bar.appendChild(kbdLbl);
        var kbdEl = mk('span', 'zbkb-val zbkb-kbd');
        bar.appendChild(kbdEl);
        root.appendChild(bar);
        var bed = mk('div', 'zbkb-bed');
        var keys = mk('div', 'zbkb-keys');
        bed.appendChild(keys);
        bed.appendChild(mk('div', 'zbkb-shade'));
        bed.appendChild(mk('div', 'zbkb-felt'));
        var marker = mk('div', 'zbkb-qw');
        bed.appendChild(marker);
        root.appendChild(bed);

        function pct(x) {
            return (x * 100).toFixed(4) + '%';
        }

        function paint(n) {
            var k = keyEls[n];
            if (!k) return;
            k.classList.toggle('on', (held[n] || 0) > 0);
            if (ext.hasOwnProperty(n)) {
                k.classList.add('ext');
                k.style.setProperty('--xo', (0.2 + (0.25 * ext[n]) / 127).toFixed(3));
            } else {
                k.classList.remove('ext');
                k.style.removeProperty('--xo');
            }
        }

        function build() {
            while (keys.firstChild) keys.removeChild(keys.firstChild);
            keyEls = {};
            whites = [];
            blacks = [];
            var n, wi = 0;
            for (n = low; n <= high; n++) if (!isBlack(n)) whites.push(n);
            var w = 1 / whites.length;
            var spans = {};
            for (var i = 0; i < whites.length; i++) {
                n = whites[i];
                var k = mk('div', 'zbkb-k zbkb-w' + (i === whites.length - 1 ? ' zbkb-last' : ''));
                k.style.left = pct(i * w);
                k.style.width = pct(w);
                if (n % 12 === 0) {
                    var c = mk('span', 'zbkb-c');
                    c.textContent = noteName(n);
                    k.appendChild(c);
                }
                k.setAttribute('data-note', String(n));
                keyEls[n] = k;
                spans[n] = [i * w, w];
                keys.appendChild(k);
            }
            for (n = low; n <= high; n++) {
                if (!isBlack(n)) continue;
                var below = whites.indexOf(n - 1);
                var centre = (below + 1) * w + BLACK[n % 12] * w;
                var bw = 0.6 * w;
                var b = mk('div', 'zbkb-k zbkb-b');
                b.style.left = pct(centre - bw / 2);
                b.style.width = pct(bw);
                b.setAttribute('data-note', String(n));
                keyEls[n] = b;
                spans[n] = [centre - bw / 2, bw];
                blacks.push({ note: n, left: centre - bw / 2, width: bw });
                keys.appendChild(b);
            }
            geometry = spans;
            for (n = low; n <= high; n++) paint(n);
            updateBar();
            layout();
        }
        var geometry = {};

        function updateBar() {
            rangeEl.textContent = noteName(low) + '-' + noteName(high);
            down.disabled = low - 12 < 0;
            up.disabled = high + 12 > 127;
            kbdEl.textContent = noteName(base);
            var s = Math.max(base, low), e = Math.min(base + 12, high);
            if (e <= s || !geometry[s] || !geometry[e]) {
                marker.hidden = true;
            } else {
                marker.hidden = false;
                marker.style.left = pct(geometry[s][0]);
                marker.style.width = pct(geometry[e][0] + geometry[e][1] - geometry[s][0]);
            }
        }

        function layout() {
            var w = root.getBoundingClientRect ? root.getBoundingClientRect().width : 0;
            if (w > 0) {
                bed.style.height = clamp(Math.round(w * 0.11), 72, 90) + 'px';
                root.classList.toggle('zbkb-tight', w / Math.max(1, whites.length) < 13);
            }
        }

        function start(n, vel) {
            held[n] = (held[n] || 0) + 1;
            if (held[n] !== 1) return;
            paint(n);
            if (typeof o.onNoteOn === 'function') {
                try {
                    o.onNoteOn(n, clamp(Math.round(vel), 1, 127));
                } catch (e) {
                    rethrow(e);
                }
            }
        }
        function end(n) {
            if (!held[n]) return;
            if (held[n] > 1) {
                held[n] -= 1;
                return;
            }
            delete held[n];
            paint(n);
            if (typeof o.onNoteOff === 'function') {
                try {
                    o.onNoteOff(n);
                } catch (e) {
                    rethrow(e);
                }
            }
        }

        function velocity(t) {
            return Math.round(20 + 107 * clamp(t, 0, 1));
        }
        function hit(x0, y0) {
            var r = keys.getBoundingClientRect();
            if (!r.width || !r.height) return null;
            var x = x0 - r.left, y = clamp(y0 - r.top, 0, r.height);
            if (x < 0 || x >= r.width) return null;
            var fx = x / r.width;
            if (y < BLACK_H * r.height) {
                for (var i = 0; i < blacks.length; i++) {
                    var b = blacks[i];
                    if (fx >= b.left && fx < b.left + b.width) return { note: b.note, vel: velocity(y / (BLACK_H * r.height)) };
                }
            }
            var wi = clamp(Math.floor(x / (r.width / whites.length)), 0, whites.length - 1);
            return { note: whites[wi], vel: velocity(y / r.height) };
        }

        function onDown(e) {
            if (e.pointerType === 'mouse' && e.button !== 0) return;
            if (e.pointerType === undefined && e.button !== undefined && e.button !== 0) return;
            e.preventDefault();
            if (root.focus) {
                try {
                    root.focus({ preventScroll: true });
                } catch (err) {}
            }
            if (bed.setPointerCapture && e.pointerId !== undefined) {
                try {
                    bed.setPointerCapture(e.pointerId);
                } catch (err) {}
            }
            var id = e.pointerId;
            var prev = pointers[id];
            if (typeof prev === 'number') end(prev);
            var h = hit(e.clientX, e.clientY);
            pointers[id] = h ? h.note : null;
            if (h) start(h.note, h.vel);
        }
        function onMove(e) {
            var id = e.pointerId;
            if (!pointers.hasOwnProperty(id) || pointers[id] === 'silenced') return;
            var h = hit(e.clientX, e.clientY);
            var n = h ? h.note : null;
            if (n === pointers[id]) return;
            if (typeof pointers[id] === 'number') end(pointers[id]);
            pointers[id] = n;
            if (h) start(h.note, h.vel);
        }
        function onUp(e) {
            var id = e.pointerId;
            if (!pointers.hasOwnProperty(id)) return;
            var n = pointers[id];
            delete pointers[id];
            if (typeof n === 'number') end(n);
        }
        function onContext(e) {
            e.preventDefault();
        }

        function setBase(b) {
            base = b;
        }
        function shiftRange(d) {
            if (low + d < 0 || high + d > 127) return false;
            low += d;
            high += d;
            if (base + d >= 0 && base + d <= 120) base += d;
            build();
            return true;
        }
        function shiftBase(d) {
            var nb = base + d;
            if (nb < 0 || nb > 120) return;
            base = nb;
            if (nb < low || nb + 12 > high) {
                if (low + d >= 0 && high + d <= 127) {
                    low += d;
                    high += d;
                    build();
                    return;
                }
            }
            updateBar();
        }

        function releaseAll() {
            for (var code in keysHeld) end(keysHeld[code]);
            keysHeld = {};
            for (var id in pointers) {
                if (typeof pointers[id] === 'number') end(pointers[id]);
                pointers[id] = 'silenced';
            }
        }

        function onKeyDown(e) {
            if (e.ctrlKey || e.metaKey || e.altKey || editable(e.target)) return;
            var code = e.code || (e.key ? 'Key' + String(e.key).toUpperCase() : '');
            if (code === 'KeyZ' || code === 'KeyX') {
                e.preventDefault();
                if (!e.repeat) shiftBase(code === 'KeyZ' ? -12 : 12);
                return;
            }
            if (!KEYMAP.hasOwnProperty(code)) return;
            e.preventDefault();
            if (e.repeat || keysHeld.hasOwnProperty(code)) return;
            var n = base + KEYMAP[code];
            if (n < 0 || n > 127) return;
            keysHeld[code] = n;
            start(n, 100);
        }
        function onKeyUp(e) {
            var code = e.code || (e.key ? 'Key' + String(e.key).toUpperCase() : '');
            if (!keysHeld.hasOwnProperty(code)) return;
            var n = keysHeld[code];
            delete keysHeld[code];
            e.preventDefault();
            end(n);
        }
        function onBlur() {
            releaseAll();
        }
        function onVisibility() {
            if (doc.hidden || doc.visibilityState === 'hidden') releaseAll();
        }
        function onOct(e) {
            var d = Number(e.currentTarget.getAttribute('data-d'));
            shiftRange(12 * d);
        }

        bed.addEventListener('pointerdown', onDown);
        bed.addEventListener('pointermove', onMove);
        bed.addEventListener('pointerup', onUp);
        bed.addEventListener('pointercancel', onUp);
        bed.addEventListener('lostpointercapture', onUp);
        bed.addEventListener('contextmenu', onContext);
        down.addEventListener('click', onOct);
        up.addEventListener('click', onOct);
        win.addEventListener('keydown', onKeyDown);
        win.addEventListener('keyup', onKeyUp);
        win.addEventListener('blur', onBlur);
        doc.addEventListener('visibilitychange', onVisibility);
        var observer = null;
        if (typeof win.ResizeObserver === 'function') {
            observer = new win.ResizeObserver(function () {
                if (alive) layout();
            });
            observer.observe(root);
        } else win.addEventListener('resize', layout);

        function applyTheme(t) {
            var props = [];
            for (var i = 0; i < root.style.length; i++) if (root.style[i].indexOf('--kb-') === 0) props.push(root.style[i]);
            props.forEach(function (p) {
                root.style.removeProperty(p);
            });
            root.classList.toggle('zbkb-th', !!(t && typeof t === 'object'));
            if (!t || typeof t !== 'object') return;
            THEME_KEYS.forEach(function (k) {
                var v = t[k === 'label-on' ? 'labelOn' : k];
                if (typeof v === 'string' && v.trim() && !/[;{}]/.test(v)) root.style.setProperty('--kb-' + k, v.trim());
            });
            if (typeof t.accent === 'string' && t.accent.trim() && !/[;{}]/.test(t.accent)) root.style.setProperty('--accent', t.accent.trim());
        }
        function setAccent(c) {
            if (typeof c === 'string' && c.trim() && !/[;{}]/.test(c)) root.style.setProperty('--accent', c.trim());
        }
        if (o.accent !== undefined) setAccent(o.accent);
        if (o.theme) applyTheme(o.theme);

        host.appendChild(root);
        build();

        return {
            noteOn: function (note, vel) {
                if (!alive || typeof note !== 'number' || !isFinite(note) || note !== Math.round(note)) return;
                if (note < 0 || note > 127) return;
                var v = vel === undefined ? 100 : vel;
                if (typeof v !== 'number' || !isFinite(v)) return;
                v = clamp(Math.round(v), 0, 127);
                if (v === 0) delete ext[note];
                else ext[note] = v;
                paint(note);
            },
            noteOff: function (note) {
                if (!alive || typeof note !== 'number' || !ext.hasOwnProperty(note)) return;
                delete ext[note];
                paint(note);
            },
            allOff: function () {
                if (!alive) return;
                var touched = Object.keys(ext).concat(Object.keys(held));
                ext = {};
                held = {};
                keysHeld = {};
                for (var id in pointers) pointers[id] = 'silenced';
                touched.forEach(function (n) {
                    paint(Number(n));
                });
            },
            setRange: function (lo, hi) {
                if (!alive) return;
                var r = normaliseRange(lo, hi);
                low = r[0];
                high = r[1];
                if (base < low || base + 12 > high) base = defaultBase(low, high);
                build();
            },
            setAccent: function (c) {
                if (alive) setAccent(c);
            },
            setTheme: function (t) {
                if (alive) applyTheme(t);
            },
            destroy: function () {
                if (!alive) return;
                var notes = Object.keys(held).map(Number);
                notes.forEach(function (n) {
                    held[n] = 1;
                    end(n);
                });
                alive = false;
                held = {};
                keysHeld = {};
                pointers = {};
                bed.removeEventListener('pointerdown', onDown);
                bed.removeEventListener('pointermove', onMove);
                bed.removeEventListener('pointerup', onUp);
                bed.removeEventListener('pointercancel', onUp);
                bed.removeEventListener('lostpointercapture', onUp);
                bed.removeEventListener('contextmenu', onContext);
                win.removeEventListener('keydown', onKeyDown);
                win.removeEventListener('keyup', onKeyUp);
                win.removeEventListener('blur', onBlur);
                doc.removeEventListener('visibilitychange', onVisibility);
                if (observer) observer.disconnect();
                else win.removeEventListener('resize', layout);
                if (root.parentNode) root.parentNode.removeChild(root);
            },
        };
    }

    var g = typeof window !== 'undefined' ? window : this;
    g.ZBKeyboard = { mountKeyboard: mountKeyboard };
})();
