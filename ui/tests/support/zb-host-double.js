// Test double of the bridge client, served as zb-host.js while the real one is not in the
// build: the same calls over the same __JUCE__ messages, nothing more.
(function () {
    'use strict';
    var juce = window.__JUCE__;
    var native = !!(juce && juce.backend && juce.postMessage);
    var pending = new Map();
    var nextId = 1;
    var listeners = {};
    var streams = new Map();
    var OUTSIDE = 'Open Zembroline inside your DAW to use this.';
    var EVENTS = ['context', 'meter', 'capture', 'preview', 'dragOver', 'drop', 'dragResult', 'assetReady', 'auth', 'stream', 'retry', 'update'];

    function emit(name, data) {
        (listeners[name] || []).slice().forEach(function (fn) {
            try { fn(data); } catch (e) { console.error(e); }
        });
    }

    function call(name) {
        var params = Array.prototype.slice.call(arguments, 1);
        if (!native) return Promise.reject(new Error(OUTSIDE));
        var id = nextId++;
        return new Promise(function (resolve) {
            pending.set(id, resolve);
            var text = JSON.stringify({ eventId: '__juce__invoke', payload: { name: name, params: params, resultId: id } })
                .replace(/[\u007f-\uffff]/g, function (c) { return '\\u' + ('000' + c.charCodeAt(0).toString(16)).slice(-4); });
            juce.postMessage(text);
        });
    }

    if (native) {
        juce.backend.addEventListener('__juce__complete', function (m) {
            var r = pending.get(m.promiseId);
            if (!r) return;
            pending.delete(m.promiseId);
            r(m.result);
        });
        EVENTS.forEach(function (name) {
            juce.backend.addEventListener(name, function (data) { emit(name, data); });
        });
        (listeners.stream = listeners.stream || []).push(function (f) {
            var h = streams.get(f.id);
            if (!h) return;
            if (f.event === 'end') {
                streams.delete(f.id);
                if (h.onEnd) h.onEnd(f.status, f.error);
            } else if (h.onEvent) h.onEvent(f.event, f.data);
        });
    }

    function request(req) {
        return call('api_request', req).then(function (res) {
            if (!res || !res.bodyRef) return res;
            return fetch('./__body/' + res.bodyRef).then(function (r) { return r.text(); }, function () { return ''; }).then(function (text) {
                var body = text;
                try { body = JSON.parse(text); } catch (e) { /* text */ }
                var out = Object.assign({}, res, { body: body });
                delete out.bodyRef;
                return out;
            });
        });
    }

    function stream(req, handlers) {
        return call('api_stream', req).then(function (res) {
            if (!res || res.error) {
                if (handlers.onEnd) handlers.onEnd(0, (res && res.error) || 'stream failed');
                return null;
            }
            streams.set(res.id, handlers);
            return { close: function () { streams.delete(res.id); call('api_streamClose', res.id); } };
        });
    }

    window.ZBHost = {
        native: native,
        platform: native && juce.initialisationData && juce.initialisationData.__juce__platform ? juce.initialisationData.__juce__platform[0] || '' : '',
        on: function (name, fn) {
            (listeners[name] = listeners[name] || []).push(fn);
            return function () { listeners[name] = (listeners[name] || []).filter(function (f) { return f !== fn; }); };
        },
        emit: emit,
        getContext: function () { return call('host_getContext'); },
        info: function () { return call('app_info'); },
        files: {
            pick: function (o) { return call('files_pick', o || {}); },
            importPaths: function (p) { return call('files_import', p); },
            upload: function (o) { return call('files_upload', o); },
            reveal: function (w) { return call('files_reveal', w); },
            chooseDragOut: function () { return call('files_chooseDragOut'); },
        },
        auth: {
            state: function () { return call('auth_state'); },
            startBrowserSignIn: function (o) { return call('auth_signInBrowser', o || {}); },
            cancel: function () { return call('auth_cancel'); },
            signOut: function () { return call('auth_signOut'); },
        },
        api: { request: request, stream: stream },
        state: { save: function (o) { return call('state_save', o); }, load: function () { return call('state_load'); } },
        settings: { get: function () { return call('settings_get'); }, set: function (o) { return call('settings_set', o); } },
        cache: { clear: function () { return call('cache_clear'); }, size: function () { return call('cache_size'); } },
        preview: { stop: function () { return call('preview_stop'); } },
        openExternal: function (u) { return call('openExternal', u); },
        setUiScale: function (s) { return call('ui_setScale', s); },
        log: function (m) { return call('log', String(m).slice(0, 500)); },
    };
})();
