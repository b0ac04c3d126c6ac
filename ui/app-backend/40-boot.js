// Boot: the host facts, settings and saved session, then the sign-in screen or the app.
function clampScale(s) {
    s = Number(s);
    if (!s) return 1;
    return Math.min(1.25, Math.max(0.85, s));
}

function step(promise) {
    return promise.then(function (r) { return { ok: true, value: r }; }, function () { return { ok: false }; });
}

function boot() {
    if (!ZBHost.native) {
        state.outsideHost = true;
        state.screen = 'login';
        renderAll();
        return Promise.resolve();
    }
    return step(ZBHost.info()).then(function (r) {
        var info = r.ok && isObj(r.value) ? r.value : null;
        if (info) {
            if (info.apiBase) API_BASE = String(info.apiBase);
            state.version = info.version || '';
            state.uiVersion = info.uiVersion || '';
            state.dragOutFolder = info.dragOutFolder || '';
            if (info.sessionId) state.localSessionId = info.sessionId;
            var os = String(info.os || '');
            state.os = /mac/i.test(os) ? 'mac' : /win/i.test(os) ? 'win' : 'linux';
            if (info.host) state.ctx.host = info.host;
            if (info.format) state.ctx.format = info.format;
        }
        return step(ZBHost.settings.get());
    }).then(function (r) {
        var s = r.ok && isObj(r.value) ? r.value : null;
        if (s) {
            state.uiScale = clampScale(s.uiScale);
            state.format = s.dragOutFormat || 'WAV';
            state.previewOutput = s.previewOutput || 'host';
            state.coachSeen = !!s.coachSeen;
            applyScale(state.uiScale);
        }
        return step(ZBHost.state.load());
    }).then(function (r) {
        if (r.ok) restoreSession(r.value);
        return step(ZBHost.getContext());
    }).then(function (r) {
        if (r.ok && isObj(r.value)) ZBHost.emit('context', r.value);
        return ZBHost.auth.state().catch(function () { return { state: 'signed-out' }; });
    }).then(function (auth) {
        auth = isObj(auth) ? auth : { state: 'signed-out' };
        callIf('startLiveInput');
        if (auth.configured === false) state.login.error = 'This build has no Zembroline sign-in app configured.';
        if (auth.state === 'signed-in') {
            state.user = auth.user || null;
            return enterApp();
        }
        if (auth.state === 'pending') setLogin({ step: 'browser', code: auth.code || '', url: auth.completeUrl || auth.url || '' });
        else if (auth.message && auth.message !== 'expired') state.login.error = auth.message;
        renderAll();
    });
}

function enterApp() {
    var u = state.user || {};
    var key = String(u.id !== undefined && u.id !== null && u.id !== '' ? u.id : u.email || '');
    if (userKey && key !== userKey) resetUserState();
    if (key) userKey = key;
    signedInHere = true;
    state.screen = 'app';
    renderAll();
    loadAccount().then(function () { callIf('renderPlayer'); }, function () {});
    Promise.resolve(callIf('loadTimbra')).catch(function () {});
    ZB.tools().then(function () {
        if (state.tab === 'tools') callIf('renderTools');
    }, function () {});
    if (state.tab === 'library') Promise.resolve(callIf('loadLibrary', true)).catch(function () {});
    setTimeout(function () {
        if (state.screen !== 'app') return;
        toast('Signed in as ' + esc(u.name || u.email || ''), 'circle-check');
        showCoach();
    }, 500);
}

function resetUserState() {
    state.projectId = null;
    state.sessionName = '';
    state.balance = null;
    state.balanceParts = null;
    state.accountData = null;
    state.library = [];
    state.libCursor = null;
    state.libDone = false;
    state.timbraMine = [];
    state.timbraLib = [];
    state.timbraSaved = new Set();
    state.timbraLoaded = false;
    state.timbraFailed = false;
    state.thread = [];
    state.attachments = [];
    state.viewingChat = null;
    state.sessionProjectId = null;
    state.chatTitle = 'New chat';
    state.libAutoPages = 0;
    state.sounds = [];
    state.kit = [];
    state.toolRuns = {};
    state.timbraRuns = {};
    state.soundTimbra = null;
    state.liked = new Set();
    projectCreation = null;
    urlCacheClear();
    ZB.dropToolCache();
    callIf('dropRegistry');
    state.workflows = null;
    state.session.forEach(function (id) {
        var a = getA(id);
        if (!a) return;
        delete a.fileId;
        delete a.uploadPromise;
        delete a.uploadError;
        a.uploading = false;
        if (a.path) delete a.blobHash;
        else delete a.prep;
    });
    state.session = state.session.filter(function (id) {
        var a = getA(id);
        return a && a.path;
    });
    if (state.selSession && state.session.indexOf(state.selSession) < 0) state.selSession = null;
    saveSession();
}

function onRetry(ev) {
    var s = isObj(ev) ? Number(ev.seconds) : 0;
    if (s >= 2) toast('Busy, retrying in ' + esc(s) + ' s', 'clock');
}

function onOffline(offline) {
    state.offline = offline;
    var el = document.getElementById('offlineBanner');
    if (offline && !el) {
        el = document.createElement('div');
        el.id = 'offlineBanner';
        el.className = 'offline-banner';
        el.innerHTML = ic('cloud') + '<span>You’re offline. Previews and prepared files still work.</span>';
        root.appendChild(el);
    } else if (!offline && el) el.remove();
}

ZBHost.on('auth', onAuth);
ZBHost.on('retry', onRetry);
ZB.on('offline', onOffline);
