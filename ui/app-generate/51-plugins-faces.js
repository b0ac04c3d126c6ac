// Card thumbnails drawn from a package's own faceplate. A face is mounted once per plug-in id
// and package version and moved into every re-render: mounting one lays out a whole
// control surface, too slow to repeat for each card at each render.
var PLUG_FACE_WIDTH = 560;
var plugFaces = new Map(); // plug-in id -> {version, inner, handle} or {version, failed}
var plugDetailsFace = null;

function plugRendererPresent() {
    return !!(window.ZBFaceplate && typeof window.ZBFaceplate.mountFaceplate === 'function');
}

function plugFaceVersion(row) {
    return row.pkg ? plugText(row.pkg.version) : '';
}

function plugFaceOptions(row) {
    var pkg = row.pkg;
    var presets = Array.isArray(pkg.presets) ? pkg.presets.filter(isObj) : [];
    var first = presets.length && presets[0].id !== null && presets[0].id !== undefined ? presets[0].id : undefined;
    return {
        plugin: Object.assign({}, pkg, { name: row.name }), preset: first, skin: isObj(pkg.skin) ? pkg.skin : undefined,
        layout: isObj(pkg.layout) ? pkg.layout : undefined, chrome: false,
    };
}

// Mounts into a fresh 560 px inner element of the outer box; null (and a log line) on failure.
function plugMountFace(outer, row) {
    var inner = document.createElement('div');
    inner.className = 'fp';
    outer.appendChild(inner);
    try {
        return { inner: inner, handle: window.ZBFaceplate.mountFaceplate(inner, plugFaceOptions(row)) };
    } catch (e) {
        inner.remove();
        ZBHost.log('faceplate thumbnail ' + row.id + ': ' + ((e && e.message) || String(e))).catch(function () {});
        return null;
    }
}

function plugDestroyFace(face) {
    if (face && face.handle && typeof face.handle.destroy === 'function') {
        try {
            face.handle.destroy();
        } catch (e) { /* the face is going anyway */ }
    }
}

function plugForgetFace(pid) {
    plugDestroyFace(plugFaces.get(pid));
    plugFaces.delete(pid);
}

function plugForgetFaces() {
    Array.from(plugFaces.keys()).forEach(plugForgetFace);
}

function plugFaceFailed(row) {
    var f = plugFaces.get(row.id);
    return !!(f && f.failed && f.version === plugFaceVersion(row));
}

function plugFallbackMarkup(row, extra) {
    return '<div class="pl-thumb pl-fallback' + (extra ? ' ' + extra : '') + '" data-kind="' + esc(row.kind) + '" aria-hidden="true"><span>' + esc(row.name) + '</span></div>';
}

// The thumbnail: the plug-in's picture, else its faceplate, else a panel with its name.
function plugThumbMarkup(row) {
    if (row.thumb) return '<div class="pl-thumb pl-picture"><img src="' + esc(row.thumb) + '" alt="" draggable="false"></div>';
    if (row.pkg && plugRendererPresent() && !plugFaceFailed(row)) return '<div class="pl-thumb" data-face="' + esc(row.id) + '" inert aria-hidden="true"></div>';
    return plugFallbackMarkup(row);
}

function plugScaleFaces(scope) {
    $$('.pl-thumb > .fp', scope).forEach(function (inner) {
        var outer = inner.parentNode;
        var w = outer.offsetWidth;
        if (!w) return;
        var s = (w / PLUG_FACE_WIDTH).toFixed(4);
        inner.style.setProperty('--fp-s', s);
        // The details dialog shows the whole face; cards crop it to their 16 : 10 box.
        if (outer.classList.contains('pl-thumb--wide')) outer.style.height = Math.ceil(inner.offsetHeight * Number(s)) + 'px';
    });
}

// After a render: cached faces go into their new boxes, missing ones are mounted.
function plugPlaceFaces(view) {
    $$('.pl-thumb[data-face]', view).forEach(function (outer) {
        var row = findPlugin(outer.getAttribute('data-face'));
        if (!row || !row.pkg) return;
        var version = plugFaceVersion(row);
        var face = plugFaces.get(row.id);
        if (face && face.version !== version) {
            plugForgetFace(row.id);
            face = null;
        }
        if (face && face.inner) {
            outer.appendChild(face.inner);
            return;
        }
        var mounted = plugMountFace(outer, row);
        if (mounted) plugFaces.set(row.id, { version: version, inner: mounted.inner, handle: mounted.handle });
        else {
            plugFaces.set(row.id, { version: version, failed: true });
            outer.outerHTML = plugFallbackMarkup(row);
        }
    });
    requestAnimationFrame(function () { plugScaleFaces(view); });
}

function plugDropDetailsFace() {
    if (plugDetailsFace && !(plugDetailsFace.handle.element && plugDetailsFace.handle.element.isConnected)) {
        plugDestroyFace(plugDetailsFace);
        plugDetailsFace = null;
    }
}

// The details dialog draws a copy of its own: the card keeps its face.
function plugDetailsFaceInto(box, row) {
    plugDropDetailsFace();
    if (!box || !row.pkg || !plugRendererPresent()) return;
    var mounted = plugMountFace(box, row);
    if (!mounted) {
        box.outerHTML = plugFallbackMarkup(row, 'pl-thumb--wide');
        return;
    }
    plugDetailsFace = mounted;
    requestAnimationFrame(function () { plugScaleFaces(box.parentNode); });
}

window.addEventListener('resize', function () {
    if (pluginsShowing()) plugScaleFaces($('#viewPlugins'));
});
