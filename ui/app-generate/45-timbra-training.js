// Training: the capture of a training take, the placeholder model and the runs of each type.
var TIMBRA_TRAIN_RELOAD_MS = 15000;
var TIMBRA_DATASET_URL_S = 86400;

function trainCapture() {
    hideCoach();
    if (state.capture.state !== 'idle') {
        toast('Capture is already running', 'circle-alert');
        return Promise.resolve();
    }
    var length = state.train.type === 'clone' ? 20 : 30;
    var hasTempo = state.ctx.hasTempo || state.manualTempo !== null;
    var bar = hasTempo ? Number(callIf('secondsForBars', 1)) : 0;
    var ask = bar > 0 ? { bars: Math.max(1, Math.min(16, Math.ceil(length / bar))) } : { seconds: length };
    ask.name = ((state.ctx.track && state.ctx.track.name) || 'This track') + ' — training take';
    var fail = function (message) { toast(esc(message || 'Capture couldn’t start'), 'circle-alert'); };
    return ZBHost.capture.start(ask).then(function (r) {
        if (!r || r.error || r.ok === false) {
            fail(r && r.error);
            return;
        }
        state.train.captureInto = true;
        if (state.timbraView && state.timbraView.kind === 'train') renderTimbra();
        toast('Capture armed for ' + (ask.bars ? ask.bars + ' bars' : ask.seconds + ' s') + '. Press play in your DAW and perform.', 'mic');
    }, function (err) { fail(err && err.message); });
}

function trainSourceExt(a) {
    var ext = /\.([A-Za-z0-9]{2,4})$/.exec(String(a.fileName || a.name || ''));
    if (ext) return ext[1].toLowerCase();
    return String(a.mime || '').split('/')[1] || '';
}

// A local file for each recording: its own, else its lossless master as it is (no conform).
function trainRecordingPath(a) {
    if (a.path) return Promise.resolve(a.path);
    if (!a.blobHash) return Promise.resolve(null);
    return mintCached(a.blobHash, 'master', fileName(a)).then(function (url) {
        return ZBHost.assets.prepare({
            assetId: a.id + '-train', url: url, name: String(a.name || 'Recording').replace(/\.[A-Za-z0-9]{2,4}$/, ''), kind: 'audio', format: 'WAV',
            sourceExt: trainSourceExt(a), sessionName: state.sessionName || 'Zembroline', conform: { factor: 1, semitones: 0 },
        });
    }).then(function (r) { return r && r.ok && r.path ? r.path : null; }, function () { return null; });
}

function trainModelFromDataset(recs, name, instrument) {
    return Promise.all(recs.map(trainRecordingPath)).then(function (paths) {
        paths = paths.filter(Boolean);
        if (!paths.length) throw new Error('Couldn’t download these recordings. Try again, or add files from your computer.');
        return ZBHost.files.buildDataset({ paths: paths, modelName: name });
    }).then(function (r) {
        if (!r || !r.ok || !r.path) throw new Error((r && r.error) || 'Couldn’t build the training dataset from these recordings');
        var archive = (r.item && r.item.fileName) || String(r.path).split(/[\\/]/).pop();
        return ensureProject().then(function (projectId) {
            return ZB.library.upload(r.path, {
                projectId: projectId, tags: ['zembroline-plugin', 'training-dataset'],
                metadataJson: JSON.stringify({ library_hidden: true, training_dataset: true, model_name: name }),
            });
        }).then(function (item) {
            if (!item || !item.blobHash) throw new Error('The upload gave no library item.');
            // The training job may wait in a queue, so its address lives a day.
            return ZB.library.mintUrl(item.blobHash, '', archive, TIMBRA_DATASET_URL_S);
        });
    }).then(function (url) {
        return runOp({ operation: 'train_voice' }, {
            dataset_url: url, 'model_name|name': name, rights_confirmed: true, visibility: 'private', kind: instrument ? 'instrument' : 'voice',
        }, {});
    });
}

