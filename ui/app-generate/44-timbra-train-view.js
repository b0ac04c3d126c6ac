// The training view: the type choice, the recordings and their requirement, name and consent.
function trainRecSeconds(a) {
    if (!a) return 0;
    if (Number(a.dur) > 0) return Number(a.dur);
    if (Number(a.bars) > 0) return Number(callIf('secondsForBars', Number(a.bars))) || 0;
    var stem = Array.isArray(a.stems) ? getA(a.stems[0]) : null;
    return stem && Number(stem.dur) > 0 ? Number(stem.dur) : 0;
}

function trainRecs() {
    return state.train.recs.map(getA).filter(Boolean);
}

// The requirement of the form: {met, p, label, hint}.
function trainStatus() {
    var type = state.train.type;
    var recs = trainRecs();
    if (type === 'artist') {
        var n = recs.length;
        var missing = Math.max(0, 3 - n);
        return { met: n >= 3, p: Math.min(1, n / 3), label: n + ' of 3 songs', hint: missing ? 'Add ' + missing + ' more song' + (missing > 1 ? 's' : '') : 'Enough to train' };
    }
    var amount = recs.reduce(function (sum, a) { return sum + trainRecSeconds(a); }, 0);
    if (type === 'clone') {
        var hint = amount < 15 ? 'Add ' + Math.ceil(15 - amount) + ' s more' : amount > 30 ? 'We’ll use the best 30 seconds' : 'Enough to train';
        return { met: amount >= 15, p: Math.min(1, amount / 30), label: fmtDur(amount) + ' recorded · needs 0:15–0:30', hint: hint };
    }
    var min = TRAIN_TYPES[type].min;
    return {
        met: amount >= min, p: Math.min(1, amount / min), label: fmtDur(amount) + ' of ' + fmtDur(min),
        hint: amount >= min ? 'Enough to train' : 'Add ' + fmtDur(Math.ceil(min - amount)) + ' more',
    };
}

function trainNamed() {
    return state.train.type === 'artist' || !!String(state.train.name || '').trim();
}

function trainReady() {
    return trainStatus().met && trainNamed() && state.train.consent;
}

function trainNote(status) {
    if (!status.met) return status.hint;
    if (!trainNamed()) return 'Give your Timbra a name';
    if (!state.train.consent) return 'Confirm you have consent to train on these recordings';
    var minutes = TRAIN_TYPES[state.train.type].minutes;
    return minutes > 1 ? 'Takes about ' + minutes + ' min in the cloud. Keep working; we’ll let you know.' : 'Ready in about a minute.';
}

function trainStepNum(n, done) {
    return '<span class="tt-num' + (done ? ' is-done' : '') + '" data-step="' + n + '">' + (done ? ic('check') : n) + '</span>';
}

function trainRecHTML(a) {
    var line = a.src ? [a.src, a.when].filter(Boolean).join(' · ') : sessionMeta(a);
    var secs = trainRecSeconds(a);
    return '<div class="tt-rec"><span class="tile tile--sm" data-hue="' + esc(a.hue || 'blue') + '">' + ic(a.source === 'capture' ? 'mic' : a.icon || 'audio-lines') +
        '</span><div class="tt-rec-text"><div class="name">' + esc(a.name) + '</div><div class="fine">' + esc(line) + '</div></div><span class="fine tnum">' +
        (secs ? fmtDur(secs) : '') + '</span><button type="button" class="icon-btn" data-act="train-remove" data-id="' + esc(a.id) + '" aria-label="' + esc('Remove ' + a.name) + '">' +
        ic('x') + '</button></div>';
}

function trainGoHTML() {
    var status = trainStatus();
    return '<button type="button" class="btn btn--coral btn--block" data-act="train-start"' + (trainReady() ? '' : ' disabled') + '>Start training</button><p class="fine">' +
        esc(trainNote(status)) + '</p>';
}

function trainTipsHTML(t) {
    var after = t.minutes > 1 ? ' and takes about ' + t.minutes + ' minutes' : ' and is ready in about a minute';
    return '<h3>' + esc('What makes a good ' + t.label.toLowerCase() + ' Timbra') + '</h3><ul class="tt-tips">' + t.tips.map(function (tip) {
        return '<li>' + ic('check') + esc(tip) + '</li>';
    }).join('') + '</ul><h3>Where you can use it</h3><div class="tt-uses">' + t.uses.map(function (u) { return '<span class="chip chip--soft">' + esc(u) + '</span>'; }).join('') +
        '</div><h3>What happens next</h3><p class="muted">' + esc('Training runs in the cloud' + after + '. It appears in Your Timbra here, on the web and in the apps as soon as it’s done.') + '</p>';
}

