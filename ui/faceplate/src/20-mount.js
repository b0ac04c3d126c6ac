// The mount: stylesheet, value store and change protocol, menus, type-in, status line, and
// the chassis with header, panels, drawer and footer.

var ACCENT_TINTS = ['#ffb066', '#ffd166', '#4ad1e0', '#ff5d8f', '#9dff3c', '#7cd2ff', '#bdb0ff'];
var MAKER_MARK = 'data:image/svg+xml,' + encodeURIComponent(
    '<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 14 14"><rect width="14" height="14" rx="3.5" fill="#2BE38A"/>' +
    '<path d="M4 4.2h6L4 9.8h6" fill="none" stroke="#03140a" stroke-width="1.7" stroke-linecap="round" stroke-linejoin="round"/></svg>');
var MAKER_TEXT = 'Made with Zembroline';
var OUTPUT_TITLES = ['output', 'out', 'master', 'mix', 'level'];

function accentFor(id) {
    var s = String(id), h = 0;
    for (var i = 0; i < s.length; i++) h = (Math.imul(h, 31) + s.charCodeAt(i)) >>> 0;
    return ACCENT_TINTS[h % 7];
}

function injectStyles(doc) {
    if (!doc || !doc.head) return;
    if (doc.head.querySelector('style[data-zb-faceplate]')) return;
    var st = doc.createElement('style');
    st.setAttribute('data-zb-faceplate', '');
    st.textContent = STYLESHEET;
    doc.head.appendChild(st);
}

function visibleParams(plugin) {
    var list = Array.isArray(plugin.parameters) ? plugin.parameters : [];
    var seen = {};
    return list.filter(function (p) {
        if (!isObj(p) || p.hidden === true || typeof p.id !== 'string' || seen[p.id]) return false;
        seen[p.id] = true;
        return true;
    });
}

// Panels in order: from the layout's list, or one per group with the displays placed.
function planPanels(params, layout, advanced, skinOrder, meterWanted) {
    var byId = {};
    params.forEach(function (p) {
        byId[p.id] = p;
    });
    var panels = [];
    if (Array.isArray(layout.panels) && layout.panels.length) {
        var placed = {};
        layout.panels.forEach(function (r) {
            if (!isObj(r)) return;
            var ids = [];
            (Array.isArray(r.controls) ? r.controls : []).forEach(function (c) {
                var id = String(c);
                if (byId[id] && !placed[id]) {
                    placed[id] = true;
                    ids.push(id);
                }
            });
            panels.push({ title: typeof r.title === 'string' ? r.title.slice(0, 32) : '', ids: ids, display: r.display, wide: r.wide === true, meter: r.meter === true });
        });
        var rest = params.filter(function (p) {
            return !placed[p.id] && !advanced[p.id];
        }).map(function (p) {
            return p.id;
        });
        if (rest.length) panels.push({ title: 'More', ids: rest });
    } else {
        var groups = [], gmap = {};
        params.forEach(function (p) {
            if (advanced[p.id]) return;
            var g = typeof p.group === 'string' ? p.group : '';
            if (!gmap[g]) {
                gmap[g] = { name: g, ids: [] };
                groups.push(gmap[g]);
            }
            gmap[g].ids.push(p.id);
        });
        if (skinOrder && skinOrder.length) {
            var rank = function (g) {
                var i = skinOrder.indexOf(g.name);
                return i < 0 ? skinOrder.length : i;
            };
            groups = groups.map(function (g, i) {
                return { g: g, i: i };
            }).sort(function (a, b) {
                return rank(a.g) - rank(b.g) || a.i - b.i;
            }).map(function (x) {
                return x.g;
            });
        }
        groups.forEach(function (g) {
            panels.push({ title: g.name || (groups.length === 1 ? 'Controls' : 'Main'), group: g.name, ids: g.ids });
        });
        var displays = layout.displays === false ? [] : Array.isArray(layout.displays) ? layout.displays : autoDisplays(params);
        displays.forEach(function (d) {
            if (!isObj(d)) return;
            var target = null;
            if (typeof d.group === 'string') {
                for (var i = 0; i < panels.length; i++) if (panels[i].group === d.group && panels[i].group !== undefined) target = panels[i];
            }
            if (target && target.display === undefined) target.display = d;
            else {
                var type = lower(d.type);
                var title = type === 'e01' ? (isObj(d.filter) ? 'Filter' : 'EQ') : '';
                panels.unshift({ title: title, ids: [], display: d, wide: true });
            }
        });
    }
    if (meterWanted) {
        var mp = panels.filter(function (p) {
            return p.meter;
        });
        if (!mp.length) {
            var t = panels.filter(function (p) {
                return OUTPUT_TITLES.indexOf(lower(p.title)) >= 0;
            })[0];
            if (t) t.meter = true;
            else panels.push({ title: 'Output', ids: [], meter: true });
        }
    } else panels.forEach(function (p) {
        p.meter = false;
    });
    return panels;
}

