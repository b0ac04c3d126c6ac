// The controls: one element per visible parameter, drawn from its element code. A control
// reads its value from the mount's store and changes it only through the mount (ctx).

var ARC_LEN = (2 * Math.PI * 44 * 270) / 360;

function polar(r, deg) {
    var a = (deg * Math.PI) / 180;
    return [50 + r * Math.cos(a), 50 + r * Math.sin(a)];
}

function travelAngle(t) {
    return 135 + 270 * t;
}

function arcPath(r, t0, t1) {
    var a = polar(r, travelAngle(t0));
    if (t1 - t0 <= 0) return 'M' + a[0].toFixed(2) + ' ' + a[1].toFixed(2);
    var b = polar(r, travelAngle(t1));
    var large = (t1 - t0) * 270 > 180 ? 1 : 0;
    return 'M' + a[0].toFixed(2) + ' ' + a[1].toFixed(2) + 'A' + r + ' ' + r + ' 0 ' + large + ' 1 ' + b[0].toFixed(2) + ' ' + b[1].toFixed(2);
}

function ticks(doc, g, count) {
    for (var i = 0; i < count; i++) {
        var t = count > 1 ? i / (count - 1) : 0;
        var a = polar(49, travelAngle(t)), b = polar(55, travelAngle(t));
        g.appendChild(svg(doc, 'line', { x1: a[0].toFixed(2), y1: a[1].toFixed(2), x2: b[0].toFixed(2), y2: b[1].toFixed(2) }, 'tick'));
    }
}

function setVars(e, vars) {
    for (var k in vars) e.style.setProperty(k, vars[k]);
}

// Drag, wheel, keys, double-click, menu and status for continuous controls.
function attachContinuous(ctx, p, target, ctl, opt) {
    var doc = ctx.doc;
    var drag = null;
    target.tabIndex = 0;
    target.setAttribute('role', 'slider');
    target.setAttribute('aria-label', String(p.name));
    function pos() {
        return toPos(p, ctx.get(p.id));
    }
    function absPos(e) {
        var r = target.getBoundingClientRect();
        if (opt.horizontal) return r.width > 0 ? (e.clientX - r.left) / r.width : 0;
        return r.height > 0 ? 1 - (e.clientY - r.top) / r.height : 0;
    }
    target.addEventListener('pointerdown', function (e) {
        if (e.button !== 0) return;
        e.preventDefault();
        if (e.ctrlKey || e.metaKey) {
            if (isNumeric(p) || kindOf(p) === 'number') ctx.typeIn(target, p);
            return;
        }
        if (drag) return;
        if (target.focus) target.focus({ preventScroll: true });
        if (target.setPointerCapture && e.pointerId !== undefined) {
            try {
                target.setPointerCapture(e.pointerId);
            } catch (err) {}
        }
        drag = { id: e.pointerId, x: e.clientX, y: e.clientY, pos: pos() };
        target.classList.add('is-drag');
        ctl.classList.add('is-active');
        ctx.beginDrag(p.id, endDrag);
        ctx.emit(p.id, 'begin');
        if (opt.absolute) ctx.change(p.id, fromPos(p, absPos(e)));
        ctx.showStatus(p);
    });
    target.addEventListener('pointermove', function (e) {
        if (!drag || (drag.id !== undefined && e.pointerId !== drag.id)) return;
        var t;
        if (opt.absolute) t = absPos(e);
        else {
            var travel = opt.horizontal ? (e.clientX - drag.x) / 200 : (drag.y - e.clientY) / 150;
            if (e.shiftKey) travel *= 0.15;
            t = drag.pos + travel;
        }
        ctx.change(p.id, fromPos(p, t));
        ctx.showStatus(p);
    });
    function endDrag() {
        if (!drag) return;
        drag = null;
        target.classList.remove('is-drag');
        ctl.classList.remove('is-active');
        ctx.endDrag(p.id);
        ctx.emit(p.id, 'end');
    }
    function up(e) {
        if (drag && (drag.id === undefined || e.pointerId === drag.id)) endDrag();
    }
    target.addEventListener('pointerup', up);
    target.addEventListener('pointercancel', up);
    target.addEventListener('dblclick', function () {
        ctx.gesture(p.id, function () {
            ctx.change(p.id, startValue(p, null));
        });
    });
    target.addEventListener('contextmenu', function (e) {
        e.preventDefault();
        ctx.controlMenu(target, p);
    });
    target.addEventListener('wheel', function (e) {
        e.preventDefault();
        var d = e.deltaY;
        if (!d) return;
        var step = e.shiftKey ? 0.005 : 0.025;
        ctx.gesture(p.id, function () {
            ctx.change(p.id, fromPos(p, pos() + (d < 0 ? step : -step)));
        });
    }, { passive: false });
    target.addEventListener('keydown', function (e) {
        var unit;
        if (p.type === 'int' || (isNum(p.step) && p.step > 0)) {
            var st = isNum(p.step) && p.step > 0 ? p.step : 1;
            unit = Math.max(0.001, 1 / Math.max(1, Math.abs(pHi(p) - pLo(p)) / st));
        } else unit = e.shiftKey ? 0.002 : 0.01;
        var t = null;
        switch (e.key) {
            case 'ArrowUp':
            case 'ArrowRight':
                t = pos() + unit;
                break;
            case 'ArrowDown':
            case 'ArrowLeft':
                t = pos() - unit;
                break;
            case 'PageUp':
                t = pos() + 0.1;
                break;
            case 'PageDown':
                t = pos() - 0.1;
                break;
            case 'Home':
                t = 0;
                break;
            case 'End':
                t = 1;
                break;
            case 'Enter':
                e.preventDefault();
                ctx.showStatus(p);
                if (isNumeric(p) || kindOf(p) === 'number') ctx.typeIn(target, p);
                return;
            default:
                return;
        }
        e.preventDefault();
        ctx.gesture(p.id, function () {
            ctx.change(p.id, fromPos(p, t));
        });
        ctx.showStatus(p);
    });
    target.addEventListener('pointerenter', function () {
        ctx.showStatus(p);
    });
    target.addEventListener('pointerleave', function () {
        ctx.restoreStatus();
    });
}

