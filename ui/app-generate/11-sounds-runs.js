// Sounds runs: a request of sounds becomes one or two registry runs in the session's key and
// tempo; placeholders hold the rows until their run ends.
var TAKES_ARG = 'versions|num_versions|n|count';
var MELODIC_ONE_SHOT = function (inst) { return ['drums', 'perc', 'texture', 'fx'].indexOf(inst) < 0; };
var SOUND_RUN_LABEL = {
    generate_music: 'Music generation', sfx_gen: 'Sound effects', similar_music: 'Sound-alike', extend_music: 'Extend', convert: 'Audio to MIDI',
    separate_stems: 'Stem separation', stem_generate: 'Kit parts', timbra_generate: 'Artist Timbra', voice_to_instrument: 'Instrument Timbra',
    generate_singing: 'Singing', voice_swap: 'Voice swap',
};
// The first word group that names an instrument decides it.
var INST_GUESS = [
    [/tabla/, 'tabla'], [/shaker|perc|conga|bongo/, 'perc'], [/drum|kick|snare|hat|beat|groove|break/, 'drums'], [/808/, 'bass808'],
    [/bass|sub/, 'bass'], [/rhodes|piano|keys|chord|organ/, 'keys'], [/arp|pluck|synth|lead/, 'synth'], [/pad|wash|ambient|drone/, 'pad'],
    [/vocal|vox|chop|choir/, 'vocals'], [/sitar|guitar|string|violin|sarangi/, 'strings'], [/flute|bansuri|sax|woodwind/, 'woodwind'],
    [/riser|sweep|impact|fx|transition/, 'fx'], [/vinyl|texture|noise|room|rain|tape/, 'texture'],
];

// The tool registry's error text. Until that is loaded the name is the browser's own
// reportError, which only logs.
function errorText(err) {
    var fn = window.reportError;
    if (typeof fn === 'function' && !/\[native code\]/.test(Function.prototype.toString.call(fn))) {
        var t = fn(err);
        if (typeof t === 'string' && t) return t;
    }
    return (err && err.message) || 'That didn’t work';
}

function guessInstrument(text) {
    var t = String(text || '').toLowerCase();
    for (var i = 0; i < INST_GUESS.length; i++) if (INST_GUESS[i][0].test(t)) return INST_GUESS[i][1];
    var any = ['keys', 'synth', 'drums', 'bass'];
    return any[Math.floor(Math.random() * any.length)];
}

function secondsForBars(b) {
    var sig = sigOf(null);
    return b * sig[0] * (4 / sig[1]) * 60 / hostTempo();
}

function runLabel(op) {
    return SOUND_RUN_LABEL[op] || op;
}

function soundOp(operation, version, args) {
    var target = { operation: operation };
    if (version) target.version = version;
    if (operation === 'convert') target.model = /audio-to-midi/;
    return runOp(target, args, { label: runLabel(operation) });
}

// Audio, MIDI and stem assets of a run's output, in order.
function madeAssets(out, base) {
    var list = (out && Array.isArray(out.assets) ? out.assets : []).map(function (raw) { return assetFromOutput(raw, base); }).filter(function (a) {
        return a && (a.kind === 'audio' || a.kind === 'midi');
    });
    list.filter(function (a) { return a.isStem; }).forEach(function (a, i) { a.color = STEM_COLORS[i % STEM_COLORS.length]; });
    return list;
}

function audioOf(list) {
    return list.filter(function (a) { return a.kind === 'audio'; });
}

function named(list, name) {
    if (name) list.forEach(function (a) { a.name = name; });
    return list;
}

// Runs each audio result through a follow-up operation; the follow-ups' assets are the results.
function eachThrough(list, operation, version, argsFor, base) {
    return Promise.all(audioOf(list).map(function (a) {
        return fileIdOf(a).then(function (id) { return soundOp(operation, version, argsFor(a, id)); }).then(function (out) { return madeAssets(out, base); });
    })).then(function (lists) { return [].concat.apply([], lists); });
}

function firstPart(prompt) {
    return titleCase(String(prompt).split(',')[0]);
}

