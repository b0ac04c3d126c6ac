// The page's client of the Zembroline service. Every request goes through ZBHost.api, where the
// native side adds the token, so this page never makes a cross-origin call.
(function () {
    'use strict';

    var WORKSPACE = '00000000-0000-0000-0000-000000000000';
    var STATUS_MESSAGES = {
        0: 'You’re offline. Zembroline will reconnect when your connection is back.',
        401: 'Sign in to Zembroline to continue.',
        404: 'That item is no longer available.',
        412: 'You don’t have enough tokens for this.',
        429: 'Busy right now — try again in a few seconds.',
    };
    var OTHER_STATUS = 'Something went wrong on our side. Try again.';
    // The service re-registers its tools with new ids when redeployed, so the cache stays short.
    var TOOLS_TTL_MS = 60000;
    var VERSIONS = ['v9', 'v8', 'v7', 'v6', 'v5'];
    var IDLE_MS = 45000;
    var MAX_REOPENS = 12;
    var POLL_TRIES = 120;
    var POLL_WAIT_MS = 10000;
    var TOO_LONG = 'This is taking longer than usual. It will show up in your library when it finishes.';

    function isObject(v) {
        return v !== null && typeof v === 'object' && !Array.isArray(v);
    }

    function ApiError(status, body) {
        var obj = {};
        var text = '';
        if (isObject(body)) obj = body;
        else if (typeof body === 'string') {
            text = body;
            try {
                var parsed = JSON.parse(body);
                if (isObject(parsed)) obj = parsed;
            } catch (e) { /* plain text */ }
        }
        var message = [obj.friendlyMessage, obj.message, obj.error].find(function (m) { return typeof m === 'string' && m; });
        if (!message) message = text && text.length < 200 ? text : STATUS_MESSAGES[status] || OTHER_STATUS;
        var err = new Error(message);
        Object.setPrototypeOf(err, ApiError.prototype);
        err.name = 'ApiError';
        err.status = status | 0;
        err.code = String(obj.code || obj.errorCode || '');
        err.body = obj;
        return err;
    }
    ApiError.prototype = Object.create(Error.prototype);
    ApiError.prototype.constructor = ApiError;
    Object.defineProperty(ApiError.prototype, 'isAuth', { get: function () { return this.status === 401; } });
    Object.defineProperty(ApiError.prototype, 'isBusy', { get: function () { return this.status === 429; } });
    Object.defineProperty(ApiError.prototype, 'isFunds', {
        get: function () {
            return this.status === 412 || /INSUFFICIENT_BALANCE|insufficient/i.test(this.code + ' ' + this.message);
        },
    });

    function GenerationError(detail) {
        var d = isObject(detail) ? detail : {};
        var err = new Error(d.friendlyMessage || d.message || 'That didn’t work. Try again.');
        Object.setPrototypeOf(err, GenerationError.prototype);
        err.name = 'GenerationError';
        err.code = String(d.code || '');
        err.detail = d;
        return err;
    }
    GenerationError.prototype = Object.create(Error.prototype);
    GenerationError.prototype.constructor = GenerationError;
    Object.defineProperty(GenerationError.prototype, 'isFunds', { get: function () { return this.code.indexOf('INSUFFICIENT_BALANCE') >= 0; } });
    Object.defineProperty(GenerationError.prototype, 'isCancelled', { get: function () { return this.code.indexOf('CANCELLED') >= 0; } });

    var offline = false;
    var listeners = { offline: [], auth: [] };
    var toolCache = null; // {list, at}

    function fire(name, arg) {
        listeners[name].slice().forEach(function (fn) {
            try {
                if (name === 'offline') fn(arg);
                else fn();
            } catch (e) {
                console.error(e);
            }
        });
    }

    function noteStatus(status) {
        var now = status === 0;
        if (now !== offline) {
            offline = now;
            fire('offline', offline);
        }
        if (status === 401) fire('auth');
    }

    function cleanQuery(query) {
        if (!isObject(query)) return undefined;
        var out = {};
        Object.keys(query).forEach(function (k) {
            if (query[k] !== undefined) out[k] = query[k];
        });
        return out;
    }

    function request(method, path, opts) {
        opts = opts || {};
        return ZBHost.api.request({ method: method, path: path, query: cleanQuery(opts.query), body: opts.body, timeoutMs: opts.timeoutMs })
            .then(function (res) {
                res = res || { status: 0, ok: false };
                var status = typeof res.status === 'number' ? res.status : 0;
                noteStatus(status);
                if (!res.ok) throw ApiError(status, res.body);
                return res.body;
            });
    }

    function get(path, query) {
        return request('GET', path, { query: query });
    }

    function post(path, body, query) {
        return request('POST', path, { body: body === undefined ? {} : body, query: query });
    }

    function enc(id) {
        return encodeURIComponent(String(id));
    }

    function parseSchema(row) {
        var schema = null;
        if (typeof row.inputSchemaJson === 'string') {
            try {
                schema = JSON.parse(row.inputSchemaJson);
            } catch (e) { schema = null; }
        }
        var out = {};
        Object.keys(row).forEach(function (k) { out[k] = row[k]; });
        out.schema = schema === undefined ? null : schema;
        return out;
    }

    function tools(force) {
        if (!force && toolCache && Date.now() - toolCache.at < TOOLS_TTL_MS) return Promise.resolve(toolCache.list);
        return get('/api/v2/tools')
            .catch(function (err) {
                if (err.status === 0 || err.isAuth) throw err;
                return get('/api/tools');
            })
            .then(function (body) {
                var list = (body && Array.isArray(body.tools) ? body.tools : []).filter(isObject).map(parseSchema);
                toolCache = { list: list, at: Date.now() };
                return list;
            });
    }

    function pickTool(list, operation, version) {
        var rows = (list || []).filter(function (r) { return r && r.operation === operation; });
        if (!rows.length) return null;
        if (!version) return rows[0];
        var exact = rows.find(function (r) { return r.model === version; });
        if (exact) return exact;
        var from = VERSIONS.indexOf(version);
        if (from >= 0) {
            for (var i = from + 1; i < VERSIONS.length; i++) {
                var lower = rows.find(function (r) { return r.model === VERSIONS[i]; });
                if (lower) return lower;
            }
        }
        return rows[0];
    }

    function merged(taskId, output) {
        var out = { taskId: taskId };
        if (isObject(output)) Object.keys(output).forEach(function (k) { out[k] = output[k]; });
        return out;
    }

    function follow(taskId, onEvent) {
        return new Promise(function (resolve, reject) {
            var last = '0';
            var attempts = 0;
            var done = false;
            var handle = null;
            var idle = null;
            var polling = false;
            var opening = 0; // tells a late stream answer apart from the current one

            function finish(ok, value) {
                if (done) return;
                done = true;
                clearTimeout(idle);
                if (handle) handle.close();
                handle = null;
                if (ok) resolve(value);
                else reject(value);
            }

            function emit(frame) {
                try {
                    if (onEvent) onEvent(frame);
                } catch (e) {
                    console.error(e);
                }
            }

            function armIdle() {
                clearTimeout(idle);
                idle = setTimeout(function () {
                    if (done) return;
                    closeStream();
                    reconnect();
                }, IDLE_MS);
            }

            function closeStream() {
                opening++;
                if (handle) handle.close();
                handle = null;
            }

            function open() {
                if (done) return;
                armIdle();
                var mine = ++opening;
                ZBHost.api.stream({ path: '/api/generation/' + enc(taskId) + '/stream', query: { after: last } }, {
                    onEvent: function (name, data) {
                        if (mine === opening) frame(name, data);
                    },
                    onEnd: function (status) {
                        if (mine !== opening || done) return;
                        handle = null;
                        if (status === 401) {
                            finish(false, ApiError(401));
                            return;
                        }
                        reconnect();
                    },
                }).then(function (h) {
                    if (mine === opening && !done) handle = h;
                    else if (h) h.close();
                });
            }

            function frame(name, data) {
                if (done) return;
                armIdle();
                if (name === 'keepalive') return;
                var f;
                try {
                    f = JSON.parse(data);
                } catch (e) {
                    return;
                }
                if (!isObject(f)) return;
                if (f.type) attempts = 0; // only real progress restores the reconnect budget
                if (name === 'error' || (f.error && !f.type)) {
                    if (f.retryable) {
                        closeStream();
                        reconnect();
                    } else {
                        finish(false, GenerationError(isObject(f.error) ? f.error : f));
                    }
                    return;
                }
                if (f.seq !== undefined && f.seq !== null) last = String(f.seq);
                if (typeof f.partialOutputJson === 'string') {
                    try {
                        f.partial = JSON.parse(f.partialOutputJson);
                    } catch (e) { /* not yet whole */ }
                }
                emit(f);
                if (f.type === 'GENERATION_EVENT_TYPE_TERMINAL') {
                    if (f.terminalStatus === 'GENERATION_STATUS_COMPLETED' && !f.error) finish(true, merged(taskId, f.output));
                    else finish(false, GenerationError(isObject(f.error) ? f.error : { message: f.errorMessage }));
                }
            }

            function reconnect() {
                if (done) return;
                attempts++;
                if (attempts > MAX_REOPENS) {
                    poll();
                    return;
                }
                setTimeout(open, Math.min(5000, 500 * Math.pow(2, attempts - 1)));
            }

            function poll() {
                if (polling || done) return;
                polling = true;
                clearTimeout(idle);
                var tries = 0;
                function next() {
                    if (done) return;
                    if (tries >= POLL_TRIES) {
                        finish(false, GenerationError({ message: TOO_LONG }));
                        return;
                    }
                    tries++;
                    get('/api/generation/' + enc(taskId)).then(function (body) {
                        var g = (body && body.generation) || {};
                        var st = String(g.status || '');
                        if (st === 'GENERATION_STATUS_COMPLETED') return finish(true, merged(taskId, g.output));
                        if (st === 'GENERATION_STATUS_FAILED' || st.indexOf('CANCEL') >= 0 ||
                            (g.completedAt && st !== 'GENERATION_STATUS_PROCESSING' && st !== 'GENERATION_STATUS_QUEUED')) {
                            return finish(false, GenerationError(isObject(g.error) ? g.error : { message: g.errorMessage || 'This run was stopped.' }));
                        }
                        emit({ type: 'GENERATION_EVENT_TYPE_PROGRESS', progressPct: g.progressPct || 0 });
                    }, function (err) {
                        if (err && err.isAuth) finish(false, err);
                    }).then(function () {
                        if (!done) setTimeout(next, POLL_WAIT_MS);
                    });
                }
                next();
            }

            open();
        });
    }

    function generate(opts) {
        var body = { toolId: opts.toolId, workspaceId: WORKSPACE, projectId: opts.projectId, payloadJson: JSON.stringify(opts.payload || {}) };
        if (opts.messageId) body.messageId = opts.messageId;
        return post('/api/generation', body).then(function (res) {
            var taskId = res && res.taskId;
            if (opts.onTask) opts.onTask(taskId);
            return follow(taskId, opts.onEvent);
        });
    }

    function upload(path, opts) {
        opts = opts || {};
        return ZBHost.files.upload({ path: path, workspaceId: WORKSPACE, projectId: opts.projectId, tags: opts.tags || [], metadataJson: opts.metadataJson })
            .then(function (res) {
                if (!res || res.error) throw ApiError(0, { friendlyMessage: (res && res.error) || undefined });
                var status = typeof res.status === 'number' ? res.status : 0;
                noteStatus(status);
                if (!res.ok) throw ApiError(status, res.body);
                return res.body && res.body.item;
            });
    }

    window.ZB = {
        WORKSPACE: WORKSPACE,
        ApiError: ApiError,
        GenerationError: GenerationError,
        request: request,
        get: get,
        post: post,
        on: function (name, fn) {
            if (listeners[name]) listeners[name].push(fn);
        },
        get offline() {
            return offline;
        },
        dropToolCache: function () {
            toolCache = null;
        },
        account: {
            bootstrap: function () { return get('/api/bootstrap'); },
            profile: function () { return get('/api/account'); },
            balance: function () { return get('/api/account/balance'); },
        },
        tools: tools,
        pickTool: pickTool,
        projects: {
            create: function (name) {
                return post('/api/projects', { workspaceId: WORKSPACE, name: name || '' }).then(function (b) { return b && b.project; });
            },
            get: function (id) {
                return get('/api/projects/' + enc(id)).then(function (b) { return b && b.project; });
            },
            rename: function (id, name) { return request('PATCH', '/api/projects/' + enc(id), { body: { name: name } }); },
            recent: function (limit, cursor) {
                return get('/api/projects/recent', { workspaceId: WORKSPACE, limit: limit || 20, cursor: cursor });
            },
            messages: function (id, after) {
                return get('/api/projects/' + enc(id) + '/messages', { afterSequenceNumber: after, pageLimit: 100 });
            },
            addMessage: function (id, message) {
                return post('/api/projects/' + enc(id) + '/messages', message).then(function (b) { return b && b.message; });
            },
        },
        library: {
            list: function (o) {
                o = o || {};
                return get('/api/library', { workspaceId: WORKSPACE, q: o.q, projectId: o.projectId, afterCreatedAt: o.afterCreatedAt, afterId: o.afterId,
                    pageLimit: o.pageLimit || 50, tag: o.tag });
            },
            info: function (fileId) { return get('/api/library/info/' + enc(fileId)); },
            rename: function (fileId, name) { return post('/api/library/rename', { fileId: fileId, name: name }); },
            remove: function (fileId) { return post('/api/library/delete', { fileId: fileId }); },
            mintUrl: function (blobHash, role, downloadFilename, expirySeconds) {
                var body = { blobHash: blobHash, role: role === undefined ? 'download_mp3' : role, downloadFilename: downloadFilename || '' };
                if (expirySeconds !== undefined) body.expirySeconds = expirySeconds;
                return post('/api/library/mint-url', body).then(function (b) { return b && b.url; });
            },
            upload: upload,
        },
        generate: generate,
        follow: follow,
        cancel: function (taskId) { return post('/api/generation/' + enc(taskId) + '/cancel', {}); },
        catalog: {
            voiceModels: function (source, scope) { return get('/api/voice-models', { source: source, scope: scope }); },
            timbraIdentity: function () { return get('/api/timbra/identity'); },
            timbraPublic: function (page, pageSize) { return get('/api/timbra/public', { page: page || 1, page_size: pageSize || 48 }); },
            timbraByArtist: function (artistId, page, pageSize) {
                return get('/api/timbra/byArtist', { artist_id: artistId, page: page || 1, page_size: pageSize || 48 });
            },
            timbraSearch: function (q, page, pageSize) { return get('/api/timbra/search', { q: q, page: page || 1, page_size: pageSize || 24 }); },
            timbraModels: function (timbraId, page, pageSize) {
                return get('/api/timbra/models', { timbra_ids: timbraId, page: page || 1, page_size: pageSize || 20 });
            },
        },
    };
})();