// Shows the value text and announces the raw value and its text on the operated element.
function announce(p, target, textEl, v) {
    var t = formatValue(p, v);
    if (textEl) textEl.textContent = t;
    target.setAttribute('aria-valuenow', String(v));
    target.setAttribute('aria-valuetext', t);
}

function knobSize(code, hint, hero) {
    var s = hint && typeof hint.size === 'string' ? hint.size.toLowerCase() : '';
    if (KNOB_SIZES.indexOf(s) >= 0) return s;
    if (code === 'K04') return 'hero';
    if (code === 'K07') return 's';
    return hero ? 'xl' : 'm';
}

function buildKnob(ctx, p, code, hint, hero) {
    var doc = ctx.doc;
    var ctl = el(doc, 'div', 'zb-ctl zbfp-knob' + (hero ? ' hero' : ''));
    if (p.description !== undefined && p.description !== null) ctl.setAttribute('data-tip', String(p.description));
    var knob = el(doc, 'div', 'zb-knob' + (code === 'K03' ? ' stepped' : ''), { 'data-size': knobSize(code, hint, hero), 'data-code': code });
    var s = svg(doc, 'svg', { viewBox: '0 0 100 100', 'aria-hidden': 'true' });
    var dots = [];
    var val = null;
    if (code === 'K05') {
        for (var i = 0; i < 24; i++) {
            var c = polar(45, -90 + (i * 330) / 23);
            var d = svg(doc, 'circle', { cx: c[0].toFixed(2), cy: c[1].toFixed(2), r: '2.8' }, 'edot');
            dots.push(d);
            s.appendChild(d);
        }
    } else {
        var count = 11;
        if (code === 'K03') {
            var st = stepCount(isNum(p.step) || p.type === 'int' ? p : { min: p.min, max: p.max, step: 1 });
            count = clamp(st + 1, 2, 13);
        }
        ticks(doc, s, count);
        s.appendChild(svg(doc, 'path', { d: arcPath(44, 0, 1) }, 'trk'));
        val = svg(doc, 'path', { d: '' }, 'val');
        s.appendChild(val);
        s.appendChild(svg(doc, 'path', { d: arcPath(44, 0, 1), 'stroke-dasharray': '1.2 ' + (ARC_LEN / 27 - 1.2).toFixed(3), 'stroke-dashoffset': '0.6' }, 'seg'));
    }
    knob.appendChild(s);
    knob.appendChild(el(doc, 'div', 'zb-knob__body'));
    knob.appendChild(el(doc, 'div', 'zb-knob__ptr'));
    var label = text(doc, 'span', 'zb-label zbfp-kl', String(p.name));
    var value = text(doc, 'span', 'zb-value zbfp-kv', '');
    ctl.appendChild(knob);
    ctl.appendChild(label);
    ctl.appendChild(value);
    attachContinuous(ctx, p, knob, ctl, { absolute: false, horizontal: false });
    ctx.onRedraw(p.id, function () {
        var v = ctx.get(p.id);
        var t = toPos(p, v);
        if (code === 'K05') {
            var lit = Math.round(t * 23);
            for (var i = 0; i < dots.length; i++) dots[i].setAttribute('class', i === lit ? 'edot on' : 'edot');
            knob.style.setProperty('--rot', (t * 330).toFixed(2) + 'deg');
        } else {
            val.setAttribute('d', code === 'K02' ? arcPath(44, Math.min(0.5, t), Math.max(0.5, t)) : arcPath(44, 0, t));
            knob.style.setProperty('--rot', (-135 + 270 * t).toFixed(2) + 'deg');
        }
        announce(p, knob, value, v);
    });
    return ctl;
}

