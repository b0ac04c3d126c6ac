// Running a model's mode: input checks, the registry operations of each mode and the result.
var TIMBRA_RESULT_WORD = { swap: 'As', melody: 'On', midi: 'On' };
var TIMBRA_RESTYLE_MIN_S = 10;
var TIMBRA_RESTYLE_MAX_S = 350;

function timbraBaseName(name) {
    return String(name || '').replace(/\.[A-Za-z0-9]{2,4}$/, '').replace(/ — capture \d+$/, '');
}

// The audio results of one run, named as this mode names its results.
function timbraAudioOf(output, name) {
    return (Array.isArray(output && output.assets) ? output.assets : []).map(function (raw) { return assetFromOutput(raw, name); })
        .filter(function (x) { return x && x.kind === 'audio' && !x.isStem; }).map(function (x) {
            x.name = name;
            return x;
        });
}

// The browser has a reportError of its own (it only dispatches an error event); the page's
// error texts come from the page's reportError.
function timbraErrorText(err) {
    var own = typeof reportError === 'function' && !/\[native code\]/.test(Function.prototype.toString.call(reportError));
    return (own && reportError(err)) || (err && err.message) || 'That didn’t work';
}

// What a Sounds run hands back (asset ids, assets or an output's raw assets) as assets.
function timbraSoundsAssets(result) {
    var list = Array.isArray(result) ? result : isObj(result) && Array.isArray(result.assets) ? result.assets : [];
    return list.map(function (x) {
        if (typeof x === 'string') return getA(x);
        if (isObj(x) && x.id && getA(x.id) === x) return x;
        return isObj(x) ? assetFromOutput(x) : null;
    }).filter(Boolean);
}

function timbraInputCheck(a, mode, input, text) {
    var kind = TIMBRA_MODE_IN[mode];
    if ((kind === 'audio' || kind === 'midi') && !input) return 'Add ' + (kind === 'midi' ? 'MIDI' : 'audio') + ' first — drop it on the slot';
    if (kind === 'text' && !text) return mode === 'sing' ? 'Add the lyrics to sing' : 'Describe the song first';
    if (mode === 'swap' && a.cloneId) return 'Instant clones can sing lyrics, but can’t swap a vocal';
    return '';
}

// A local path for the MIDI file: its own, else the library file downloaded for drag-out.
function timbraMidiPath(input) {
    if (input.path) return Promise.resolve(input.path);
    return Promise.resolve(callIf('ensurePrepared', input)).catch(function () { return null; }).then(function (path) {
        if (!path) throw new Error('Couldn’t download this MIDI file');
        return path;
    });
}

function timbraRenderedTone(input) {
    return timbraMidiPath(input).then(function (path) {
        return ZBHost.files.renderMidiTone({ path: path, bpm: hostTempo() || 120 });
    }).then(function (r) {
        if (!r || !r.ok || !isObj(r.item)) throw new Error((r && r.error) || 'Couldn’t render this MIDI file');
        return decorate(addAsset(localAsset(r.item)));
    });
}

