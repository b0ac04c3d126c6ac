// The sign-in view: the brand panel and the card of the current step.
function loginHost() {
    var c = state.ctx;
    var parts = [c.host];
    if (c.format && c.format !== c.host) parts.push(c.format);
    if (c.sampleRate) parts.push(fmtTempo(c.sampleRate / 1000) + ' kHz');
    return parts.filter(Boolean).join(' · ');
}

function codeBoxes(code) {
    var real = String(code || '').toUpperCase();
    var text = real || '------';
    var cut = real.indexOf('-');
    var halves = cut >= 0 ? [real.slice(0, cut), real.slice(cut + 1)] : [text.slice(0, Math.ceil(text.length / 2)), text.slice(Math.ceil(text.length / 2))];
    // Without a code the boxes hold the dashes as placeholders.
    var group = function (part) {
        var chars = real ? part.replace(/-/g, '') : part;
        return '<span class="code-half">' + chars.split('').map(function (ch) { return '<span class="code-box">' + esc(ch) + '</span>'; }).join('') + '</span>';
    };
    return '<div class="code-boxes" role="group" aria-label="' + esc('Code ' + text) + '">' + group(halves[0]) + '<span class="code-dash"></span>' + group(halves[1]) + '</div>';
}

function clipCard(name, sub, shape, sky) {
    var a = { id: 'login-' + shape, seed: name, shape: shape };
    return '<div class="lg-clip' + (sky ? ' is-sky' : '') + '"><div class="lg-clip-name">' + esc(name) + '</div><div class="muted">' + esc(sub) + '</div>' +
        waveform(a, 44, sky ? 'wf--sky' : '') + '</div>';
}

function loginCardMarkup() {
    var L = state.login;
    var err = L.error ? '<p class="lg-error" role="alert">' + esc(L.error) + '</p>' : '';
    var back = '<button type="button" class="text-btn lg-back" data-act="login-back">' + ic('chevron-left') + 'Back</button>';
    switch (L.step) {
    case 'expired':
        return back + '<h2>That code expired</h2><p class="muted">Codes last a few minutes. Get a new one and confirm it in your browser.</p>' +
            '<button type="button" class="btn btn--coral btn--block" data-act="login-browser">Get a new code</button>';
    case 'starting':
        return '<div class="lg-wait"><span class="spinner spinner--coral"></span><p>Opening your browser…</p></div>';
    case 'browser':
        return back + '<h2>Finish in your browser</h2><p class="muted">We opened Zembroline sign-in' + (L.provider ? ' — choose ' + esc(L.provider) + ' there' : '') +
            '. Check that it shows this code, then confirm there.</p>' + codeBoxes(L.code) +
            '<div class="lg-wait"><span class="spinner"></span><span>Waiting for you to confirm…</span></div>' +
            '<div class="lg-row"><button type="button" class="btn" data-act="login-reopen">Open the page again</button>' +
            '<button type="button" class="btn" data-act="login-copy">' + ic('copy') + 'Copy link</button></div>' +
            '<p class="muted small">You can sign in with Google, Apple or your email on that page.</p>';
    case 'done':
        return '<div class="lg-done">' + ic('circle-check') + '<h2>You’re signed in</h2><p class="muted">Opening Zembroline…</p></div>';
    default:
        return '<h2>Sign in to Zembroline</h2><p class="muted">Your library, plan and models come with you.</p>' +
            '<button type="button" class="btn btn--coral btn--block" data-act="login-browser">' + ic('external-link') + 'Continue in browser</button>' +
            '<div class="lg-row"><button type="button" class="btn btn--block" data-act="login-browser" data-provider="Google">Continue with Google</button>' +
            '<button type="button" class="btn btn--block" data-act="login-browser" data-provider="Apple">Continue with Apple</button></div>' +
            '<div class="lg-divider"><span>or use email</span></div>' +
            '<form id="loginForm" class="lg-form" novalidate><label class="label" for="lgEmail">Email</label>' +
            '<input id="lgEmail" type="email" autocomplete="email" placeholder="you@example.com" value="' + esc(L.email) + '">' +
            '<button type="button" class="link" data-act="login-forgot">Forgot password?</button>' + err +
            '<button type="submit" class="btn btn--block">Continue with email</button></form>' +
            '<p class="muted small">You’ll enter your password on the Zembroline page in your browser, so it never passes through your DAW.</p>' +
            '<p class="small">New to Zembroline? <button type="button" class="link" data-act="login-signup">Create a free account</button></p>' +
            '<p class="fine">By continuing you agree to the Zembroline Terms of Service and Privacy Policy.</p>';
    }
}

function renderLogin() {
    var view = $('#login');
    if (state.outsideHost) {
        view.innerHTML = '<div id="loginCard" class="lg-card lg-card--solo"><h2>Open Zembroline in your DAW</h2>' +
            '<p class="muted">This page is the Zembroline plugin’s window. Load the plugin on a track in your DAW or video editor to use it.</p></div>';
        return;
    }
    view.innerHTML = '<div class="lg-brand"><div class="lg-flow">' + clipCard('Vox Lead', 'From your DAW · 4 bars', 'vocal', true) +
        '<div class="lg-link"></div><div class="lg-agent"><span class="tile tile--tl">' + ic('sparkles') + '</span><span>Talvenor</span></div>' +
        '<div class="lg-link lg-link--2"></div>' + clipCard('Sub bass line', 'F minor · 124 BPM', 'bass', false) + '</div>' +
        '<h1>Your AI music team, inside your DAW.</h1><p class="serif">Capture a part. Describe a sound. Drag it back in.</p>' +
        '<div class="lg-foot"><span class="dot"></span><span>' + esc(loginHost()) + '</span></div></div>' +
        '<div id="loginCard" class="lg-card">' + loginCardMarkup() + '</div>';
    if (state.login.step === 'choose' && !state.login.error) {
        setTimeout(function () {
            var f = $('#lgEmail');
            if (f && document.hasFocus()) f.focus();
        }, 30);
    }
}
