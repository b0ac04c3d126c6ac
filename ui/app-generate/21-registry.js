// The tool registry as the cards see it: operation -> rows, and the binding of a card.
var REGISTRY_TTL_MS = 60000;
var regCache = null; // {map, list, at}
var regError = '';

var NORM_DROP = ['ai', 'generator', 'generate', 'tool', 'model', 'agent', 'studio', 'the', 'a', 'an'];

function normKey(name) {
    return String(name || '').toLowerCase().replace(/&/g, ' and ').split(/[^a-z0-9]+/).filter(function (w) {
        return w && NORM_DROP.indexOf(w) < 0;
    }).join('');
}

// The number after a final "v" (at the start or after "-"), else 0.
function versionRank(model) {
    var m = /(?:^|-)v(\d+)$/i.exec(String(model || ''));
    return m ? Number(m[1]) : 0;
}

function byRank(rows) {
    return rows.slice().sort(function (a, b) { return versionRank(b.model) - versionRank(a.model); });
}

function buildRegistry(list) {
    var map = new Map();
    list.forEach(function (row) {
        var op = row.operation || row.name;
        if (!op) return;
        if (!map.has(op)) map.set(op, []);
        map.get(op).push(row);
    });
    // Readable as a Map and by property, so callers of either style find the rows.
    map.forEach(function (rows, op) {
        if (!(op in map)) map[op] = rows;
    });
    return map;
}

function registry(force) {
    if (!force && regCache && Date.now() - regCache.at < REGISTRY_TTL_MS) return Promise.resolve(regCache.map);
    return ZB.tools(!!force).then(function (list) {
        if (!regCache || regCache.list !== list || force) regCache = { map: buildRegistry(list || []), list: list, at: Date.now() };
        else regCache.at = Date.now();
        regError = '';
        return regCache.map;
    });
}

// The map last built, or null before the first fetch.
function currentRegistry() {
    return regCache ? regCache.map : null;
}

function dropRegistry() {
    regCache = null;
    regError = '';
}

function modelMatches(pattern, model) {
    if (pattern === undefined || pattern === null || pattern === '') return true;
    if (pattern instanceof RegExp) return pattern.test(String(model || ''));
    if (String(model || '') === String(pattern)) return true;
    try {
        return new RegExp(String(pattern), 'i').test(String(model || ''));
    } catch (e) {
        return false;
    }
}

function bindCard(card) {
    if (typeof card === 'string') card = TOOL_BY_ID[card];
    var map = currentRegistry();
    if (!card || !map || WEB_ONLY.indexOf(card.id) >= 0 || TIMBRA_ROUTE[card.id]) return null;
    var filter = TOOL_MODEL[card.id];
    var ops = [];
    map.forEach(function (rows, op) {
        if (INTERNAL_OPS.indexOf(op) < 0) ops.push({ op: op, norm: normKey(op), rows: rows });
    });
    var fitting = function (o) { return o.rows.filter(function (r) { return modelMatches(filter, r.model); }); };
    var found = function (o) { return o && fitting(o).length ? { operation: o.op, rows: byRank(fitting(o)) } : null; };
    var aliases = TOOL_ALIASES[card.id] || [];
    for (var i = 0; i < aliases.length; i++) {
        var frag = aliases[i];
        var hit = found(ops.find(function (o) { return o.norm === frag && fitting(o).length; })) ||
            found(ops.find(function (o) { return o.norm.indexOf(frag) >= 0 && fitting(o).length; }));
        if (hit) return hit;
    }
    var own = normKey(card.name);
    return found(ops.find(function (o) { return own && o.norm === own && fitting(o).length; }));
}

function rowFor(binding, version) {
    if (!binding || !binding.rows || !binding.rows.length) return null;
    if (version) {
        var exact = binding.rows.find(function (r) { return r.model === version; });
        if (exact) return exact;
    }
    return binding.rows[0];
}
