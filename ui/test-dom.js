'use strict';
// A page for tests: jsdom with pointer events, scripted animation frames, settable element
// boxes, and the page scripts loaded as classic scripts.

const fs = require('fs');
const os = require('os');
const path = require('path');
const { execFileSync } = require('child_process');
const { JSDOM, VirtualConsole } = require('jsdom');

let builtFaceplate = null;

function faceplateSource() {
    if (process.env.ZB_FACEPLATE_JS && fs.existsSync(process.env.ZB_FACEPLATE_JS)) {
        return fs.readFileSync(process.env.ZB_FACEPLATE_JS, 'utf8');
    }
    if (!builtFaceplate) {
        const out = path.join(fs.mkdtempSync(path.join(os.tmpdir(), 'zbfp-')), 'zb-faceplate.classic.js');
        execFileSync(process.execPath, [path.join(__dirname, 'faceplate', 'build.js'), '--out', out]);
        builtFaceplate = fs.readFileSync(out, 'utf8');
    }
    return builtFaceplate;
}

function keyboardSource() {
    return fs.readFileSync(path.join(__dirname, 'slot', 'zb-keyboard.js'), 'utf8');
}

function page(opts = {}) {
    const requests = [];
    // jsdom's CSS parser does not know cascade layers; browsers do, so that one complaint is dropped.
    const vc = new VirtualConsole();
    vc.sendTo(console, { omitJSDOMErrors: true });
    vc.on('jsdomError', (e) => {
        if (!/Could not parse CSS stylesheet/.test(e.message)) console.error(e);
    });
    const dom = new JSDOM('<!doctype html><html><head></head><body><div id="host"></div></body></html>', {
        virtualConsole: vc,
        runScripts: 'outside-only',
        pretendToBeVisual: true,
        url: 'https://face.invalid/host.html',
    });
    const win = dom.window;
    class PointerEvent extends win.MouseEvent {
        constructor(type, init = {}) {
            super(type, init);
            this.pointerId = init.pointerId === undefined ? 1 : init.pointerId;
            this.pointerType = init.pointerType || 'mouse';
        }
    }
    win.PointerEvent = PointerEvent;
    // Scripted frame clock: frames run only when the test says so.
    const frames = [];
    win.requestAnimationFrame = (fn) => {
        frames.push(fn);
        return frames.length;
    };
    win.cancelAnimationFrame = (id) => {
        frames[id - 1] = null;
    };
    win.fetch = (u) => {
        requests.push(String(u));
        return Promise.reject(new Error('no network'));
    };
    const rects = new WeakMap();
    win.Element.prototype.getBoundingClientRect = function () {
        const r = rects.get(this) || { left: 0, top: 0, width: 0, height: 0 };
        return { left: r.left, top: r.top, width: r.width, height: r.height, right: r.left + r.width, bottom: r.top + r.height, x: r.left, y: r.top };
    };
    win.Element.prototype.setPointerCapture = function () {};
    win.Element.prototype.releasePointerCapture = function () {};
    const t = {
        dom,
        win,
        doc: win.document,
        host: win.document.getElementById('host'),
        requests,
        load(src) {
            win.eval(src);
        },
        setRect(el, left, top, width, height) {
            rects.set(el, { left, top, width, height });
        },
        frame(now) {
            const list = frames.splice(0, frames.length);
            list.forEach((fn) => fn && fn(now));
        },
        pointer(el, type, x, y, extra = {}) {
            el.dispatchEvent(new PointerEvent(type, { bubbles: true, cancelable: true, clientX: x, clientY: y, button: 0, ...extra }));
        },
        key(target, type, key, extra = {}) {
            target.dispatchEvent(new win.KeyboardEvent(type, { bubbles: true, cancelable: true, key, ...extra }));
        },
        wheel(el, deltaY, extra = {}) {
            el.dispatchEvent(new win.WheelEvent('wheel', { bubbles: true, cancelable: true, deltaY, ...extra }));
        },
        click(el, extra = {}) {
            el.dispatchEvent(new win.MouseEvent('click', { bubbles: true, cancelable: true, ...extra }));
        },
        dblclick(el) {
            el.dispatchEvent(new win.MouseEvent('dblclick', { bubbles: true, cancelable: true }));
        },
    };
    if (opts.faceplate !== false) t.load(faceplateSource());
    if (opts.keyboard) t.load(keyboardSource());
    return t;
}

module.exports = { page, faceplateSource, keyboardSource };
