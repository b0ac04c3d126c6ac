// The live view of the track's input: a 200-entry meter ring drawn at display rate.
var METER_N = 200;
var meterLevel = new Float32Array(METER_N);
var meterRec = new Uint8Array(METER_N);
var meterPos = 0;
var liveStarted = false;

function pushMeter(peak, rec) {
    meterLevel[meterPos] = Math.min(1, Math.sqrt(Math.max(0, peak)));
    meterRec[meterPos] = rec ? 1 : 0;
    meterPos = (meterPos + 1) % METER_N;
}

function drawLive() {
    var canvas = $('#liveCanvas');
    if (!canvas || state.screen !== 'app') return;
    var dpr = window.devicePixelRatio || 1;
    var w = canvas.clientWidth;
    var h = canvas.clientHeight;
    if (!w || !h) return;
    var bw = Math.round(w * dpr);
    var bh = Math.round(h * dpr);
    if (canvas.width !== bw || canvas.height !== bh) {
        canvas.width = bw;
        canvas.height = bh;
    }
    var g = canvas.getContext('2d');
    g.setTransform(dpr, 0, 0, dpr, 0, 0);
    g.clearRect(0, 0, w, h);
    var mid = (h - 14) / 2 + 2;
    g.fillStyle = 'rgba(147, 211, 251, 0.12)';
    g.fillRect(0, Math.round(mid), w, 1);
    var n = Math.min(METER_N, Math.floor(w / 3));
    for (var i = 0; i < n; i++) {
        var idx = (meterPos - n + i + METER_N * 2) % METER_N;
        var level = meterLevel[idx];
        if (level < 0.015) continue;
        var bar = Math.max(1, level * (h - 18));
        g.fillStyle = meterRec[idx] ? 'rgba(255, 120, 112, 0.92)' : 'rgba(147, 211, 251, 0.72)';
        g.fillRect(w - (n - i) * 3, mid - bar / 2, 2, bar);
    }
}

function startLiveInput() {
    if (liveStarted) return;
    liveStarted = true;
    var frame = function () {
        drawLive();
        requestAnimationFrame(frame);
    };
    requestAnimationFrame(frame);
}
