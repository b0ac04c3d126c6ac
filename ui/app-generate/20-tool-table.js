// The tool cards and their per-card tables. Cards bind to registry operations through their
// alias lists; the names and descriptions here are ours, the operations are the service's.
var TOOLS = [
    // id, cat, name, icon, hue, in, out, desc, isNew
    ['song', 'create', 'Song maker', 'music', 'magenta', ['text'], ['audio'], 'A full song from a description, in your session’s key and tempo.'],
    ['sound-alike', 'create', 'Sound-alike', 'shuffle', 'violet', ['audio'], ['audio'], 'New takes that sound like a clip you already have.'],
    ['extend', 'create', 'Extend a clip', 'arrow-right-from-line', 'indigo', ['audio'], ['audio'], 'Keeps a clip going past its last bar.'],
    ['sfx', 'create', 'Sound effects', 'sparkles', 'crimson', ['text'], ['audio'], 'Hits, risers and textures from a few words.'],
    ['singing', 'create', 'Sing my lyrics', 'mic-vocal', 'blue', ['text'], ['audio'], 'A sung vocal from your lyrics and a style.', true],
    ['add-part', 'create', 'Add a part', 'layers', 'teal', ['audio'], ['audio'], 'Writes a new drum, bass, keys or FX part that fits a clip.'],
    ['cover-art', 'create', 'Cover art', 'image', 'copper', ['text'], ['image'], 'Artwork for a release from a description.'],
    ['music-video', 'create', 'Music video', 'clapperboard', 'crimson', ['audio', 'image'], ['video'], 'A video cut to your song.'],
    ['separate-stems', 'edit', 'Stem splitter', 'split', 'slate', ['audio'], ['stems'], 'Splits a mix into vocals, drums, bass and the rest.'],
    ['inpaint', 'edit', 'Reimagine a section', 'wand-sparkles', 'violet', ['audio'], ['audio'], 'Rewrites a few bars of a clip and keeps the rest.'],
    ['voice-swap', 'edit', 'Voice swap', 'speech', 'blue', ['audio'], ['audio'], 'Sings a vocal again in another voice.'],
    ['to-instrument', 'edit', 'Hum to instrument', 'guitar', 'amber', ['audio'], ['audio'], 'Turns a hummed or sung line into an instrument.'],
    ['audio-to-midi', 'edit', 'Audio to MIDI', 'keyboard-music', 'green', ['audio'], ['midi'], 'Writes the notes of a clip as MIDI.'],
    ['midi-to-audio', 'edit', 'MIDI to audio', 'piano', 'green', ['midi'], ['audio'], 'Plays a MIDI file on a real-sounding instrument.'],
    ['copyright-check', 'own', 'Originality check', 'shield-check', 'slate', ['audio'], ['report'], 'Checks a track against known recordings before you release it.'],
    ['press-release', 'promote', 'Press release', 'megaphone', 'rose', ['text'], ['text'], 'A short release text for your next single.'],
    ['release-plan', 'act', 'Release planner', 'calendar-days', 'amber', ['text'], ['text'], 'A week-by-week plan for getting a release out.'],
    ['master', 'distribute', 'Mastering', 'gauge', 'indigo', ['audio'], ['audio'], 'A loud, balanced master ready for streaming.'],
    ['royalties', 'earn', 'Royalties', 'chart-line', 'green', ['text'], ['report'], 'What your releases earn, on one dashboard.'],
    ['key-detect', 'analyze', 'Key and tempo finder', 'key', 'teal', ['audio'], ['report'], 'Reads the key and tempo of a clip.'],
    ['lyrics-transcribe', 'analyze', 'Lyrics transcriber', 'captions', 'blue', ['audio'], ['text'], 'Writes down the words of a vocal.'],
    ['timbra', 'build', 'Timbra', 'timbra', 'magenta', ['audio'], ['model'], 'Voices, instruments and artist styles you can make music with.'],
    ['train-voice', 'build', 'Train a voice', 'mic-vocal', 'magenta', ['audio'], ['model'], 'A voice model from ten minutes of singing.'],
    ['train-clone', 'build', 'Instant voice clone', 'mic', 'rose', ['audio'], ['model'], 'A voice from half a minute of recording.', true],
    ['train-instrument', 'build', 'Train an instrument', 'guitar', 'amber', ['audio'], ['model'], 'An instrument model from your own playing.'],
    ['train-artist', 'build', 'Train an artist style', 'palette', 'crimson', ['audio'], ['model'], 'Your artist style from three finished songs.'],
    ['plugin-builder', 'build', 'Plugin builder', 'sliders-vertical', 'violet', ['text'], ['plugin'], 'An instrument or effect plugin from a description.', true],
    ['mix-feedback', 'assist', 'Mix feedback', 'message-square-more', 'slate', ['audio'], ['text'], 'Notes on balance, space and loudness of a mix.'],
].map(function (r) {
    return { id: r[0], cat: r[1], name: r[2], icon: r[3], hue: r[4], in: r[5], out: r[6], desc: r[7], isNew: !!r[8] };
});