function trackParts(doc, host) {
    var track = el(doc, 'div', 'zb-track');
    var fill = el(doc, 'div', 'zb-fill');
    track.appendChild(fill);
    host.appendChild(track);
    host.appendChild(el(doc, 'div', 'zb-cap'));
}

function fillVars(e, t, bipolar) {
    var lo = bipolar ? Math.min(0.5, t) : 0;
    var hi = bipolar ? Math.max(0.5, t) : t;
    setVars(e, { '--pos': t.toFixed(4), '--lo': lo.toFixed(4), '--hi': hi.toFixed(4) });
}

function buildFader(ctx, p) {
    var doc = ctx.doc;
    var ctl = el(doc, 'div', 'zb-ctl zbfp-fader');
    var bip = isBipolar(p);
    var fader = el(doc, 'div', 'zb-fader', bip ? { 'data-bipolar': '' } : null);
    trackParts(doc, fader);
    var value = text(doc, 'span', 'zb-value', '');
    ctl.appendChild(fader);
    ctl.appendChild(text(doc, 'span', 'zb-label', String(p.name)));
    ctl.appendChild(value);
    attachContinuous(ctx, p, fader, ctl, { absolute: true, horizontal: false });
    ctx.onRedraw(p.id, function () {
        var v = ctx.get(p.id);
        fillVars(fader, toPos(p, v), bip);
        announce(p, fader, value, v);
    });
    return ctl;
}