function runTimbra(a) {
    var mode = timbraModeOf(a);
    var kind = TIMBRA_MODE_IN[mode];
    var input = kind === 'audio' || kind === 'midi' ? timbraInputOf(a, mode) : null;
    var text = kind === 'text' ? String(state.timbraPrompt[a.id + ':' + mode] || '').trim() : '';
    var prev = state.timbraRuns[a.id];
    if (prev && prev.state === 'running') return Promise.resolve();
    var problem = timbraInputCheck(a, mode, input, text);
    if (problem) {
        toast(esc(problem), 'circle-alert');
        return Promise.resolve();
    }
    var run = state.timbraRuns[a.id] = { state: 'running', p: 2, step: 'Sending input' };
    refreshTimbraRun(a);
    var progress = function (pct, step) {
        if (state.timbraRuns[a.id] !== run) return;
        if (typeof pct === 'number' && !isNaN(pct)) run.p = Math.max(run.p, Math.min(99, Math.round(pct)));
        if (step) run.step = String(step);
        refreshTimbraRun(a);
    };
    var o = timbraOpts(a.id);
    var takes = Math.max(1, Math.min(3, Number(o.takes) || 1));
    var context = o.ctx ? String(callIf('ctxPrompt') || '') : '';
    var base = timbraBaseName((input && input.name) || a.name);
    var model = a.modelName || a.name;
    var version = state.model;
    var opts = { onProgress: progress };
    var times = function (fn) {
        var all = [];
        for (var i = 0; i < takes; i++) all.push(fn(i));
        return Promise.all(all);
    };
    var flat = function (lists) { return [].concat.apply([], lists); };
    var outputs = [];
    var keep = function (out) {
        outputs.push(out);
        return out;
    };
    var swapEach = function (assets) {
        return Promise.all(assets.map(function (x) {
            return fileIdOf(x).then(function (id) {
                return runOp({ operation: 'voice_swap' }, { 'audio|song|input_audio': id, 'voice|model|voice_name': model }, opts);
            }).then(keep).then(function (out) { return timbraAudioOf(out, a.name + ' — sung'); });
        })).then(flat);
    };

    var work;
    if (mode === 'swap') {
        work = fileIdOf(input).then(function (id) {
            return times(function () {
                return runOp({ operation: 'voice_swap' }, {
                    'audio|song|input_audio': id, 'voice|model|voice_name': model, 'pitch|pitch_shift|transpose': Number(o.pitch) || 0, output_format: 'wav',
                }, opts).then(keep).then(function (out) { return timbraAudioOf(out, base + ' — as ' + a.name); });
            });
        }).then(flat);
    } else if (mode === 'sing') {
        var singArgs = { 'lyrics|text': text, 'prompt|style|description': context, 'versions|num_versions': takes };
        if (a.cloneId) singArgs.vocal_id = a.cloneId;
        work = runOp({ operation: 'generate_singing', version: version }, singArgs, opts).then(keep).then(function (out) {
            var sung = timbraAudioOf(out, a.name + ' — sung');
            return a.cloneId ? sung : swapEach(sung);
        });
    } else if (mode === 'melody' || mode === 'midi') {
        var source = mode === 'midi' ? (progress(undefined, 'Rendering MIDI'), timbraRenderedTone(input)) : Promise.resolve(input);
        work = source.then(function (audio) { return fileIdOf(audio); }).then(function (id) {
            return times(function () {
                return runOp({ operation: 'voice_to_instrument' }, { 'audio|song|input_audio': id, 'instrument|model|instrument_name': model }, opts)
                    .then(keep).then(function (out) { return timbraAudioOf(out, base + ' — on ' + a.name); });
            });
        }).then(flat);
    } else if (mode === 'loops') {
        var seconds = Math.round(Number(callIf('secondsForBars', 4)) + 4);
        work = Promise.resolve(callIf('makeSoundsRun', 'loop', a.name + ' loop', takes, { bars: 4, duration: seconds, timbra: a })).then(function (result) {
            return timbraSoundsAssets(result).filter(function (x) { return x.kind === 'audio'; });
        });
    } else if (mode === 'write') {
        work = timbraGenerateArgs(a, 'song').then(function (args) {
            args.prompt = [text, context].filter(Boolean).join(', ').slice(0, 500);
            args.duration = 180;
            return runOp({ operation: 'timbra_generate' }, args, opts);
        }).then(keep).then(function (out) { return timbraAudioOf(out, a.name + ' style idea'); });
    } else {
        var dur = Number(input.dur);
        work = (dur && (dur < TIMBRA_RESTYLE_MIN_S || dur > TIMBRA_RESTYLE_MAX_S) ? Promise.reject(new Error('Restyle takes a clip between 10 seconds and 5:50')) : fileIdOf(input))
            .then(function (id) {
                return runOp({ operation: 'remix_song', version: version }, {
                    'song|audio|reference': id, 'prompt|description|style': [a.desc, (a.tags || []).join(', '), context].filter(Boolean).join(', '),
                }, opts);
            }).then(keep).then(function (out) { return timbraAudioOf(out, base + ' — ' + a.name + ' style'); });
    }

    return work.then(function (audio) {
        if (state.timbraRuns[a.id] !== run) return;
        var blocks;
        if (audio.length) {
            audio.forEach(function (x) { Promise.resolve(callIf('ensurePrepared', x)).catch(function () {}); });
            blocks = [{ type: 'audio', label: (TIMBRA_RESULT_WORD[mode] || 'With') + ' ' + a.name, ids: audio.map(function (x) { return x.id; }) }];
        } else {
            blocks = flat(outputs.map(function (out) { return blocksFromOutput(out, { base: base }); }));
        }
        state.timbraRuns[a.id] = { state: 'done', blocks: blocks };
        refreshTimbraRun(a);
        toast(esc(a.name) + ' finished', 'sparkles');
    }, function (err) {
        if (state.timbraRuns[a.id] !== run) return;
        var message = timbraErrorText(err);
        state.timbraRuns[a.id] = { state: 'done', failed: true, blocks: [{ type: 'text', label: 'Couldn’t finish', text: message }] };
        refreshTimbraRun(a);
    });
}
