// The header: tabs, the live host facts, the token pill and the avatar.
function tempoText() {
    var known = state.ctx.hasTempo || state.manualTempo !== null;
    if (state.modeVideo && !known) return state.ctx.fps ? fmtTempo(state.ctx.fps) + ' fps' : 'Video';
    if (known) return fmtTempo(hostTempo()) + ' BPM';
    return '— BPM';
}

function fmtTokens(n) {
    return Math.round(Number(n)).toLocaleString('en-US');
}

function fmtDay(iso) {
    var d = new Date(iso);
    if (!iso || isNaN(d.getTime())) return '';
    return d.toLocaleDateString('en-GB', { day: 'numeric', month: 'short' });
}

function balanceTitle() {
    var p = state.balanceParts;
    if (!p) return 'Your tokens';
    var date = fmtDay(p.baseExpires);
    return fmtTokens(p.base || 0) + ' monthly' + (p.base && date ? ' (until ' + date + ')' : '') + ' + ' + fmtTokens(p.extra || 0) + ' permanent';
}

function hostLine() {
    var c = state.ctx;
    return [c.host, c.format && c.format !== c.host ? c.format : ''].filter(Boolean).join(' · ');
}

function renderHeader() {
    $('#tabs').innerHTML = TABS.map(function (t) {
        return '<button type="button" class="seg-btn" role="tab" data-act="tab" data-tab="' + t.id + '" aria-selected="' + (t.id === state.tab ? 'true' : 'false') + '">' +
            esc(t.label) + '</button>';
    }).join('');
    var right = '<div class="sync-pill" title="' + esc('Live from ' + state.ctx.host) + '"><span id="hdrDot" class="dot"></span>' +
        '<span id="hdrTempo" class="tnum"></span><span class="sep-dot"></span><span id="hdrKey"></span><span class="sep-dot"></span><span id="hdrSig" class="tnum"></span></div>';
    if (state.balance !== null && state.balance !== undefined) {
        right += '<button type="button" class="token-pill' + (state.balance < 200 ? ' is-low' : '') + '" data-act="account" title="' + esc(balanceTitle()) + '">' +
            ic('zap') + '<span class="tnum">' + esc(fmtTokens(state.balance)) + '</span> tokens</button>';
    }
    var initial = state.user && state.user.initial ? state.user.initial : 'Z';
    right += '<button type="button" class="avatar" data-act="account" aria-label="Account and settings">' + esc(initial) + '</button>';
    $('#hdrRight').innerHTML = right;
    updateHeaderLive();
}

function updateHeaderLive() {
    var c = state.ctx;
    var dot = $('#hdrDot');
    if (dot) {
        dot.classList.toggle('is-live', !!c.playing);
        dot.style.setProperty('--beat', (60 / (hostTempo() || 120)).toFixed(3) + 's');
    }
    var set = function (id, text) {
        var el = $('#' + id);
        if (el) el.textContent = text;
    };
    set('hdrTempo', tempoText());
    set('hdrKey', keyLabel(state.key));
    set('hdrSig', (c.sig && c.sig.length === 2 ? c.sig[0] + '/' + c.sig[1] : '4/4'));
    $('#hdrLogin').innerHTML = '<span class="dot"></span><span>' + esc(hostLine()) + '</span>';
}
