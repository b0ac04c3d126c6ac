// The kit: four parts that fit the selected session clip (or the session), made in parallel.
var kitRun = 0;

function kitPartRun(part, sourceId) {
    var ctx = callIf('ctxPrompt') || '';
    var args = {};
    if (sourceId) {
        args['source|audio|song|reference'] = sourceId;
        args['stem_type|stem|instrument'] = part.stem;
        args['prompt|description'] = ctx;
        return soundOp('stem_generate', state.model, args);
    }
    args['prompt|description'] = [part.name.toLowerCase() + ' part', ctx].filter(Boolean).join(', ');
    args['duration_seconds|duration'] = Math.round(secondsForBars(8) + 4);
    args[TAKES_ARG] = 1;
    return soundOp('generate_music', state.model, args);
}

function newKit() {
    var run = ++kitRun;
    var src = selectedSessionItem();
    var holders = KIT_PARTS.map(function (p) { return addAsset({ id: newId('sk'), kind: 'audio', source: 'ai', name: p.name, inst: p.inst, skeleton: true }).id; });
    state.kit = holders.slice();
    renderKit();
    var reported = false;
    var sourceId = src && src.kind === 'audio' ? fileIdOf(src).catch(function () { return null; }) : Promise.resolve(null);
    return sourceId.then(function (fid) {
        var source = fid ? src : null;
        return Promise.all(KIT_PARTS.map(function (part, i) {
            var hid = holders[i];
            var place = function (a) {
                ASSETS.delete(hid);
                if (run !== kitRun) return;
                var at = state.kit.indexOf(hid);
                if (at < 0) return;
                if (a) state.kit[at] = a.id;
                else state.kit.splice(at, 1);
                renderKit();
            };
            return kitPartRun(part, fid).then(function (out) {
                var a = audioOf(madeAssets(out))[0];
                if (a) {
                    a.name = part.name + (source ? ' for ' + String(source.name).split(' — ')[0] : '');
                    a.inst = part.inst;
                    a.type = 'loop';
                    a.bars = 8;
                    if (state.key) {
                        a.key = { root: state.key.root, mode: state.key.mode };
                        a.genRoot = state.key.root;
                    }
                    if (tempoKnown()) a.bpm = hostTempo();
                    decorate(a);
                    ensurePrepared(a);
                }
                place(a || null);
            }, function (err) {
                place(null);
                if (reported || run !== kitRun) return;
                reported = true;
                toast(esc(errorText(err)), 'circle-alert');
            });
        }));
    });
}