function buildSlider(ctx, p, code) {
    var doc = ctx.doc;
    var ctl = el(doc, 'div', 'zb-hctl zbfp-slider');
    var top = el(doc, 'div', 'zbfp-top');
    var value = text(doc, 'span', 'zb-value', '');
    top.appendChild(text(doc, 'span', 'zb-label', String(p.name)));
    top.appendChild(value);
    ctl.appendChild(top);
    var bip = code === 'L03';
    var slider = el(doc, 'div', 'zb-slider', bip ? { 'data-bipolar': '' } : null);
    trackParts(doc, slider);
    ctl.appendChild(slider);
    if (code === 'L06') {
        var ends = el(doc, 'div', 'zbfp-ends');
        ends.appendChild(text(doc, 'span', '', 'Dry'));
        ends.appendChild(text(doc, 'span', '', 'Wet'));
        ctl.appendChild(ends);
    }
    attachContinuous(ctx, p, slider, ctl, { absolute: true, horizontal: true });
    ctx.onRedraw(p.id, function () {
        var v = ctx.get(p.id);
        fillVars(slider, toPos(p, v), bip);
        announce(p, slider, value, v);
    });
    return ctl;
}

function buildValueBar(ctx, p) {
    var doc = ctx.doc;
    var ctl = el(doc, 'div', 'zb-hctl zbfp-vbar');
    var bar = el(doc, 'div', 'zb-vbar');
    bar.appendChild(el(doc, 'div', 'zb-fill'));
    bar.appendChild(text(doc, 'span', 'zbfp-vn', String(p.name)));
    var value = text(doc, 'span', 'zbfp-vv', '');
    bar.appendChild(value);
    ctl.appendChild(bar);
    attachContinuous(ctx, p, bar, ctl, { absolute: false, horizontal: true });
    ctx.onRedraw(p.id, function () {
        var v = ctx.get(p.id);
        bar.style.setProperty('--pos', toPos(p, v).toFixed(4));
        announce(p, bar, value, v);
    });
    return ctl;
}

function buildNumber(ctx, p) {
    var doc = ctx.doc;
    var ctl = el(doc, 'div', 'zb-ctl zbfp-num');
    var box = text(doc, 'div', 'zb-num', '');
    ctl.appendChild(box);
    ctl.appendChild(text(doc, 'span', 'zb-label', String(p.name)));
    attachContinuous(ctx, p, box, ctl, { absolute: false, horizontal: false });
    ctx.onRedraw(p.id, function () {
        var v = ctx.get(p.id);
        announce(p, box, box, v);
    });
    return ctl;
}

function buildStepper(ctx, p) {
    var doc = ctx.doc;
    var wrap = el(doc, 'div', 'zbfp-enum c');
    var st = el(doc, 'div', 'zb-stepper');
    var down = el(doc, 'button', 'zbfp-sd', { type: 'button', 'aria-label': String(p.name) + ' down' });
    down.appendChild(icon(doc, ICONS.left));
    var value = text(doc, 'span', 'zbfp-sv', '');
    var up = el(doc, 'button', 'zbfp-su', { type: 'button', 'aria-label': String(p.name) + ' up' });
    up.appendChild(icon(doc, ICONS.right));
    st.appendChild(down);
    st.appendChild(value);
    st.appendChild(up);
    wrap.appendChild(st);
    wrap.appendChild(text(doc, 'span', 'zb-label', String(p.name)));
    function move(d) {
        var v = ctx.get(p.id);
        var next;
        if (p.type === 'enum') {
            var opts = optionsOf(p);
            if (!opts.length) return;
            var i = -1;
            for (var k = 0; k < opts.length; k++) if (opts[k].value === v) i = k;
            next = opts[clamp(i < 0 ? (d > 0 ? 0 : 0) : i + d, 0, opts.length - 1)].value;
        } else {
            var step = isNum(p.step) && p.step > 0 ? p.step : 1;
            var lo = pLo(p), hi = pHi(p);
            next = clamp(Number(v) + d * step, Math.min(lo, hi), Math.max(lo, hi));
            if (p.type === 'int') next = Math.round(next);
        }
        ctx.gesture(p.id, function () {
            ctx.change(p.id, next);
        });
    }
    down.addEventListener('click', function () {
        move(-1);
    });
    up.addEventListener('click', function () {
        move(1);
    });
    ctx.onRedraw(p.id, function () {
        value.textContent = formatValue(p, ctx.get(p.id));
    });
    return wrap;
}

