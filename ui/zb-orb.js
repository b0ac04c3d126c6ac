// The agent's animated loader mark: the brand's dots with halo rings, lit by state-driven
// patterns on a canvas. ZBOrb.mountOrbs(scope) attaches marks to canvas[data-orb].
(function () {
    'use strict';

    var VIEW_W = 2786.3;
    var VIEW_H = 2867;
    var CENTRE = [1393.15, 1433.5];
    // The product mark in its view box: centre x, centre y, radius, colour.
    var DOTS = [
        [1393.2, 1433.5, 150, '#ffffff'], [1443.2, 997.9, 118, '#ffab20'], [1758.3, 1201.8, 118, '#ff6053'], [1798.4, 1580.2, 118, '#ff2fa0'],
        [1533.4, 1848.1, 118, '#cf46ff'], [1162.8, 1803.8, 118, '#5872ff'], [965.6, 1480.7, 118, '#a955ef'], [1090.5, 1122.0, 118, '#ff476a'],
        [1773.2, 646.6, 96, '#ff9a2a'], [2070.3, 892.7, 96, '#ff7641'], [2233.3, 1246.0, 96, '#ff4a66'], [2229.8, 1636.3, 96, '#ff358c'],
        [2060.7, 1986.5, 96, '#f930bb'], [1759.4, 2227.2, 96, '#e63cf9'], [1385.5, 2310.7, 96, '#b551ff'], [1013.1, 2220.4, 96, '#7967ff'],
        [716.0, 1974.3, 96, '#4479ff'], [553.0, 1621.0, 96, '#8763ff'], [556.5, 1230.7, 96, '#cd44c6'], [725.6, 880.5, 96, '#ff377f'],
        [1026.9, 639.8, 96, '#ff5754'], [1400.8, 556.3, 96, '#ff8e31'], [1913.8, 229.6, 78, '#ffa623'], [2201.5, 408.1, 78, '#ff912f'],
        [2434.2, 656.4, 78, '#ff7d3b'], [2595.9, 957.7, 78, '#ff644f'], [2675.6, 1291.5, 78, '#ff4b65'], [2668.0, 1634.9, 78, '#ff3a7b'],
        [2573.4, 1964.6, 78, '#ff3392'], [2398.4, 2258.0, 78, '#fe2daa'], [2155.0, 2495.3, 78, '#f334ce'], [1859.6, 2660.3, 78, '#e83bf2'],
        [1532.4, 2741.6, 78, '#d045ff'], [1195.7, 2733.8, 78, '#b252ff'], [872.5, 2637.4, 78, '#915fff'], [584.8, 2458.9, 78, '#6a6cff'],
        [352.1, 2210.6, 78, '#4379ff'], [190.4, 1909.3, 78, '#5e70ff'], [110.7, 1575.5, 78, '#8563ff'], [118.3, 1232.1, 78, '#ae53e9'],
        [212.9, 902.4, 78, '#d740ba'], [387.9, 609.0, 78, '#ff2e8b'], [631.3, 371.7, 78, '#ff4172'], [926.7, 206.7, 78, '#ff5359'],
        [1253.9, 125.4, 78, '#ff7043'], [1590.6, 133.2, 78, '#ff922f']
    ];
    var HALO = [[0, 1, 0.016], [0.10, 6, 0.013], [0.20, 10, 0.013], [1.06, 20, 0.011], [1.14, 24, 0.010]];
    var PALETTE = [[255, 171, 32], [255, 122, 61], [255, 61, 113], [255, 45, 168], [228, 61, 255], [155, 92, 255], [61, 123, 255],
        [155, 92, 255], [255, 45, 140], [255, 90, 80], [255, 171, 32]];
    var STATES = ['idle', 'waiting', 'listening', 'thinking', 'loading', 'processing', 'broadcast', 'speaking', 'done', 'error', 'sleep'];
    var TINT_ERROR = [255, 68, 80];

    function reducedMotion() {
        return !!(window.matchMedia && window.matchMedia('(prefers-reduced-motion: reduce)').matches);
    }

    function paletteAt(t) {
        t = ((t % 1) + 1) % 1;
        var x = t * (PALETTE.length - 1);
        var i = Math.floor(x);
        var f = x - i;
        var a = PALETTE[i];
        var b = PALETTE[Math.min(i + 1, PALETTE.length - 1)];
        return [a[0] + (b[0] - a[0]) * f, a[1] + (b[1] - a[1]) * f, a[2] + (b[2] - a[2]) * f];
    }

    function hexRgb(hex) {
        var n = parseInt(hex.slice(1), 16);
        return [(n >> 16) & 255, (n >> 8) & 255, n & 255];
    }

    function Orb(canvas, size) {
        this.canvas = canvas;
        this.size = size || 256;
        this.ratio = Math.min(2, window.devicePixelRatio || 1);
        canvas.width = canvas.height = Math.round(this.size * this.ratio);
        this.ctx = canvas.getContext('2d');
        this.state = 'loading';
        this.time = 0;
        this.stateTime = 0;
        this.waves = [];
        this.jitter = 0;
        this.auto = 0;
        this.voice = 0;
        this.tint = null;
        this.frames = 0;
        this.destroyed = false;
        this.paused = false;
        this.still = false;
        this.raf = 0;
        this.build();
        if (reducedMotion()) this.staticFrame();
        else this.start();
    }

    Orb.prototype.build = function () {
        var W = this.canvas.width;
        var R = 0.44 * W;
        var s = 0.92 * W / VIEW_H;
        var ox = (W - VIEW_W * s) / 2;
        var oy = (W - VIEW_H * s) / 2;
        var cx = CENTRE[0] * s + ox;
        var cy = CENTRE[1] * s + oy;
        this.W = W;
        this.R = R;
        this.cx = cx;
        this.cy = cy;
        var cells = DOTS.map(function (d) {
            var x = d[0] * s + ox;
            var y = d[1] * s + oy;
            var dx = x - cx;
            var dy = y - cy;
            var t = Math.atan2(dx, -dy) / (2 * Math.PI);
            return { x: x, y: y, d: Math.sqrt(dx * dx + dy * dy), t: (t + 1) % 1, rgb: hexRgb(d[3]), r: d[2] * s, seed: Math.random() * 1000, halo: false };
        });
        HALO.forEach(function (ring) {
            for (var i = 0; i < ring[1]; i++) {
                var t = i / ring[1];
                var a = t * 2 * Math.PI;
                var rad = ring[0] * R;
                cells.push({ x: cx + rad * Math.sin(a), y: cy - rad * Math.cos(a), d: rad, t: t, rgb: paletteAt(t), r: ring[2] * W,
                    seed: Math.random() * 1000, halo: true });
            }
        });
        this.cells = cells;
    };

    Orb.prototype.setState = function (name) {
        if (STATES.indexOf(name) < 0 || name === this.state) return;
        this.state = name;
        this.stateTime = 0;
        this.waves = [];
        this.jitter = 0;
        this.auto = 0;
        this.tint = name === 'error' ? TINT_ERROR : null;
        if (name === 'done') this.pulse(1, 1.9);
        if (name === 'listening') this.pulse(-1, 1.0);
    };

    Orb.prototype.pulse = function (dir, strength) {
        var R = this.R;
        this.waves.push(dir > 0 ? { r: 0.1 * R, v: 0.55 * R, w: 0.18 * R, s: strength } : { r: 1.1 * R, v: -0.5 * R, w: 0.18 * R, s: strength });
        if (this.waves.length > 5) this.waves.shift();
    };

    Orb.prototype.amplitude = function (d) {
        var a = 0;
        for (var i = 0; i < this.waves.length; i++) {
            var w = this.waves[i];
            var x = (d - w.r) / w.w;
            a += Math.exp(-x * x) * w.s;
        }
        return a;
    };

    Orb.prototype.tick = function (dt) {
        var st = this.state;
        this.auto -= dt;
        if (this.auto <= 0) {
            if (st === 'idle') { this.pulse(1, 0.45); this.auto = 4.5; }
            else if (st === 'waiting') { this.pulse(-1, 0.35); this.auto = 2.6; }
            else if (st === 'listening') { this.pulse(-1, 0.9); this.auto = 1.5; }
            else if (st === 'speaking') { this.pulse(1, 0.4 + 0.9 * this.voice); this.auto = 0.35 + Math.random() * 0.35; }
        }
        if (st === 'speaking') {
            var target = Math.random() < 0.18 ? 0.1 : 0.35 + 0.65 * Math.random();
            this.voice += (target - this.voice) / 2;
        } else this.voice = 0;
        this.jitter = st === 'error' && this.stateTime < 0.5 ? (1 - this.stateTime / 0.5) * 0.02 * this.W : 0;
        var R = this.R;
        this.waves = this.waves.filter(function (w) {
            w.r += w.v * dt;
            return w.r > -0.2 * R && w.r < 1.6 * R;
        });
        if (st === 'done' && this.stateTime >= 1.6) this.setState('idle');
    };

    Orb.prototype.brightness = function (c, tau) {
        var R = this.R;
        var st = this.state;
        var breath = 0.5 + 0.5 * Math.sin(1.4 * tau + c.seed);
        if (st === 'broadcast') {
            var p = (tau % 2.6) / 2.6;
            var x = c.d - 1.42 * R * p;
            var wave = x > 0 ? Math.exp(-x * x / (2 * Math.pow(0.075 * R, 2))) : Math.exp(x / (0.26 * R));
            wave *= Math.min(1, 10 * p) * (1 - 0.3 * p);
            return c.halo ? wave : 0.13 + 1.2 * wave;
        }
        if (c.halo) return 0;
        var amp = this.amplitude(c.d);
        switch (st) {
        case 'idle': return 0.20 + 0.14 * breath + 0.9 * amp;
        case 'waiting': return 0.15 + 0.05 * breath + (c.d < 0.52 * R && Math.floor(1.15 * tau) % 2 === 0 ? 0.5 : 0) + 0.6 * amp;
        case 'sleep': return Math.sin(0.5 * tau + c.seed) > 0.93 ? 0.18 : 0.06;
        case 'listening': return 0.24 + 0.10 * breath + amp;
        case 'thinking': {
            var sweep = (tau * 0.55) % 1;
            var diff = Math.abs(c.t - sweep);
            diff = Math.min(diff, 1 - diff);
            return 0.14 + 0.06 * breath + 1.1 * Math.exp(-diff * diff / 0.024) + (Math.sin(3 * tau + 7 * c.seed) > 0.96 ? 0.5 : 0);
        }
        case 'loading': {
            var head = (tau * 0.9) % 1;
            var trail = ((head - c.t) % 1 + 1) % 1;
            return 0.10 + 1.15 * Math.exp(-7 * trail);
        }
        case 'processing': {
            var xr = ((c.d / R - 0.55 * tau) % 0.5 + 0.5) % 0.5;
            xr = Math.min(xr, 0.5 - xr);
            return 0.24 + 0.08 * breath + 1.05 * Math.exp(-xr * xr / 0.012);
        }
        case 'speaking': return 0.22 + 0.30 * this.voice + amp;
        case 'done': return 0.24 + 0.5 * Math.max(0, 1 - this.stateTime / 1.1) + 1.3 * amp;
        case 'error': return 0.20 + 0.08 * breath + (this.stateTime < 1 && Math.floor(this.stateTime * 6) % 2 === 0 ? 0.55 : 0);
        default: return 0.2;
        }
    };

    Orb.prototype.draw = function (tau) {
        var ctx = this.ctx;
        ctx.clearRect(0, 0, this.W, this.W);
        var jx = this.jitter ? (Math.random() * 2 - 1) * this.jitter : 0;
        var jy = this.jitter ? (Math.random() * 2 - 1) * this.jitter : 0;
        for (var i = 0; i < this.cells.length; i++) {
            var c = this.cells[i];
            var L = Math.max(0, Math.min(1.3, 1.5 * this.brightness(c, tau)));
            if (L <= 0.02) continue;
            var rgb = c.rgb;
            if (this.tint) rgb = [rgb[0] + (this.tint[0] - rgb[0]) * 0.82, rgb[1] + (this.tint[1] - rgb[1]) * 0.82, rgb[2] + (this.tint[2] - rgb[2]) * 0.82];
            ctx.globalAlpha = Math.min(1, 0.18 + 0.82 * L);
            ctx.fillStyle = 'rgb(' + Math.round(rgb[0]) + ',' + Math.round(rgb[1]) + ',' + Math.round(rgb[2]) + ')';
            ctx.beginPath();
            ctx.arc(c.x + jx, c.y + jy, c.r * (0.68 + 0.5 * Math.min(1, L)), 0, 2 * Math.PI);
            ctx.fill();
        }
        ctx.globalAlpha = 1;
        this.frames++;
    };

    Orb.prototype.staticFrame = function () {
        this.stop();
        var R = this.R;
        this.waves = [{ r: 0.6 * R, v: 0, w: 0.2 * R, s: 0.9 }];
        this.draw(2.0);
    };

    Orb.prototype.start = function () {
        var self = this;
        if (this.destroyed || this.raf) return;
        var last = null;
        function frame(now) {
            self.raf = 0;
            if (self.destroyed || self.paused || self.still) return;
            var dt = last === null ? 0 : Math.min(0.06, (now - last) / 1000);
            last = now;
            self.time += dt;
            self.stateTime += dt;
            self.tick(dt);
            self.draw(self.time);
            self.raf = requestAnimationFrame(frame);
        }
        this.raf = requestAnimationFrame(frame);
    };

    Orb.prototype.stop = function () {
        if (this.raf) cancelAnimationFrame(this.raf);
        this.raf = 0;
    };

    Orb.prototype.setStill = function (still) {
        this.still = !!still;
        if (this.still) this.staticFrame();
        else if (!reducedMotion()) this.start();
    };

    Orb.prototype.pause = function () { this.paused = true; this.stop(); };
    Orb.prototype.resume = function () {
        this.paused = false;
        if (!this.still && !reducedMotion()) this.start();
    };
    Orb.prototype.destroy = function () {
        this.destroyed = true;
        this.stop();
    };

    var marks = [];

    function mountOrbs(scope) {
        scope = scope || document;
        marks = marks.filter(function (m) {
            if (m.canvas.isConnected) return true;
            m.destroy();
            return false;
        });
        var canvases = scope.querySelectorAll ? scope.querySelectorAll('canvas[data-orb]') : [];
        Array.prototype.forEach.call(canvases, function (canvas) {
            if (marks.some(function (m) { return m.canvas === canvas; })) return;
            var px = Number(canvas.getAttribute('data-px')) || 18;
            var orb = new Orb(canvas, Math.max(96, 2 * px));
            orb.setState(canvas.getAttribute('data-orb') || 'loading');
            marks.push(orb);
        });
        return marks.slice();
    }

    window.ZBOrb = { Orb: Orb, mountOrbs: mountOrbs, marks: function () { return marks.slice(); } };
})();