function renderTrainView(view) {
    var f = state.train;
    var t = TRAIN_TYPES[f.type];
    var artist = f.type === 'artist';
    var status = trainStatus();
    var recs = trainRecs();
    var track = (state.ctx.track && state.ctx.track.name) || 'this track';
    var types = TRAIN_ORDER.map(function (k) {
        var r = TRAIN_TYPES[k];
        return '<button type="button" class="tt-type' + (k === f.type ? ' is-on' : '') + '" data-act="train-type" data-v="' + k + '" aria-pressed="' + (k === f.type) + '">' +
            '<span class="tile tile--sm" data-hue="' + r.hue + '">' + ic(r.icon) + '</span><span class="name">' + esc(r.label) + '</span><span class="fine">' + esc(r.need) + '</span></button>';
    }).join('');
    var list = recs.length ? recs.map(trainRecHTML).join('')
        : '<div class="tt-drop-empty">' + ic('upload') + '<span>' + (artist ? 'Drop finished songs here' : 'Drop recordings here') +
          '</span><small class="fine">From your session, your DAW, your library or your computer</small></div>';
    var capture = artist ? '' : '<button type="button" class="btn" data-act="train-capture"' + (f.captureInto ? ' disabled' : '') + '>' + ic('mic') +
        esc(f.captureInto ? 'Capturing from your DAW…' : 'Capture from ' + track) + '</button>';
    var step3 = artist
        ? '<div class="tt-step">' + trainStepNum(3, f.consent) + '<h3>Consent</h3></div><p class="muted">These songs are added to your Artist Timbra, the one artist style each account trains. More songs make it better.</p>'
        : '<div class="tt-step">' + trainStepNum(3, f.consent && trainNamed()) + '<h3>Name and consent</h3></div><input id="trainName" class="tt-name" maxlength="40" autocomplete="off" placeholder="Name your Timbra" value="' +
          esc(f.name) + '">';
    var consent = '<button type="button" class="tt-consent" role="checkbox" aria-checked="' + !!f.consent + '" data-act="train-consent"><span class="checkbox" aria-checked="' + !!f.consent + '">' +
        (f.consent ? ic('check') : '') + '</span><span>These are my recordings, or I have permission from the person on them to train this Timbra.</span></button>';
    var share = artist ? '' : '<div class="td-opt"><span>Who can use it</span><div class="seg seg--sm">' + [['me', 'Only me'], ['team', 'My team']].map(function (s) {
        return '<button type="button" class="seg-btn" data-act="train-share" data-v="' + s[0] + '" aria-selected="' + (f.share === s[0]) + '">' + s[1] + '</button>';
    }).join('') + '</div></div>';
    view.innerHTML = '<div class="td-bar"><button type="button" class="text-btn" data-act="timbra-back">' + ic('chevron-left') + 'All Timbra</button></div>' +
        '<div class="tt-head"><h1>Train your own Timbra</h1><p class="muted">Use recordings you made, or capture them straight from your DAW. Your Timbra stays private unless you share it.</p></div>' +
        '<div class="timbra-detail is-train"><div id="trainIn" class="td-in">' +
        '<div class="tt-step">' + trainStepNum(1, true) + '<h3>What are you training?</h3></div><div class="tt-types">' + types + '</div>' +
        '<div class="tt-step">' + trainStepNum(2, status.met) + '<h3>' + (artist ? 'Add songs' : 'Add recordings') + '</h3></div>' +
        '<div class="tt-drop" data-drop="train">' + list + '</div><div class="tt-req"><div class="req-bar' + (status.met ? ' is-met' : '') + '" style="--p:' + status.p +
        '"></div><div class="tt-req-text"><span>' + esc(status.label) + '</span><span class="fine">' + esc(status.hint) + '</span></div></div>' +
        '<div class="tt-add">' + capture + '<button type="button" class="btn" data-act="train-add">' + ic('library') + 'From library or files</button></div>' +
        step3 + consent + share + '<div id="trainGo" class="tt-go">' + trainGoHTML() + '</div></div>' +
        '<div id="trainTips" class="td-out tt-tips-col">' + trainTipsHTML(t) + '</div></div>';
}

function isDefaultTrainName(name) {
    return TRAIN_ORDER.some(function (k) { return TRAIN_TYPES[k].name === name; });
}

function addTrainRec(id) {
    var a = getA(id);
    if (!a || a.kind !== 'audio' || state.train.recs.indexOf(id) >= 0) return false;
    state.train.recs.push(id);
    return true;
}

function openTimbraTrain(type, input) {
    var f = state.train;
    if (type && TRAIN_TYPES[type]) f.type = type;
    var name = String(f.name || '').trim();
    if (!name || isDefaultTrainName(name)) f.name = TRAIN_TYPES[f.type].name;
    if (input) addTrainRec(isObj(input) ? input.id : input);
    if ((f.type === 'voice' || f.type === 'clone') && !f.recs.length) {
        var vocal = state.session.map(getA).find(function (a) { return a && a.kind === 'audio' && timbraIsVocal(a); });
        if (vocal) f.recs.push(vocal.id);
    }
    state.timbraView = { kind: 'train' };
    setTab('timbra', true);
    renderTimbra();
}

ACTIONS['train-type'] = function (el) { openTimbraTrain(el.getAttribute('data-v')); };
ACTIONS['train-remove'] = function (el) {
    var id = el.getAttribute('data-id');
    state.train.recs = state.train.recs.filter(function (r) { return r !== id; });
    renderTimbra();
};
ACTIONS['train-consent'] = function () {
    state.train.consent = !state.train.consent;
    renderTimbra();
};
ACTIONS['train-share'] = function (el) {
    state.train.share = el.getAttribute('data-v') === 'team' ? 'team' : 'me';
    renderTimbra();
};
ACTIONS['train-add'] = function (el) {
    var inst = TRAIN_TYPES[state.train.type].inst;
    callIf('pickAsset', el, 'audio', null, function (picked) {
        (Array.isArray(picked) ? picked : [picked]).forEach(addTrainRec);
        if (state.timbraView && state.timbraView.kind === 'train') renderTimbra();
    }, { limit: 30, sortKey: function (a) { return a.inst === inst ? 0 : 1; } });
};
ACTIONS['train-start'] = function () { startTraining(); };
ACTIONS['train-capture'] = function () { trainCapture(); };

root.addEventListener('input', function (ev) {
    var t = ev.target;
    if (!t || t.id !== 'trainName') return;
    state.train.name = t.value.slice(0, 40);
    var go = $('#trainGo');
    if (go) go.innerHTML = trainGoHTML();
    var num = $('.tt-num[data-step="3"]');
    if (num) num.outerHTML = trainStepNum(3, state.train.consent && trainNamed());
});