function buildBool(ctx, p, code) {
    var doc = ctx.doc;
    function flip() {
        ctx.gesture(p.id, function () {
            ctx.change(p.id, ctx.get(p.id) !== true);
        });
    }
    if (code === 'B03') {
        var ctl = el(doc, 'div', 'zb-ctl zbfp-flip');
        var sw = el(doc, 'button', 'zb-flip', { type: 'button', role: 'switch', 'aria-label': String(p.name) });
        var value = text(doc, 'span', 'zb-value', '');
        ctl.appendChild(sw);
        ctl.appendChild(text(doc, 'span', 'zb-label', String(p.name)));
        ctl.appendChild(value);
        sw.addEventListener('click', flip);
        ctx.onRedraw(p.id, function () {
            var on = ctx.get(p.id) === true;
            sw.classList.toggle('is-on', on);
            sw.setAttribute('aria-checked', on ? 'true' : 'false');
            value.textContent = on ? 'On' : 'Off';
        });
        return ctl;
    }
    var btn = el(doc, 'button', code === 'B08' ? 'zb-check zbfp-toggle' : 'zb-btn toggle zbfp-toggle', { type: 'button' });
    if (p.description !== undefined && p.description !== null) btn.setAttribute('data-tip', String(p.description));
    if (code === 'B02') btn.appendChild(el(doc, 'span', 'zb-led'));
    btn.appendChild(text(doc, 'span', 'zbfp-tn', String(p.name)));
    btn.addEventListener('click', flip);
    btn.addEventListener('pointerenter', function () {
        ctx.showStatus(p);
    });
    btn.addEventListener('pointerleave', function () {
        ctx.restoreStatus();
    });
    btn.addEventListener('contextmenu', function (e) {
        e.preventDefault();
        ctx.controlMenu(btn, p);
    });
    ctx.onRedraw(p.id, function () {
        var on = ctx.get(p.id) === true;
        btn.classList.toggle('is-on', on);
        btn.classList.toggle('on', on);
        btn.setAttribute('aria-pressed', on ? 'true' : 'false');
    });
    return btn;
}

function buildRotary(ctx, p) {
    var doc = ctx.doc;
    var opts = optionsOf(p);
    var n = opts.length;
    var ctl = el(doc, 'div', 'zb-ctl zbfp-rotary');
    var knob = el(doc, 'div', 'zb-knob rotary', { 'data-size': 'l', tabindex: '0', role: 'listbox', 'aria-label': String(p.name) });
    var s = svg(doc, 'svg', { viewBox: '0 0 100 100', 'aria-hidden': 'true' });
    ticks(doc, s, Math.max(1, n));
    s.appendChild(svg(doc, 'path', { d: arcPath(44, 0, 1) }, 'trk'));
    knob.appendChild(s);
    knob.appendChild(el(doc, 'div', 'zb-knob__body'));
    knob.appendChild(el(doc, 'div', 'zb-knob__ptr'));
    var labels = [];
    for (var i = 0; i < n; i++) {
        var t = n > 1 ? i / (n - 1) : 0;
        var a = (travelAngle(t) * Math.PI) / 180;
        var rl = text(doc, 'span', 'rl', opts[i].label);
        rl.style.left = (50 + 80 * Math.cos(a)).toFixed(2) + '%';
        rl.style.top = (50 + 80 * Math.sin(a)).toFixed(2) + '%';
        labels.push(rl);
        knob.appendChild(rl);
    }
    var value = text(doc, 'span', 'zb-value', '');
    ctl.appendChild(knob);
    ctl.appendChild(text(doc, 'span', 'zb-label', String(p.name)));
    ctl.appendChild(value);
    function index() {
        var v = ctx.get(p.id);
        for (var i = 0; i < n; i++) if (opts[i].value === v) return i;
        return -1;
    }
    function choose(i) {
        if (!n) return;
        ctx.gesture(p.id, function () {
            ctx.change(p.id, opts[i].value);
        });
    }
    knob.addEventListener('click', function () {
        var i = index();
        choose(i < 0 || i + 1 >= n ? 0 : i + 1);
    });
    knob.addEventListener('keydown', function (e) {
        var i = Math.max(0, index());
        if (e.key === 'ArrowUp' || e.key === 'ArrowRight') i = Math.min(n - 1, i + 1);
        else if (e.key === 'ArrowDown' || e.key === 'ArrowLeft') i = Math.max(0, i - 1);
        else return;
        e.preventDefault();
        choose(i);
    });
    ctx.onRedraw(p.id, function () {
        var i = index();
        var t = n > 1 ? Math.max(0, i) / (n - 1) : 0;
        knob.style.setProperty('--rot', (-135 + 270 * t).toFixed(2) + 'deg');
        for (var k = 0; k < labels.length; k++) labels[k].classList.toggle('on', k === i);
        value.textContent = formatValue(p, ctx.get(p.id));
    });
    return ctl;
}

