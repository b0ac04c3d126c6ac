// The one page-wide state object and the asset map every view draws from.
var WORKSPACE_ID = '00000000-0000-0000-0000-000000000000';

function defaultCtx() {
    return {
        host: 'Detecting host…', format: '', sampleRate: 48000, channels: 'Stereo', tempo: 120, hasTempo: false, sig: [4, 4], playing: false,
        pos: '1.1.1', loop: null, track: { name: 'This track', color: '#93d3fb' }, araSupported: false, videoHost: false,
    };
}

var state = {
    screen: 'login',
    login: { step: 'choose', error: '', code: '', url: '', email: '', provider: '' },
    user: null,
    tab: 'sounds',
    balance: null,
    balanceParts: null,
    offline: false,
    uiScale: 1,
    coachSeen: false,
    previewOutput: 'host',
    version: '',
    uiVersion: '',
    os: 'linux',
    format: 'WAV',
    dragOutFolder: '',
    modeVideo: false,
    modeChosen: false,
    ctx: defaultCtx(),
    manualTempo: null,
    key: null,
    keyState: 'none',
    capture: { state: 'idle', bars: 4, seconds: 10, done: 0 },
    araOn: false,
    session: [],
    selSession: null,
    sounds: [],
    kit: [],
    soundsType: 'all',
    query: '',
    linkKey: true,
    linkTempo: true,
    filters: { inst: null, genre: null, mood: null },
    sort: 'Best fit',
    soundTimbra: null,
    sel: null,
    playingId: null,
    sync: true,
    semis: 0,
    liked: new Set(),
    thread: [],
    attachments: [],
    agentMode: 'Standard',
    model: 'v7',
    chatTitle: 'New chat',
    viewingChat: null,
    sessionProjectId: null,
    toolsSeg: 'tools',
    toolsQuery: '',
    toolOpen: null,
    toolInput: {},
    toolRuns: {},
    toolForm: {},
    workflowsError: '',
    libFilter: 'all',
    library: [],
    libCursor: null,
    libDone: false,
    libLoading: false,
    libQuery: '',
    libAutoPages: 0,
    timbraFilter: 'all',
    timbraQuery: '',
    timbraView: null,
    timbraMine: [],
    timbraLib: [],
    timbraSaved: new Set(),
    timbraMode: {},
    timbraInput: {},
    timbraPrompt: {},
    timbraOpts: {},
    timbraRuns: {},
    timbraLoaded: false,
    timbraFailed: false,
    train: { type: 'voice', recs: [], name: '', consent: false, share: 'me', captureInto: false },
    projectId: null,
    workspaceId: WORKSPACE_ID,
    localSessionId: null,
    sessionName: '',
    accountData: null,
};

var ASSETS = new Map();

function getA(id) {
    return id === null || id === undefined ? undefined : ASSETS.get(id);
}

function addAsset(record) {
    if (!record.id) record.id = newId();
    if (!record.seed) record.seed = record.id + (record.name || '');
    ASSETS.set(record.id, record);
    return record;
}

var KIND_LOOK = {
    midi: { icon: 'keyboard-music', hue: 'green', shape: 'keys' },
    video: { icon: 'clapperboard', hue: 'crimson' },
    image: { icon: 'image', hue: 'copper' },
    text: { icon: 'file-text', hue: 'rose' },
};
var TIMBRA_TYPE_ICON = { voice: 'mic-vocal', instrument: 'guitar', style: 'palette' };

function decorate(a) {
    var inst = INSTR[a.inst];
    var look = KIND_LOOK[a.kind];
    if (look) {
        a.icon = look.icon;
        a.hue = look.hue;
        if (look.shape) a.shape = look.shape;
    } else if (a.kind === 'stems') {
        a.icon = 'layers';
        a.hue = 'slate';
        a.shape = inst ? inst.shape : 'song';
    } else if (a.kind === 'timbra') {
        a.icon = a.icon || TIMBRA_TYPE_ICON[a.timbraType] || 'timbra';
        a.shape = a.timbraType === 'voice' ? 'vocal' : inst ? inst.shape : 'song';
    } else {
        a.icon = inst ? inst.icon : 'audio-lines';
        a.hue = inst ? inst.hue : 'indigo';
        a.shape = inst ? inst.shape : a.shape || 'song';
    }
    return a;
}