function reloadTimbraSoon() {
    setTimeout(function () {
        if (state.screen === 'app') loadTimbra().catch(function () {});
    }, TIMBRA_TRAIN_RELOAD_MS);
}

function startTraining() {
    if (!trainReady()) return Promise.resolve();
    var f = state.train;
    var type = f.type;
    var t = TRAIN_TYPES[type];
    var name = String(f.name || '').trim() || 'Your Artist Timbra';
    var recs = trainRecs();
    var model = timbraAsset({
        id: newId('timbra'), timbraType: t.modelType, name: name, desc: 'Training…', tags: [f.share === 'team' ? 'Your team' : 'Only you'], share: f.share,
        mine: true, hue: t.hue, inst: t.inst, icon: type === 'instrument' ? 'guitar' : undefined, training: { p: 0, started: whenLabel(new Date().toISOString()) },
        placeholder: true, isNew: true,
    });
    state.timbraMine.unshift(model.id);
    state.train = { type: type, recs: [], name: '', consent: false, share: 'me', captureInto: false };
    state.timbraView = null;
    renderTimbra();
    toast('Training “' + esc(name) + '”. Keep working; we’ll let you know.', 'timbra');

    var work;
    if (type === 'clone') {
        work = fileIdOf(recs[0]).then(function (id) {
            return runOp({ operation: 'vocal_clone', version: state.model }, {
                'audio|sample|reference': id, 'name|voice_name': name, description: 'Made in the Zembroline plugin', rights_confirmed: true,
                'consent|consent_confirmed': true,
            }, {});
        }).then(function (out) {
            var meta = parseMeta(out && out.metadataJson);
            var cloneId = firstOf(meta, ['zb_voice_id', 'vocal_id', 'voice_id']);
            if (cloneId !== undefined) model.cloneId = String(cloneId);
            model.desc = 'Instant voice clone';
            model.training = null;
            return model;
        });
    } else if (type === 'artist') {
        work = Promise.all(recs.map(fileIdOf)).then(function (ids) {
            return runOp({ operation: 'train_artist_timbra' }, { 'file_ids|songs|audio_files|tracks': ids, rights_confirmed: true, sensitivity: 5 }, {});
        }).then(function (out) {
            var tid = parseMeta(out && out.metadataJson).timbra_id;
            var listedId = tid !== undefined && tid !== null ? 'timbra-a-' + tid : '';
            var listed = state.timbraMine.concat(state.timbraLib).indexOf(listedId) >= 0 ? getA(listedId) : null;
            if (!listed) {
                model.desc = 'Artist style · training';
                return model;
            }
            state.timbraMine = state.timbraMine.filter(function (id) { return id !== model.id && id !== listed.id; });
            state.timbraLib = state.timbraLib.filter(function (id) { return id !== listed.id; });
            state.timbraMine.unshift(listed.id);
            listed.mine = true;
            listed.training = { p: 0, started: whenLabel(new Date().toISOString()) };
            listed.desc = 'Artist style · updating';
            var n = recs.length;
            toast('Added ' + n + ' song' + (n === 1 ? '' : 's') + ' to your Artist Timbra “' + esc(listed.name) + '”. Keep working; we’ll let you know.', 'timbra');
            return listed;
        });
    } else {
        var instrument = type === 'instrument';
        work = trainModelFromDataset(recs, name, instrument).then(function () {
            model.desc = (instrument ? 'Instrument' : 'Voice') + ' model · training';
            return model;
        });
    }

    return work.then(function (trained) {
        renderTimbra();
        if (trained.training) watchTraining(trained.name);
        else toast('“' + esc(trained.name) + '” is ready. Try it on ' + (trained.timbraType === 'voice' ? 'a vocal' : 'a song idea') + '.', 'circle-check');
        reloadTimbraSoon();
    }, function (err) {
        var message = timbraErrorText(err);
        model.failed = true;
        model.training = null;
        model.desc = 'Training failed: ' + message;
        renderTimbra();
        toast('Training failed: ' + esc(message), 'circle-alert');
    });
}
