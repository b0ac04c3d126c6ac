// The start script: the error hooks, then boot. No prompt text or token is ever logged.
(function () {
    'use strict';
    function scriptName(url) {
        var s = String(url || '');
        return s.slice(s.lastIndexOf('/') + 1);
    }
    window.addEventListener('error', function (ev) {
        ZBHost.log('UI error: ' + (ev.message || '') + ' at ' + scriptName(ev.filename) + ':' + (ev.lineno || 0)).catch(function () {});
    });
    window.addEventListener('unhandledrejection', function (ev) {
        var r = ev.reason;
        ZBHost.log('UI promise: ' + (r && r.message ? r.message : String(r))).catch(function () {});
    });
    // One line in the plug-in log once boot is through, so a support log shows the page came up.
    Promise.resolve(boot()).then(function () {
        if (ZBHost.native) ZBHost.log('page booted: ' + (state.ctx.format || '')).catch(function () {});
    }, function () {});
})();
