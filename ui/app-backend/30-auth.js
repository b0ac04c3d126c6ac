// Sign-in steps, "auth" events and the account's balance.
var EMAIL_RE = /^\S+@\S+\.\S+$/;

function setLogin(fields) {
    Object.keys(fields).forEach(function (k) { state.login[k] = fields[k]; });
}

function startSignIn(provider, extra) {
    setLogin({ step: 'starting', error: '', provider: provider || '' });
    renderAll();
    var opts = { provider: provider || undefined };
    Object.keys(extra || {}).forEach(function (k) { opts[k] = extra[k]; });
    return ZBHost.auth.startBrowserSignIn(opts).catch(function (err) {
        return { error: err && err.message };
    }).then(function (r) {
        if (state.login.step !== 'starting') return;
        if (!r || r.error) setLogin({ step: 'choose', error: (r && r.error) || 'Sign-in couldn’t start.' });
        else setLogin({ step: 'browser', code: r.code || '', url: r.completeUrl || r.url || '' });
        renderAll();
    });
}

function submitEmail() {
    var field = $('#lgEmail');
    var email = String(field ? field.value : state.login.email).trim();
    state.login.email = email;
    var error = !email ? 'Enter your email.' : !EMAIL_RE.test(email) ? 'That email doesn’t look right. Check it and try again.' : '';
    if (error) {
        setLogin({ error: error });
        renderAll();
        return;
    }
    startSignIn('', { email: email });
}

root.addEventListener('submit', function (ev) {
    if (ev.target && ev.target.id === 'loginForm') {
        ev.preventDefault();
        submitEmail();
    }
});

ACTIONS['login-browser'] = function (el) { startSignIn(el.getAttribute('data-provider') || ''); };
ACTIONS['login-signup'] = function () { startSignIn('', { signup: true }); };
ACTIONS['login-back'] = function () {
    ZBHost.auth.cancel().catch(function () {});
    setLogin({ step: 'choose', error: '', code: '', url: '' });
    renderAll();
};
ACTIONS['login-reopen'] = function () {
    if (state.login.url) ZBHost.openExternal(state.login.url).catch(function () {});
    toast('Opened the sign-in page in your browser', 'external-link');
};
ACTIONS['login-copy'] = function () {
    var done = function () { toast('Link copied', 'copy'); };
    if (navigator.clipboard && navigator.clipboard.writeText) navigator.clipboard.writeText(state.login.url).then(done, done);
    else done();
};
ACTIONS['login-forgot'] = function () {
    ZBHost.openExternal(API_BASE + '/').catch(function () {});
    toast('Opened ' + esc(API_BASE.replace(/^https?:\/\//, '')) + ' in your browser', 'external-link');
};

var userKey = ''; // the account last signed in on this page, in page memory only
var signedInHere = false;

function onAuth(ev) {
    if (!isObj(ev)) return;
    if (ev.state === 'pending') {
        if (state.login.step !== 'browser') {
            setLogin({ step: 'browser', code: ev.code || '', url: ev.completeUrl || ev.url || '' });
            if (state.screen === 'login') renderAll();
        }
        return;
    }
    if (ev.state === 'signed-in') {
        if (isObj(ev.user)) state.user = ev.user;
        if (state.screen === 'app') {
            renderHeader();
            return;
        }
        // The native side may report the sign-in again while the page waits to enter: one entry.
        if (state.login.step === 'done') return;
        setLogin({ step: 'done', error: '' });
        renderAll();
        setTimeout(enterApp, 600);
        return;
    }
    if (ev.state === 'signed-out') {
        // A cancelled or expired sign-in also arrives here: only an account that was
        // signed in on this page has state to reset.
        var wasSignedIn = signedInHere;
        if (wasSignedIn) {
            ZBHost.preview.stop().catch(function () {});
            state.playingId = null;
            resetUserState();
        }
        closeMenu();
        hideCoach();
        var email = (state.user && state.user.email) || state.login.email;
        state.screen = 'login';
        setLogin(ev.message === 'expired' ? { step: 'expired', error: '', email: email } : { step: 'choose', error: ev.message || '', email: email });
        state.user = null;
        signedInHere = false;
        renderAll();
    }
}

function loadAccount() {
    var boot = ZB.account.bootstrap().catch(function () { return null; });
    var bal = ZB.account.balance().catch(function () { return null; });
    return Promise.all([boot, bal]).then(function (r) {
        var b = r[1] && isObj(r[1].balance) ? r[1].balance : null;
        if (!b && r[0] && isObj(r[0].balance)) b = isObj(r[0].balance.balance) ? r[0].balance.balance : r[0].balance;
        if (r[0]) state.accountData = r[0];
        if (b) {
            if (typeof b.totalEffective === 'number') state.balance = b.totalEffective;
            state.balanceParts = { base: b.baseEffective, extra: b.extraTokens, baseExpires: b.baseExpiresAt };
        }
        if (state.screen === 'app') renderHeader();
    });
}
