// Vocabulary tables shared by the views.
var CATEGORIES = [
    ['create', 'Create'], ['edit', 'Edit'], ['own', 'Own'], ['promote', 'Promote'], ['act', 'Act'], ['distribute', 'Distribute'],
    ['earn', 'Earn'], ['analyze', 'Analyze'], ['build', 'Build & Train'], ['assist', 'Assist & Learn'],
].map(function (r) { return { id: r[0], label: r[1] }; });

var MOD = {
    audio: { label: 'Audio', icon: 'audio-lines' },
    midi: { label: 'MIDI', icon: 'keyboard-music' },
    video: { label: 'Video', icon: 'clapperboard' },
    image: { label: 'Image', icon: 'image' },
    text: { label: 'Text', icon: 'type' },
    stems: { label: 'Stems', icon: 'layers' },
    report: { label: 'Report', icon: 'file-text' },
    model: { label: 'Model', icon: 'brain' },
    plugin: { label: 'Plugin', icon: 'sliders-vertical' },
};

var INSTR = {};
[
    ['drums', 'Drums', 'drum', 'amber', 'drums'], ['perc', 'Percussion', 'drum', 'copper', 'perc'], ['tabla', 'Percussion', 'drum', 'amber', 'perc'],
    ['bass', 'Bass', 'audio-waveform', 'indigo', 'bass'], ['bass808', 'Bass', 'audio-waveform', 'indigo', 'oneshot'],
    ['keys', 'Keys', 'piano', 'violet', 'keys'], ['synth', 'Synth', 'audio-lines', 'magenta', 'arp'], ['strings', 'Strings', 'guitar', 'copper', 'lead'],
    ['woodwind', 'Woodwind', 'wind', 'green', 'lead'], ['pad', 'Pad', 'cloud', 'slate', 'pad'], ['texture', 'Texture', 'waves', 'teal', 'texture'],
    ['vocals', 'Vocals', 'mic-vocal', 'blue', 'vocal'], ['vchop', 'Vocals', 'mic-vocal', 'blue', 'oneshot'], ['fx', 'FX', 'sparkles', 'crimson', 'riser'],
    ['song', 'Song', 'music', 'magenta', 'song'],
].forEach(function (r) { INSTR[r[0]] = { label: r[1], icon: r[2], hue: r[3], shape: r[4] }; });

var INSTR_FILTER = ['drums', 'bass', 'keys', 'synth', 'strings', 'woodwind', 'pad', 'texture', 'vocals', 'fx'];
var GENRES = ['Neo-soul', 'Dark pop', 'R&B', 'Trap', 'Indian fusion', 'Indian classical', 'Lo-fi', 'Afro house', 'Cinematic', 'EDM', 'Ambient'];
var MOODS = ['Dark', 'Warm', 'Dreamy', 'Driving', 'Nostalgic'];
var KIT_PARTS = [
    { name: 'Drums', inst: 'drums', stem: 'Drums' }, { name: 'Bass', inst: 'bass', stem: 'Bass' },
    { name: 'Keys', inst: 'keys', stem: 'Keyboard' }, { name: 'Texture', inst: 'texture', stem: 'FX' },
];
var STEM_COLORS = ['#93d3fb', '#f5b994', '#a79bf8', '#5ed29b', '#f1a2c2', '#ef7a6a'];
var STEM_ROLES = ['vocals', 'vocal', 'voice', 'drums', 'bass', 'other', 'guitar', 'piano', 'no_vocals', 'instrumental', 'accompaniment', 'keys',
    'strings', 'wind', 'flute', 'fx', 'synth', 'keyboard', 'brass_and_woodwinds'];
var DOC_EXT = {
    'text/javascript': 'js', 'application/javascript': 'js', 'application/json': 'json', 'text/plain': 'txt', 'text/markdown': 'md',
    'text/csv': 'csv', 'application/pdf': 'pdf', 'text/html': 'html', 'application/zip': 'zip', 'audio/midi': 'mid',
};
var DRAG_FORMATS = [
    { v: 'WAV', sub: '24-bit, at your project rate' }, { v: 'AIFF', sub: '24-bit' }, { v: 'FLAC', sub: 'Lossless, smaller' }, { v: 'MP3', sub: '320 kbps' },
];
