// The output meter: two bars and a needle meter in one block, animated per frame from the
// host's peak level.

function buildMeter(doc) {
    var block = el(doc, 'div', 'zbfp-meter');
    var bars = el(doc, 'div', 'zb-meters zbfp-bars');
    var chans = ['L', 'R'].map(function (name) {
        var m = el(doc, 'div', 'zb-mtr');
        var led = el(doc, 'div', 'zb-clipled');
        var meter = el(doc, 'div', 'zb-meter');
        meter.appendChild(el(doc, 'div', 'lvl'));
        meter.appendChild(el(doc, 'div', 'pk'));
        m.appendChild(led);
        m.appendChild(meter);
        m.appendChild(text(doc, 'span', 'zb-label', name));
        bars.appendChild(m);
        return { led: led, meter: meter, level: 0, peak: 0, peakAt: 0, clipAt: -1e9 };
    });
    block.appendChild(bars);
    var vu = el(doc, 'div', 'zb-vu zbfp-vu');
    var s = svg(doc, 'svg', { viewBox: '0 0 160 100', 'aria-hidden': 'true' });
    s.appendChild(svg(doc, 'path', { d: 'M20 78A64 64 0 0 1 140 78' }, 'sc'));
    s.appendChild(svg(doc, 'path', { d: 'M118 34A64 64 0 0 1 140 78' }, 'rz'));
    var vt = svg(doc, 'text', { x: '80', y: '64' }, 'vt');
    vt.textContent = 'VU';
    s.appendChild(vt);
    var needle = svg(doc, 'line', { x1: '80', y1: '96', x2: '80', y2: '22' }, 'nd');
    s.appendChild(needle);
    vu.appendChild(s);
    block.appendChild(vu);
    var angle = -48;
    needle.setAttribute('transform', 'rotate(' + angle + ' 80 96)');

    // One animation step at time `now` (ms) for the peak `peak` (linear).
    function step(peak, now) {
        var x = isNum(peak) ? peak : 0;
        var db = x > 0 ? 20 * Math.log10(x) : -90;
        var target = clamp((db + 60) / 66, 0, 1);
        chans.forEach(function (c) {
            var d = target - c.level;
            c.level += d * (d > 0 ? 0.6 : 0.12);
            if (c.level > c.peak) {
                c.peak = c.level;
                c.peakAt = now;
            } else if (now - c.peakAt > 700) {
                c.peak = Math.max(c.level, c.peak - 0.008);
            }
            if (db >= -0.1) c.clipAt = now;
            c.meter.style.setProperty('--lvl', c.level.toFixed(3));
            c.meter.style.setProperty('--pk', c.peak.toFixed(3));
            c.led.classList.toggle('on', now - c.clipAt <= 600);
        });
        var goal = -48 + 96 * clamp((db + 20) / 23, 0, 1);
        angle += (goal - angle) * 0.1;
        needle.setAttribute('transform', 'rotate(' + angle.toFixed(2) + ' 80 96)');
    }
    return { element: block, step: step };
}
