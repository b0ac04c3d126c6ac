// Screens and tabs, the one click dispatcher and the global keyboard rules.
// Each view adds its actions to ACTIONS: name -> function (element, event).
var ACTIONS = {};
var pluginsLoadedAt = 0;

function renderAll() {
    root.setAttribute('data-screen', state.screen);
    renderHeader();
    if (state.screen !== 'app') {
        renderLogin();
        return;
    }
    ['renderRail', 'renderSounds', 'renderAgent', 'renderTimbra', 'renderTools', 'renderLibrary', 'renderPlayer'].forEach(function (name) { callIf(name); });
    setTab(state.tab, true);
}

function setTab(tab, force) {
    if (!TABS.some(function (t) { return t.id === tab; })) tab = 'sounds';
    if (tab === state.tab && !force) return;
    state.tab = tab;
    $$('.view').forEach(function (v) { v.classList.toggle('is-active', v.getAttribute('data-view') === tab); });
    $$('#tabs [role="tab"]').forEach(function (b) { b.setAttribute('aria-selected', b.getAttribute('data-tab') === tab ? 'true' : 'false'); });
    if (tab === 'tools') callIf('renderTools');
    else if (tab === 'timbra') callIf('renderTimbra');
    else if (tab === 'plugins') {
        if (Date.now() - pluginsLoadedAt > 5000) {
            pluginsLoadedAt = Date.now();
            callIf('loadPlugins');
        }
        callIf('renderPlugins');
    } else if (tab === 'library') {
        if (!state.library.length && !state.libLoading) callIf('loadLibrary', true);
    }
    if (state.screen === 'app') saveSession();
    if (tab === 'agent') callIf('renderAttachChips');
}

ACTIONS['close-menu'] = function () { closeMenu(); };
ACTIONS['menu-pick'] = function (el) { pickMenu(el.getAttribute('data-v')); };
ACTIONS['coach-ok'] = function () { hideCoach(); };
ACTIONS.tab = function (el) { setTab(el.getAttribute('data-tab')); };

root.addEventListener('click', function (ev) {
    var el = ev.target.closest ? ev.target.closest('[data-act]') : null;
    if (!el || !root.contains(el)) return;
    var fn = ACTIONS[el.getAttribute('data-act')];
    if (fn) fn(el, ev);
});

function inField(el) {
    return !!el && (el.tagName === 'INPUT' || el.tagName === 'TEXTAREA' || el.tagName === 'SELECT' || el.isContentEditable);
}

document.addEventListener('keydown', function (ev) {
    if (state.screen !== 'app') return;
    var t = ev.target;
    if (ev.key === 'Escape') {
        if (overlay) {
            closeMenu();
            ev.preventDefault();
        }
        hideCoach();
        return;
    }
    if ((ev.key === 'Enter' || ev.key === ' ') && t && t.getAttribute && t.getAttribute('role') === 'button' && t.hasAttribute('data-act') && t.tagName !== 'BUTTON') {
        ev.preventDefault();
        t.click();
        return;
    }
    if (ev.isComposing || ev.keyCode === 229) return;
    if (ev.key === 'Enter' && !ev.shiftKey && t && t.id === 'prompt') {
        ev.preventDefault();
        callIf('sendPrompt');
        return;
    }
    if (ev.key === 'Enter' && t && t.id === 'soundSearch') {
        ev.preventDefault();
        callIf('generateSounds', 4, t.value);
        return;
    }
    if (inField(t) || overlay) return;
    if ((ev.key === 'ArrowDown' || ev.key === 'ArrowUp') && (state.tab === 'sounds' || state.tab === 'library')) {
        ev.preventDefault();
        callIf('moveSel', ev.key === 'ArrowDown' ? 1 : -1);
        return;
    }
    if (ev.key === ' ' && state.sel && !(t && (t.tagName === 'BUTTON' || (t.getAttribute && t.getAttribute('role') === 'button')))) {
        ev.preventDefault();
        callIf('togglePlay', state.sel);
    }
});