function buildChoice(ctx, p, code) {
    var doc = ctx.doc;
    if (code === 'S03') return buildStepper(ctx, p);
    if (code === 'S05') return buildRotary(ctx, p);
    var wrap = el(doc, 'div', 'zbfp-enum zbfp-seg-wrap');
    wrap.appendChild(text(doc, 'span', 'zb-label zbfp-lbl', String(p.name)));
    var opts = optionsOf(p);
    if (code === 'S01') {
        var dd = el(doc, 'button', 'zb-dd', { type: 'button', 'aria-haspopup': 'menu', 'aria-label': String(p.name) });
        var cur = text(doc, 'span', 'zbfp-ddv', '');
        dd.appendChild(cur);
        dd.appendChild(icon(doc, ICONS.caret));
        wrap.appendChild(dd);
        dd.addEventListener('click', function () {
            var v = ctx.get(p.id);
            var items = [];
            opts.forEach(function (o) {
                items.push({
                    label: o.label,
                    on: o.value === v,
                    run: function () {
                        ctx.gesture(p.id, function () {
                            ctx.change(p.id, o.value);
                        });
                    },
                });
            });
            ctx.openMenu(dd, items);
        });
        ctx.onRedraw(p.id, function () {
            cur.textContent = formatValue(p, ctx.get(p.id));
        });
        return wrap;
    }
    var group = el(doc, 'div', code === 'B07' ? 'zb-radio' : 'zb-seg zbfp-seg', { role: 'radiogroup', 'aria-label': String(p.name) });
    var buttons = opts.map(function (o) {
        var b = text(doc, 'button', '', o.label);
        b.setAttribute('type', 'button');
        b.setAttribute('role', 'radio');
        b.setAttribute('data-tip', o.label);
        b.addEventListener('click', function () {
            ctx.gesture(p.id, function () {
                ctx.change(p.id, o.value);
            });
        });
        group.appendChild(b);
        return b;
    });
    wrap.appendChild(group);
    ctx.onRedraw(p.id, function () {
        var v = ctx.get(p.id);
        for (var i = 0; i < buttons.length; i++) {
            var on = opts[i].value === v;
            buttons[i].className = on ? 'is-on on' : '';
            buttons[i].setAttribute('aria-checked', on ? 'true' : 'false');
        }
    });
    return wrap;
}

function buildControl(ctx, p, code, hint, hero) {
    var kind = kindOf(p);
    if (kind === 'bool') return buildBool(ctx, p, code);
    if (kind === 'enum') return buildChoice(ctx, p, code);
    switch (code) {
        case 'L01':
            return buildFader(ctx, p);
        case 'L02':
        case 'L03':
        case 'L06':
            return buildSlider(ctx, p, code);
        case 'L05':
            return buildValueBar(ctx, p);
        case 'N01':
            return buildNumber(ctx, p);
        case 'S03':
            return buildStepper(ctx, p);
        default:
            return buildKnob(ctx, p, code, hint, hero);
    }
}