function timbraRun(model, prompt, takes, duration, version) {
    var type = model.timbraType === 'style' ? 'artist' : model.timbraType;
    var ctx = callIf('ctxPrompt') || '';
    var modelName = model.modelName || model.name;
    if (type === 'artist') {
        return Promise.resolve(callIf('timbraGenerateArgs', model, 'instrumental')).then(function (args) {
            var payload = {};
            Object.keys(args || {}).forEach(function (k) { payload[k] = args[k]; });
            payload.style_of_music = String(prompt).slice(0, 200);
            payload.duration = duration;
            return soundOp('timbra_generate', '', payload);
        }).then(function (out) { return named(madeAssets(out), model.name + ' idea'); });
    }
    if (type === 'instrument') {
        var a = {};
        a['prompt|description'] = 'solo ' + model.name + ', ' + prompt;
        a['duration_seconds|duration'] = duration;
        a['versions|num_versions'] = takes;
        return soundOp('generate_music', version, a).then(function (out) {
            return eachThrough(madeAssets(out), 'voice_to_instrument', '', function (src, id) {
                return { 'audio|song|input_audio': id, 'instrument|model|instrument_name': modelName };
            });
        }).then(function (list) { return named(list, model.name + ' loop'); });
    }
    var sing = { 'lyrics|text|prompt': String(prompt).split(',')[0].trim(), 'prompt|style|description': ctx };
    if (model.cloneId) {
        sing.vocal_id = model.cloneId;
        return soundOp('generate_singing', version, sing).then(function (out) { return named(madeAssets(out), model.name + ' phrase'); });
    }
    return soundOp('generate_singing', version, sing).then(function (out) {
        return eachThrough(madeAssets(out), 'voice_swap', '', function (src, id) {
            return { 'audio|song|input_audio': id, 'voice|model|voice_name': modelName };
        });
    }).then(function (list) { return named(list, model.name + ' phrase'); });
}

// One run of `count` sounds; answers the made assets (not yet placed in the list).
function makeSoundsRun(type, prompt, count, o) {
    o = o || {};
    var takes = Math.min(3, count);
    var bars = o.bars || 8;
    var duration = Math.min(300, Math.round(secondsForBars(bars) + 4));
    var version = state.model;
    var args = {};
    if (o.extend) {
        var src = o.extend;
        return fileIdOf(src).then(function (id) {
            return soundOp('extend_music', 'v5', {
                'audio|song|source': id, 'extend_seconds|seconds|duration': Math.min(85, Math.round(secondsForBars(bars))), side: 'tail',
            });
        }).then(function (out) { return named(madeAssets(out), src.name + ' — extended'); });
    }
    if (o.reference) {
        var ref = o.reference;
        return fileIdOf(ref).then(function (id) {
            args['reference|audio|song|music'] = id;
            args['prompt|description'] = prompt;
            args[TAKES_ARG] = takes;
            return soundOp('similar_music', version, args);
        }).then(function (out) { return named(madeAssets(out), 'Like ' + String(ref.name).split(' — ')[0]); });
    }
    if (o.model) return timbraRun(o.model, prompt, takes, duration, version);
    if (type === 'one-shot') {
        if (MELODIC_ONE_SHOT(o.inst)) {
            args['prompt|description'] = prompt + ', single hit, one-shot';
            args['duration_seconds|duration'] = 3;
            args[TAKES_ARG] = takes;
            return soundOp('generate_music', version, args).then(function (out) { return named(madeAssets(out), firstPart(prompt)); });
        }
        args['prompt|description|text'] = prompt;
        args['duration_seconds|duration'] = 3;
        args['num_outputs|versions|n'] = takes;
        return soundOp('sfx_gen', 'v5', args).then(function (out) { return named(madeAssets(out), firstPart(prompt)); });
    }
    args['prompt|description'] = prompt;
    args['duration_seconds|duration'] = duration;
    args[TAKES_ARG] = takes;
    return soundOp('generate_music', version, args).then(function (out) {
        var music = madeAssets(out, firstPart(prompt));
        if (type === 'midi') {
            var bpm = tempoKnown() ? hostTempo() : 120;
            return eachThrough(music, 'convert', '', function (a, id) {
                return { 'media_url|audio|song': fileToken(a, id), bpm: bpm, duration_seconds: a.dur || duration };
            }, firstPart(prompt)).then(function (list) { return list.filter(function (a) { return a.kind === 'midi'; }); });
        }
        if (type === 'stems') {
            var first = audioOf(music)[0];
            if (!first) return [];
            return fileIdOf(first).then(function (id) { return soundOp('separate_stems', 'v5', { 'audio|song': id, output_format: 'wav' }); })
                .then(function (stems) { return madeAssets(stems, first.name); });
        }
        return music;
    });
}