function mountFaceplate(host, options) {
    var o = isObj(options) ? options : {};
    if (!isObj(o.plugin)) throw new Error('ZBFaceplate.mountFaceplate: plugin required');
    if (!host || typeof host.appendChild !== 'function') throw new Error('ZBFaceplate.mountFaceplate: host element required');
    var doc = host.ownerDocument;
    var win = doc.defaultView;
    injectStyles(doc);
    var plugin = o.plugin;
    // The option, else the package's own layout; a document that is not an object counts as empty.
    var layoutDoc = o.layout !== undefined && o.layout !== null ? o.layout : plugin.layout;
    var layout = isObj(layoutDoc) ? layoutDoc : {};
    var params = visibleParams(plugin);
    var P = {};
    params.forEach(function (p) {
        P[p.id] = p;
    });
    var values = {};
    params.forEach(function (p) {
        values[p.id] = startValue(p, o.values);
    });
    var presets = Array.isArray(plugin.presets) ? plugin.presets.filter(isObj) : [];
    var alive = true;
    var redraws = {};
    var drags = {};
    var current = { preset: o.preset, bypassed: o.bypassed === true };

    var root = el(doc, 'div', 'zbfp' + (o.chrome === false ? ' bare' : ''), { role: 'group', 'aria-label': String(plugin.name || '') + ' controls' });
    root.setAttribute('data-base', 'zembroline');
    root.setAttribute('data-meter-style', 'bar');
    var skin = null;
    if (o.skin) skin = applySkin(root, o.skin);
    if (typeof o.accent === 'string' && o.accent.trim() && filterToken(o.accent) !== null) root.style.setProperty('--accent', o.accent.trim());
    if (current.bypassed) root.classList.add('is-bypassed');

    var hints = isObj(layout.controls) ? layout.controls : {};
    var hero = {};
    for (var hid in hints) {
        var h = hints[hid];
        if (isObj(h) && (h.size === 'hero' || h.element === 'K04')) hero[hid] = true;
    }
    if (skin) skin.hero.forEach(function (id) {
        hero[id] = true;
    });
    var kindText = plugin.kind === 'instrument' ? 'Instrument' : 'Effect';
    var normalStatus = kindText + (plugin.version ? ' \u00b7 v' + String(plugin.version) : '');

    var meter = null;
    var raf = null;
    var meterWanted = typeof o.level === 'function' && layout.meter !== false && layout.meter !== 'none';

    var chassis = el(doc, 'div', 'zb-chassis');
    var statusEl = text(doc, 'span', 'zbfp-status', normalStatus);
    var presetName = null;
    var menu = null;
    var typeField = null;

    // ---- store and change protocol
    function emit(id, phase) {
        if (typeof o.onChange === 'function') safeCall(o.onChange, [id, values[id], phase]);
    }
    function redraw(id) {
        var fns = redraws[id] || [];
        for (var i = 0; i < fns.length; i++) fns[i]();
    }
    function change(id, v, force) {
        if (!alive || !P[id]) return;
        if (kindOf(P[id]) === 'number' && !isNum(v)) return;
        if (!force && values[id] === v) return;
        values[id] = v;
        redraw(id);
        showPreset(undefined);
        emit(id, 'change');
    }
    function gesture(id, fn) {
        emit(id, 'begin');
        fn();
        emit(id, 'end');
    }
    function dragging() {
        return Object.keys(drags).length > 0;
    }
    var ctx = {
        doc: doc,
        param: function (id) {
            return typeof id === 'string' && P[id] ? P[id] : null;
        },
        get: function (id) {
            return values[id];
        },
        change: change,
        gesture: gesture,
        emit: emit,
        onRedraw: function (id, fn) {
            (redraws[id] = redraws[id] || []).push(fn);
        },
        beginDrag: function (id, end) {
            drags[id] = end;
        },
        endDrag: function (id) {
            delete drags[id];
        },
        showStatus: function (p) {
            statusEl.textContent = String(p.name) + ' \u00b7 ' + formatValue(p, values[p.id]);
        },
        restoreStatus: function () {
            if (!dragging()) statusEl.textContent = normalStatus;
        },
        openMenu: openMenu,
        controlMenu: function (anchor, p) {
            var items = [
                {
                    label: 'Reset to default',
                    shortcut: 'Double-click',
                    run: function () {
                        gesture(p.id, function () {
                            change(p.id, startValue(p, null));
                        });
                    },
                },
            ];
            if (kindOf(p) === 'number') {
                items.push({
                    label: 'Type a value\u2026',
                    shortcut: 'Ctrl-click',
                    run: function () {
                        typeIn(anchor, p);
                    },
                });
            }
            items.push(null);
            items.push({
                label: 'Copy value',
                run: function () {
                    var nav = win && win.navigator;
                    if (nav && nav.clipboard && typeof nav.clipboard.writeText === 'function') {
                        try {
                            var pr = nav.clipboard.writeText(formatValue(p, values[p.id]));
                            if (pr && typeof pr.catch === 'function') pr.catch(function () {});
                        } catch (e) {}
                    }
                },
            });
            openMenu(anchor, items);
        },
        typeIn: typeIn,
    };

    // ---- menus and type-in
    function closeMenu() {
        if (menu && menu.parentNode) menu.parentNode.removeChild(menu);
        menu = null;
    }
    function place(box, anchor, w) {
        var c = chassis.getBoundingClientRect(), a = anchor.getBoundingClientRect();
        return { c: c, a: a, left: a.left - c.left, top: a.top - c.top };
    }
    function openMenu(anchor, items) {
        closeMenu();
        menu = el(doc, 'div', 'zb-menu', { role: 'menu' });
        items.forEach(function (it) {
            if (!it) {
                menu.appendChild(el(doc, 'div', 'sep', { role: 'separator' }));
                return;
            }
            var b = el(doc, 'button', it.on ? 'is-on' : '', { type: 'button', role: 'menuitem' });
            b.appendChild(text(doc, 'span', 'lb', String(it.label)));
            if (it.shortcut) b.appendChild(text(doc, 'span', 'sc', it.shortcut));
            b.addEventListener('click', function (e) {
                e.stopPropagation();
                closeMenu();
                it.run();
            });
            menu.appendChild(b);
        });
        chassis.appendChild(menu);
        var g = place(menu, anchor);
        var mw = menu.offsetWidth || 190, mh = menu.offsetHeight || 0;
        var left = clamp(g.left, 4, Math.max(4, g.c.width - mw - 4));
        var top = g.top + g.a.height + 4;
        if (top + mh > g.c.height - 4) top = Math.max(4, g.top - mh - 4);
        menu.style.left = left + 'px';
        menu.style.top = top + 'px';
        return menu;
    }
    function typeIn(anchor, p) {
        closeMenu();
        if (typeField) typeField.done(false);
        var input = el(doc, 'input', 'zbfp-type', { type: 'text', 'aria-label': String(p.name) + ' value' });
        input.value = formatValue(p, values[p.id]);
        var g = place(input, anchor);
        input.style.left = clamp(g.a.left - g.c.left + g.a.width / 2 - 48, 4, Math.max(4, g.c.width - 100)) + 'px';
        input.style.top = g.a.top - g.c.top + g.a.height / 2 - 14 + 'px';
        var finished = false;
        function done(accept) {
            if (finished) return;
            finished = true;
            typeField = null;
            if (input.parentNode) input.parentNode.removeChild(input);
            if (!accept || !alive) return;
            var x = parseValue(p, input.value);
            if (!isNum(x)) return;
            gesture(p.id, function () {
                change(p.id, x);
            });
        }
        input.addEventListener('keydown', function (e) {
            e.stopPropagation();
            if (e.key === 'Enter') {
                e.preventDefault();
                done(true);
            } else if (e.key === 'Escape') {
                e.preventDefault();
                done(false);
            }
        });
        input.addEventListener('keyup', function (e) {
            e.stopPropagation();
        });
        input.addEventListener('blur', function () {
            done(true);
        });
        typeField = { input: input, done: done };
        chassis.appendChild(input);
        if (input.focus) input.focus();
        if (input.select) input.select();
        return input;
    }
    function onDocPress(e) {
        if (menu && !menu.contains(e.target)) closeMenu();
    }
    doc.addEventListener('pointerdown', onDocPress, true);

    // ---- header
    function showPreset(id) {
        if (!presetName) return;
        current.preset = id;
        var pr = null;
        for (var i = 0; i < presets.length; i++) if (id !== undefined && id !== null && presets[i].id === id) pr = presets[i];
        presetName.textContent = pr ? String(pr.name) : 'Custom';
        presetName.parentNode.setAttribute('data-tip', pr ? String(pr.name) : 'Edited');
    }
    function choosePreset(i) {
        var pr = presets[i] || presets[0];
        if (!pr) return;
        showPreset(pr.id);
        safeCall(o.onPreset, [pr.id]);
    }
    var header = el(doc, 'div', 'zb-header zbfp-chrome');
    header.appendChild(el(doc, 'span', 'zbfp-light'));
    var wm = el(doc, 'div', 'zb-wordmark');
    wm.appendChild(text(doc, 'span', 'wm zbfp-title', String(plugin.name || '')));
    wm.appendChild(text(doc, 'span', 'zb-badge pro zbfp-sub', kindText));
    header.appendChild(wm);
    header.appendChild(el(doc, 'span', 'zbfp-spacer'));
    if (presets.length) {
        var bar = el(doc, 'div', 'zb-preset');
        var prev = el(doc, 'button', 'zbfp-arrow zbfp-prev', { type: 'button', 'aria-label': 'Previous preset', 'data-tip': 'Previous preset' });
        prev.appendChild(icon(doc, ICONS.left));
        var nameBtn = el(doc, 'button', 'zbfp-pname', { type: 'button', 'aria-haspopup': 'menu' });
        nameBtn.appendChild(text(doc, 'small', '', 'Preset'));
        presetName = text(doc, 'span', 'zbfp-pn', '');
        nameBtn.appendChild(presetName);
        var next = el(doc, 'button', 'zbfp-arrow zbfp-next', { type: 'button', 'aria-label': 'Next preset', 'data-tip': 'Next preset' });
        next.appendChild(icon(doc, ICONS.right));
        bar.appendChild(prev);
        bar.appendChild(nameBtn);
        bar.appendChild(next);
        header.appendChild(bar);
        var indexOf = function () {
            for (var i = 0; i < presets.length; i++) if (current.preset !== undefined && current.preset !== null && presets[i].id === current.preset) return i;
            return -1;
        };
        var stepPreset = function (d) {
            var n = presets.length;
            choosePreset((indexOf() + d + n) % n);
        };
        prev.addEventListener('click', function () {
            stepPreset(-1);
        });
        next.addEventListener('click', function () {
            stepPreset(1);
        });
        nameBtn.addEventListener('click', function () {
            var cur = indexOf();
            openMenu(nameBtn, presets.map(function (pr, i) {
                return {
                    label: String(pr.name),
                    on: i === cur,
                    run: function () {
                        choosePreset(i);
                    },
                };
            }));
        });
        showPreset(current.preset);
    }
    var power = null;
    function showBypass() {
        root.classList.toggle('is-bypassed', current.bypassed);
        if (power) {
            power.classList.toggle('is-on', !current.bypassed);
            power.setAttribute('aria-pressed', current.bypassed ? 'false' : 'true');
        }
    }
    if (typeof o.onBypass === 'function') {
        power = el(doc, 'button', 'zb-btn icon round zbfp-power', { type: 'button', 'aria-label': 'Power', 'data-tip': 'Power' });
        power.appendChild(icon(doc, ICONS.power));
        power.addEventListener('click', function () {
            current.bypassed = !current.bypassed;
            showBypass();
            safeCall(o.onBypass, [current.bypassed]);
        });
        header.appendChild(power);
    }
    showBypass();

    // ---- chassis
    ['tl', 'tr', 'bl', 'br'].forEach(function (c) {
        chassis.appendChild(el(doc, 'span', 'zb-screw ' + c));
    });
    if (skin && skin.art) chassis.appendChild(el(doc, 'div', 'zbfp-art'));
    ['grain', 'brushed', 'ruled'].forEach(function (t) {
        chassis.appendChild(el(doc, 'div', 'zbfp-tex ' + t));
    });
    chassis.appendChild(header);

    var advanced = {};
    var advList = Array.isArray(layout.advanced) ? layout.advanced.map(String) : [];
    advList.forEach(function (id) {
        if (P[id]) advanced[id] = true;
    });
    var panels = planPanels(params, layout, advanced, skin ? skin.order : null, meterWanted);
    var body = el(doc, 'div', 'zb-body zbfp-body');

    function control(id) {
        var p = P[id];
        var hint = isObj(hints[id]) ? hints[id] : {};
        var code = elementFor(p, hint);
        return { code: code, kind: kindOf(p), el: buildControl(ctx, p, code, hint, hero[id] === true) };
    }
    panels.forEach(function (pl) {
        var panel = el(doc, 'section', 'zb-panel zbfp-group' + (pl.wide ? ' span-all' : ''));
        if (pl.title) panel.appendChild(text(doc, 'div', 'zb-section-label zbfp-lbl', pl.title));
        var disp = pl.display ? buildDisplay(ctx, pl.display) : null;
        if (disp) panel.appendChild(disp);
        var lin = el(doc, 'div', 'zbfp-lin'), toggles = el(doc, 'div', 'zb-row zbfp-toggles'), knobs = el(doc, 'div', 'zb-row zbfp-knobs');
        pl.ids.forEach(function (id) {
            var c = control(id);
            if (c.kind === 'bool' || c.kind === 'enum') toggles.appendChild(c.el);
            else if (['L02', 'L03', 'L05', 'L06'].indexOf(c.code) >= 0) lin.appendChild(c.el);
            else knobs.appendChild(c.el);
        });
        if (toggles.firstChild) panel.appendChild(toggles);
        if (pl.meter) {
            var out = el(doc, 'div', 'zbfp-out');
            var main = el(doc, 'div', 'zbfp-outmain');
            if (knobs.firstChild) main.appendChild(knobs);
            if (lin.firstChild) main.appendChild(lin);
            if (main.firstChild) out.appendChild(main);
            meter = buildMeter(doc);
            out.appendChild(meter.element);
            panel.appendChild(out);
        } else {
            if (knobs.firstChild) panel.appendChild(knobs);
            if (lin.firstChild) panel.appendChild(lin);
        }
        body.appendChild(panel);
    });
    chassis.appendChild(body);

    var advIds = advList.filter(function (id) {
        return advanced[id];
    });
    if (advIds.length) {
        var drawer = el(doc, 'details', 'zb-drawer');
        var sum = el(doc, 'summary', '');
        sum.appendChild(icon(doc, ICONS.right));
        sum.appendChild(text(doc, 'span', '', 'Advanced'));
        drawer.appendChild(sum);
        var row = el(doc, 'div', 'zb-row');
        advIds.forEach(function (id) {
            row.appendChild(control(id).el);
        });
        drawer.appendChild(row);
        chassis.appendChild(drawer);
    }

    var footer = el(doc, 'div', 'zb-footer');
    footer.appendChild(statusEl);
    var made = el(doc, 'span', 'zb-made');
    made.appendChild(el(doc, 'img', '', { src: MAKER_MARK, alt: '', width: '14', height: '14' }));
    made.appendChild(text(doc, 'span', '', MAKER_TEXT));
    footer.appendChild(made);
    chassis.appendChild(footer);
    root.appendChild(chassis);

    for (var rid in redraws) redraw(rid);

    // ---- meter animation
    if (meterWanted && meter && win && typeof win.requestAnimationFrame === 'function') {
        var tick = function (now) {
            if (!alive) return;
            var peak = 0;
            try {
                peak = Number(o.level());
            } catch (e) {
                peak = 0;
            }
            meter.step(isNum(peak) ? peak : 0, isNum(now) ? now : Date.now());
            raf = win.requestAnimationFrame(tick);
        };
        raf = win.requestAnimationFrame(tick);
    }

    // ---- balanced columns
    var columns = 0;
    function balance() {
        var n = panels.filter(function (p) {
            return !p.wide;
        }).length;
        if (!n || !win.getComputedStyle) return;
        var cs = win.getComputedStyle(body);
        var w = body.clientWidth - (parseFloat(cs.paddingLeft) || 0) - (parseFloat(cs.paddingRight) || 0);
        var gap = parseFloat(cs.columnGap);
        if (!isNum(gap)) gap = 14;
        var min = parseFloat(cs.getPropertyValue('--panel-min'));
        if (!isNum(min) || min <= 0) min = 200;
        var cols = balancedColumns(n, w, gap, min);
        if (cols !== columns) {
            columns = cols;
            body.style.setProperty('grid-template-columns', 'repeat(' + cols + ', minmax(0, 1fr))', 'important');
        }
    }
    var observer = null;
    if (win && typeof win.ResizeObserver === 'function') {
        observer = new win.ResizeObserver(function () {
            if (alive) balance();
        });
        observer.observe(body);
    }

    host.appendChild(root);
    var fixes = {};
    var ruleStyle = null;
    if (skin) {
        var leg = legibility(root, skin.scope);
        fixes = leg.fixes;
        ruleStyle = leg.style;
    }
    var accent = '';
    if (win && win.getComputedStyle) accent = computedToken(root, 'accent');

    var handle = {
        element: root,
        accent: accent || '#2BE38A',
        skinned: !!skin,
        skinName: skin ? skin.name : '',
        ruleFixes: fixes,
        setValue: function (id, v) {
            if (!alive || typeof id !== 'string' || !P[id] || !redraws[id]) return;
            if (kindOf(P[id]) === 'number' && !isNum(v)) return;
            if (values[id] === v) return;
            values[id] = v;
            redraw(id);
        },
        setValues: function (vs) {
            if (!isObj(vs)) return;
            for (var k in vs) handle.setValue(k, vs[k]);
        },
        setPreset: function (id) {
            if (alive) showPreset(id);
        },
        setBypassed: function (flag) {
            if (!alive) return;
            current.bypassed = flag === true;
            showBypass();
        },
        keyboardTheme: function () {
            return skin && alive ? keyboardTheme(root, fixes) : null;
        },
        destroy: function () {
            if (!alive) return;
            // Open gestures end before the faceplate goes, so the host never keeps a half gesture.
            for (var k in drags) {
                var end = drags[k];
                delete drags[k];
                end();
            }
            if (typeField) typeField.done(false);
            closeMenu();
            alive = false;
            if (raf !== null && win.cancelAnimationFrame) win.cancelAnimationFrame(raf);
            if (observer) observer.disconnect();
            doc.removeEventListener('pointerdown', onDocPress, true);
            if (root.parentNode) root.parentNode.removeChild(root);
            if (skin) skin.styles.forEach(function (s) {
                if (s.parentNode) s.parentNode.removeChild(s);
            });
            if (ruleStyle && ruleStyle.parentNode) ruleStyle.parentNode.removeChild(ruleStyle);
        },
    };
    return handle;
}

function balancedColumns(n, w, gap, min) {
    var fit = Math.max(1, Math.floor((w + gap) / (min + gap)));
    return Math.min(n, Math.ceil(n / Math.ceil(n / fit)));
}
