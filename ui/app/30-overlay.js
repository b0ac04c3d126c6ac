// Overlays: one at a time in #layer (menus, popovers, dialogs), toasts and the coach mark.
var overlay = null; // {el, scrim, anchor, onPick}

function rootZoom() {
    var w = root.offsetWidth;
    return w ? root.getBoundingClientRect().width / w : 1;
}

function placePopover(el, anchor, opts) {
    var z = rootZoom();
    var rr = root.getBoundingClientRect();
    var ar = anchor.getBoundingClientRect();
    var a = { left: (ar.left - rr.left) / z, right: (ar.right - rr.left) / z, top: (ar.top - rr.top) / z, bottom: (ar.bottom - rr.top) / z };
    var rootW = root.offsetWidth;
    var rootH = root.offsetHeight;
    var w = el.offsetWidth;
    var h = el.offsetHeight;
    var gap = opts.gap === undefined ? 6 : opts.gap;
    var left = opts.align === 'end' ? a.right - w : a.left;
    var top;
    if (opts.side === 'top') top = a.top - gap - h;
    else {
        top = a.bottom + gap;
        if (top + h > rootH - 8) top = a.top - gap - h;
    }
    top = Math.max(8, top);
    left = Math.max(8, Math.min(left, rootW - w - 8));
    el.style.left = left + 'px';
    el.style.top = top + 'px';
}

// Closes what is open and puts a scrim and the overlay element into the one overlay slot.
function mountOverlay(cls, role, scrimCls, markup, anchor, onPick) {
    closeMenu();
    var layer = $('#layer');
    var scrim = document.createElement('div');
    scrim.className = scrimCls;
    scrim.setAttribute('data-act', 'close-menu');
    var el = document.createElement('div');
    el.className = cls;
    el.setAttribute('role', role);
    el.innerHTML = markup;
    layer.appendChild(scrim);
    layer.appendChild(el);
    overlay = { el: el, scrim: scrim, anchor: anchor, onPick: onPick || null };
    return el;
}

function openPopover(anchor, markup, opts) {
    opts = opts || {};
    var el = mountOverlay('menu' + (opts.cls ? ' ' + opts.cls : ''), 'menu', 'scrim', markup, anchor, opts.onPick);
    if (opts.width) el.style.width = opts.width + 'px';
    placePopover(el, anchor, opts);
    var focus = el.querySelector('[aria-checked="true"]') || el.querySelector('button');
    if (focus) focus.focus();
    return el;
}

function menuMarkup(items) {
    return items.map(function (it) {
        if (it === 'sep') return '<div class="menu-sep" role="separator"></div>';
        if (it.header) return '<div class="menu-label">' + esc(it.header) + '</div>';
        var icon = it.icon ? (it.tile ? '<span class="tile tile--xs" data-hue="' + esc(it.tile) + '">' + ic(it.icon) + '</span>' : ic(it.icon)) : '';
        return '<button type="button" class="menu-item' + (it.danger ? ' is-danger' : '') + '" role="menuitemradio" aria-checked="' + (it.checked ? 'true' : 'false') +
            '" data-act="menu-pick" data-v="' + esc(it.v) + '">' + icon + '<span class="menu-text"><span>' + esc(it.label) + '</span>' +
            (it.sub ? '<small>' + esc(it.sub) + '</small>' : '') + '</span>' + (it.checked ? ic('check', 'menu-check') : '') + '</button>';
    }).join('');
}

function openMenu(anchor, items, onPick, opts) {
    var o = {};
    Object.keys(opts || {}).forEach(function (k) { o[k] = opts[k]; });
    o.onPick = onPick;
    return openPopover(anchor, menuMarkup(items), o);
}

function closeMenu() {
    if (!overlay) return;
    var o = overlay;
    overlay = null;
    o.el.remove();
    o.scrim.remove();
    if (o.anchor && o.anchor.isConnected && o.anchor.focus) o.anchor.focus();
}

function openDialog(markup, cls) {
    var el = mountOverlay('dialog' + (cls ? ' ' + cls : ''), 'dialog', 'scrim scrim--dark', markup, document.activeElement, null);
    var first = el.querySelector('button');
    if (first) first.focus();
    return el;
}

function pickMenu(value) {
    var handler = overlay && overlay.onPick;
    closeMenu();
    if (handler) handler(String(value));
}

// Callers pass markup and escape what they insert.
function toast(markup, icon) {
    var el = document.createElement('div');
    el.className = 'toast';
    el.setAttribute('role', 'status');
    el.innerHTML = ic(icon || 'check') + '<span>' + markup + '</span>';
    $('#toasts').appendChild(el);
    setTimeout(function () {
        el.classList.add('is-out');
        setTimeout(function () { el.remove(); }, 260);
    }, 2900);
    return el;
}

function showCoach() {
    // It points at the rail's track card; with no card there is nothing to point at.
    if (state.coachSeen || $('.coach') || !$('.track-card')) return;
    var el = document.createElement('div');
    el.className = 'coach';
    el.setAttribute('role', 'dialog');
    el.setAttribute('aria-label', 'Tip');
    el.innerHTML = '<p>Hit <b>Capture</b>, then press play in your DAW. Zembroline records this track from the next bar and reads its key — then use it in any tool, or tag it in Talvenor.</p>' +
        '<button type="button" class="btn btn--coral" data-act="coach-ok">Got it</button>';
    $('#layer').appendChild(el);
    placeCoach(el);
}

function placeCoach(el) {
    var card = $('.track-card');
    var control = $('#capture') || card;
    if (!card) return;
    var z = rootZoom();
    var rr = root.getBoundingClientRect();
    var cr = card.getBoundingClientRect();
    var kr = control.getBoundingClientRect();
    el.style.left = ((cr.right - rr.left) / z + 14) + 'px';
    el.style.top = (((kr.top + kr.bottom) / 2 - rr.top) / z - 27) + 'px';
}

function hideCoach() {
    var el = $('.coach');
    if (!el) return;
    el.remove();
    if (!state.coachSeen) {
        state.coachSeen = true;
        ZBHost.settings.set({ coachSeen: true }).catch(function () {});
    }
}