var TOOL_BY_ID = {};
TOOLS.forEach(function (t) { TOOL_BY_ID[t.id] = t; });

// Normalised operation-name fragments, tried in order.
var TOOL_ALIASES = {
    song: ['music'],
    'sound-alike': ['similarmusic', 'similar'],
    extend: ['extendmusic', 'extend'],
    sfx: ['sfxgen', 'sfx', 'soundeffect'],
    singing: ['singing', 'sing'],
    'add-part': ['stem', 'addpart'],
    'cover-art': ['image', 'coverart'],
    'separate-stems': ['separatestems', 'stemseparation', 'separate'],
    inpaint: ['inpaint', 'repaint'],
    'voice-swap': ['voiceswap'],
    'to-instrument': ['voicetoinstrument'],
    'audio-to-midi': ['convert', 'audiotomidi'],
    'midi-to-audio': ['convert', 'miditoaudio'],
    'copyright-check': ['copyrightcheck', 'copyright'],
    'press-release': ['pressrelease'],
    'release-plan': ['releaseplan'],
    master: ['masteraudio', 'master'],
    'key-detect': ['tempokey', 'keydetect'],
    'lyrics-transcribe': ['transcribelyrics', 'transcribe'],
    'plugin-builder': ['buildplugin', 'plugin'],
    'mix-feedback': ['mixfeedback'],
};

// Operations that several cards share: the row's model must match.
var TOOL_MODEL = {
    'audio-to-midi': /audio-to-midi/i,
    'midi-to-audio': /midi-to-audio/i,
};

// Their editors live on the web; the schema-built panel cannot give them.
var WEB_ONLY = ['music-video', 'royalties'];
var WEB_SLUG = { royalties: 'earnings', 'music-video': 'video' };

var TOOL_HINTS = {
    song: 'A moody neo-soul song about late trains, warm Rhodes, brushed drums',
    sfx: 'A tape-stop riser that lands on the downbeat',
    singing: 'Airy, close-miked, a little breathy',
    'cover-art': 'Night city in the rain, neon reflections, film grain',
    'press-release': 'Who you are, the song, and the date it comes out',
    'release-plan': 'The release, its date and where your listeners are',
    'plugin-builder': 'A warm tape-delay effect with wow and flutter',
};

var RUN_LABEL = { 'separate-stems': 'Separate stems', royalties: 'Open' };

// Cards that open the Timbra tab: the browse view, or training preset to a type.
var TIMBRA_ROUTE = { timbra: 'browse', 'train-artist': 'artist', 'train-voice': 'voice', 'train-clone': 'clone', 'train-instrument': 'instrument' };

// Cards whose result carries a key for the session.
var DETECT_CARDS = ['key-detect'];

var INTERNAL_OPS = ['name_song', 'wait_for_task', 'generate_album_art', 'repeat_section_beats', 'list_voice_models', 'list_voice_model', 'voice_models',
    'list_instrument_models'];

var RUN_VERBS = { create: 'Generate', edit: 'Apply', own: 'Check', promote: 'Create', act: 'Start', distribute: 'Prepare', earn: 'Open', analyze: 'Analyze',
    assist: 'Ask' };

function runVerb(card) {
    if (RUN_LABEL[card.id]) return RUN_LABEL[card.id];
    if (card.cat === 'build') return card.id.indexOf('train') === 0 ? 'Start training' : 'Build plugin';
    return RUN_VERBS[card.cat] || 'Run';
}

function makesAudio(card) {
    return card.out.indexOf('audio') >= 0 || card.out.indexOf('stems') >= 0;
}