function placeHolders(n, options) {
    var holders = [];
    for (var i = 0; i < n; i++) holders.push(addAsset({ id: newId('sk'), kind: 'audio', source: 'ai', name: '', skeleton: true }).id);
    var at = 0;
    if (options.after && state.sounds.indexOf(options.after) >= 0) at = state.sounds.indexOf(options.after) + 1;
    else if (typeof options.at === 'number' && options.at >= 0) at = Math.min(options.at, state.sounds.length);
    state.sounds.splice.apply(state.sounds, [at, 0].concat(holders));
    return holders;
}

function dropHolder(id) {
    var i = state.sounds.indexOf(id);
    if (i >= 0) state.sounds.splice(i, 1);
    ASSETS.delete(id);
}

function generateSounds(n, query, options) {
    n = Number(n) || 4;
    query = String(query || '');
    options = options || {};
    var type = options.type || (state.soundsType === 'all' ? 'loop' : state.soundsType);
    var model = options.noTimbra ? null : getA(state.soundTimbra) || null;
    var holders = placeHolders(n, options);
    renderSoundList();
    if (!options.after) {
        var scroll = $('#soundsScroll');
        var head = $('#soundsScroll .list-head');
        if (scroll && head) scroll.scrollTo({ top: head.offsetTop - scroll.offsetTop, behavior: 'smooth' });
    }
    var inst = options.inst || state.filters.inst || guessInstrument(query);
    var text = query.trim() || options.prompt || 'a fresh idea';
    var genre = state.filters.genre || options.genre;
    var prompt = [text, INSTR[inst] ? INSTR[inst].label : '', genre, state.filters.mood, callIf('ctxPrompt')].filter(Boolean).join(', ');
    var bars = options.bars || 8;
    var half = Math.ceil(n / 2);
    var groups = n > 2 ? [holders.slice(0, half), holders.slice(half)] : [holders];
    var made = 0;
    var runOpts = { bars: bars, model: model, inst: inst, reference: getA(options.reference) || null, extend: getA(options.extend) || null };
    var fill = function (group, assets) {
        group.forEach(function (hid, i) {
            var at = state.sounds.indexOf(hid);
            var a = assets[i];
            ASSETS.delete(hid);
            if (at < 0) return; // the list was cleared meanwhile
            if (!a || state.sounds.indexOf(a.id) >= 0) {
                state.sounds.splice(at, 1);
                return;
            }
            a.genre = state.filters.genre || options.genre || (model ? model.name + ' Timbra' : a.genre);
            if (state.filters.mood) a.mood = state.filters.mood;
            if (!a.isStem) a.inst = inst;
            a.isNew = true;
            a.fresh = true;
            a.forQuery = !!query.trim();
            a.type = type === 'one-shot' ? 'one-shot' : a.kind === 'midi' || type === 'midi' ? 'midi' : a.isStem ? 'stem' : 'loop';
            if (a.type === 'one-shot') delete a.bars;
            else a.bars = a.bars || bars;
            if (state.key) a.genRoot = state.key.root;
            if (!a.key && a.type !== 'one-shot' && state.key) a.key = { root: state.key.root, mode: state.key.mode };
            if (!a.bpm && tempoKnown()) a.bpm = hostTempo();
            decorate(a);
            state.sounds[at] = a.id;
            made++;
            ensurePrepared(a);
        });
        renderSoundList();
    };
    var fail = function (group, err) {
        var message = errorText(err);
        group.forEach(function (hid) {
            var h = getA(hid);
            if (!h) return;
            h.skeleton = false;
            h.failed = true;
            h.errorMsg = message;
            h.retry = { n: 1, query: query, options: options };
        });
        renderSoundList();
    };
    return Promise.all(groups.map(function (group) {
        return Promise.resolve().then(function () { return makeSoundsRun(type, prompt, group.length, runOpts); })
            .then(function (assets) { fill(group, assets || []); }, function (err) { fail(group, err); });
    })).then(function () {
        if (!made) return;
        var t = made + ' new sound' + (made > 1 ? 's' : '') + (model ? ' with ' + model.name : '') + (state.key ? ' in ' + keyLabel(state.key) : '') +
            (tempoKnown() ? ' at ' + fmtTempo(hostTempo()) + ' BPM' : '');
        toast(esc(t), 'sparkles');
        saveSession();
    });
}
