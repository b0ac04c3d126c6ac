// ZBHost: the page's side of the native bridge. Every native function is a promise, every native
// event reaches listeners registered with ZBHost.on. Outside the plug-in every call rejects.
(function () {
  'use strict';

  const juce = window.__JUCE__;
  const native = !!(juce && juce.backend && juce.postMessage);
  const platformData = native && juce.initialisationData && juce.initialisationData.__juce__platform;
  const platform = Array.isArray(platformData) && platformData.length > 0 ? platformData[0] : '';
  const outside = 'Open Zembroline inside your DAW to use this.';

  const pending = new Map();
  const listeners = new Map();
  const streams = new Map();
  let nextCallId = 1;

  // Pure ASCII on the wire: U+007F..U+FFFF as \uXXXX. A character outside the basic plane is
  // already two UTF-16 surrogates in the text, so it leaves as their two escapes.
  function asciiOnly(text) {
    return text.replace(/[\u007f-\uffff]/g, (c) => '\\u' + c.charCodeAt(0).toString(16).padStart(4, '0'));
  }

  function call(name, ...params) {
    if (!native) return Promise.reject(new Error(outside));
    const resultId = nextCallId++;
    return new Promise((resolve) => {
      pending.set(resultId, resolve);
      const message = JSON.stringify({ eventId: '__juce__invoke', payload: { name, params, resultId } });
      juce.postMessage(asciiOnly(message));
    });
  }

  function on(eventName, listener) {
    if (!listeners.has(eventName)) listeners.set(eventName, []);
    listeners.get(eventName).push(listener);
    return () => {
      const list = listeners.get(eventName);
      if (list) listeners.set(eventName, list.filter((l) => l !== listener));
    };
  }

  function emit(eventName, data) {
    const list = (listeners.get(eventName) || []).slice();
    for (const listener of list) {
      try {
        listener(data);
      } catch (error) {
        console.error('ZBHost listener for "' + eventName + '" failed', error);
      }
    }
  }

  async function request(req) {
    const result = await call('api_request', req);
    if (!result || !result.bodyRef) return result;
    let text = '';
    try {
      const response = await fetch('./__body/' + result.bodyRef);
      text = await response.text();
    } catch (error) {
      text = '';
    }
    let body = text;
    try {
      body = JSON.parse(text);
    } catch (error) {
      body = text;
    }
    const answered = Object.assign({}, result, { body });
    delete answered.bodyRef;
    return answered;
  }

  async function stream(req, handlers) {
    const onEvent = (handlers && handlers.onEvent) || function () {};
    const onEnd = (handlers && handlers.onEnd) || function () {};
    const result = await call('api_stream', req);
    if (!result || result.error) {
      onEnd(0, (result && result.error) || 'stream failed');
      return null;
    }
    const id = result.id;
    streams.set(id, { onEvent, onEnd });
    return {
      id,
      close() {
        streams.delete(id);
        call('api_streamClose', id);
      },
    };
  }

  function dispatchStream(frame) {
    if (!frame) return;
    const handlers = streams.get(frame.id);
    if (!handlers) return;
    if (frame.event === 'end') {
      streams.delete(frame.id);
      handlers.onEnd(frame.status, frame.error);
    } else {
      handlers.onEvent(frame.event, frame.data);
    }
  }

  const events = ['context', 'meter', 'capture', 'preview', 'dragOver', 'drop', 'dragResult', 'assetReady', 'auth', 'stream', 'retry', 'update'];

  if (native) {
    juce.backend.addEventListener('__juce__complete', (completion) => {
      if (!completion) return;
      const resolve = pending.get(completion.promiseId);
      if (!resolve) return;
      pending.delete(completion.promiseId);
      resolve(completion.result);
    });
    for (const name of events) juce.backend.addEventListener(name, (data) => emit(name, data));
    on('stream', dispatchStream);
  }

  window.ZBHost = {
    native,
    platform,
    on,
    emit,
    getContext: () => call('host_getContext'),
    info: () => call('app_info'),
    capture: {
      start: ({ bars, seconds, name } = {}) => call('capture_start', { bars: bars || 0, seconds: seconds || 0, name: name || 'capture' }),
      stop: () => call('capture_stop'),
      cancel: () => call('capture_cancel'),
    },
    ara: { follow: (on) => call('ara_follow', !!on) },
    files: {
      pick: (options = {}) => call('files_pick', options),
      importPaths: (paths) => call('files_import', paths),
      upload: (options) => call('files_upload', options),
      reveal: (what) => call('files_reveal', what),
      chooseDragOut: () => call('files_chooseDragOut'),
      renderMidiTone: (options) => call('files_renderMidiTone', options),
      buildDataset: (options) => call('files_buildDataset', options),
    },
    assets: { prepare: (req) => call('assets_prepare', req) },
    drag: { begin: ({ paths, label, meta } = {}) => call('drag_begin', { paths, label, meta }) },
    preview: {
      play: (asset, options) => call('preview_play', asset, options),
      stop: () => call('preview_stop'),
      set: (options) => call('preview_set', options),
    },
    auth: {
      state: () => call('auth_state'),
      startBrowserSignIn: (options = {}) => call('auth_signInBrowser', options),
      cancel: () => call('auth_cancel'),
      signOut: () => call('auth_signOut'),
    },
    api: { request, stream },
    state: { save: (object) => call('state_save', object), load: () => call('state_load') },
    settings: { get: () => call('settings_get'), set: (object) => call('settings_set', object) },
    cache: { clear: () => call('cache_clear'), size: () => call('cache_size') },
    slots: { list: () => call('slots_list'), load: (slotId, plugin) => call('slots_load', slotId, plugin) },
    plugins: { local: () => call('plugins_local') },
    openExternal: (url) => call('openExternal', url),
    setUiScale: (scale) => call('ui_setScale', scale),
    log: (message) => call('log', Array.from(String(message)).slice(0, 500).join('')),
  };
})();
