// Capture from the page's side: seconds or bars, the take's name, the native call.
var CAPTURE_BARS = [1, 2, 4, 8, 16];
var CAPTURE_SECONDS = [5, 10, 15, 30, 60];

// Video work without any tempo counts seconds.
function captureSeconds() {
    return !!state.modeVideo && !state.ctx.hasTempo && state.manualTempo === null;
}

function captureName() {
    var taken = state.session.filter(function (id) {
        var a = getA(id);
        return a && a.source === 'capture';
    }).length;
    return ((state.ctx.track && state.ctx.track.name) || 'This track') + ' — capture ' + (taken + 1);
}

function startCapture() {
    var name = captureName();
    var args = captureSeconds() ? { seconds: state.capture.seconds, name: name } : { bars: state.capture.bars, name: name };
    return ZBHost.capture.start(args).then(function (r) {
        if (!r || r.error || r.ok === false) toast(esc((r && r.error) || 'Couldn’t start the capture'), 'circle-alert');
    }, function (err) {
        toast(esc((err && err.message) || 'Couldn’t start the capture'), 'circle-alert');
    });
}
