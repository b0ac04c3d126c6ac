// A tool's JSON Schema as panel fields, and loose values fitted to it as a payload.
var HIDDEN_FIELDS = ['user_id', 'project_id', 'workspace_id', 'studio', 'messages', 'spark_id', 'license', 'callback_url'];
var TEXTAREA_NAMES = /prompt|lyrics|text|description|caption|story|negative_prompt|message|question|brief/;
var PRICING_DURATION = /up-front|credit hold|price/i;

function mergeInto(base, extra, skip) {
    var out = {};
    Object.keys(base || {}).forEach(function (k) { out[k] = base[k]; });
    Object.keys(extra || {}).forEach(function (k) {
        if (skip.indexOf(k) < 0) out[k] = extra[k];
    });
    return out;
}

function resolveSchema(node, rootSchema, depth) {
    depth = depth || 0;
    if (!isObj(node) || depth >= 8) return node;
    var top = rootSchema || node;
    if (typeof node.$ref === 'string') {
        var m = /^#\/(\$defs|definitions)\/(.+)$/.exec(node.$ref);
        var defs = (top.$defs || top.definitions || {});
        var target = m ? (top[m[1]] || defs)[m[2]] : null;
        if (isObj(target)) return resolveSchema(mergeInto(target, node, ['$ref']), top, depth + 1);
        return mergeInto({}, node, ['$ref']);
    }
    if (Array.isArray(node.allOf) && node.allOf.length === 1 && isObj(node.allOf[0])) {
        return resolveSchema(mergeInto(resolveSchema(node.allOf[0], top, depth + 1), node, ['allOf']), top, depth + 1);
    }
    if (Array.isArray(node.anyOf)) {
        var real = node.anyOf.filter(function (e) { return !(isObj(e) && e.type === 'null'); });
        if (real.length === 1 && isObj(real[0])) {
            var out = mergeInto(resolveSchema(real[0], top, depth + 1), {}, []);
            ['title', 'description', 'default'].forEach(function (k) {
                if (node[k] !== undefined) out[k] = node[k];
            });
            return out;
        }
    }
    return node;
}

function nodeType(node) {
    var t = node && node.type;
    if (Array.isArray(t)) t = t.find(function (x) { return x !== 'null'; });
    return t || '';
}

function fieldLabel(title, name) {
    if (title && /\s/.test(String(title).trim())) return String(title).trim();
    return String(title || name).replace(/([a-z0-9])([A-Z])/g, '$1 $2').replace(/_/g, ' ').toLowerCase().replace(/\s+/g, ' ').trim()
        .replace(/(^|\s)(\S)/g, function (m, sp, ch) { return sp + ch.toUpperCase(); });
}

function isHiddenField(name, node) {
    if (HIDDEN_FIELDS.indexOf(name) >= 0 || name.charAt(0) === '_' || name.indexOf('webhook') === 0) return true;
    var widget = node['x-zb-widget'];
    if (widget === 'hidden' || (isObj(widget) && widget.hidden)) return true;
    return isPricingLength(name, node);
}

// Lengths the price is reckoned from; the page fills them from the inputs.
function isPricingLength(name, node) {
    if (name === 'audio_minutes' || name === 'song_seconds') return true;
    return name === 'duration_seconds' && PRICING_DURATION.test(String((node && node.description) || ''));
}

function fileSpec(name, raw, node) {
    var items = isObj(node.items) ? resolveSchema(node.items) : null;
    var fileInput = node['x-zb-file-input'] || raw['x-zb-file-input'] || (items && items['x-zb-file-input']);
    if (fileInput) return isObj(fileInput) ? fileInput : {};
    if (!nodeType(node) && String(node.description || '').indexOf('<@file') >= 0) {
        var kind = /video/.test(name) ? 'video' : /image|cover|art/.test(name) ? 'image' : 'audio';
        return { kind: kind };
    }
    return null;
}

function fileKind(fileInput) {
    fileInput = fileInput || {};
    var accept = Array.isArray(fileInput.accept) ? fileInput.accept.join(',') : String(fileInput.accept || '');
    if (fileInput.kind === 'image' || accept.indexOf('image/') >= 0) return 'image';
    if (fileInput.kind === 'video') return 'video';
    if (fileInput.kind === 'audio') return 'audio';
    if (accept.indexOf('video/') >= 0) return 'video';
    if (accept.indexOf('midi') >= 0) return 'midi';
    return 'audio';
}

function schemaFields(schema) {
    if (!isObj(schema)) return [];
    var top = resolveSchema(schema, schema);
    var props = isObj(top.properties) ? top.properties : {};
    var required = Array.isArray(top.required) ? top.required : [];
    var fields = [];
    Object.keys(props).forEach(function (name) {
        var raw = isObj(props[name]) ? props[name] : {};
        var node = resolveSchema(raw, schema);
        if (!isObj(node) || isHiddenField(name, node)) return;
        var f = { name: name, label: fieldLabel(node.title, name), description: node.description || '', required: required.indexOf(name) >= 0, default: node.default };
        var type = nodeType(node);
        var fileInput = fileSpec(name, raw, node);
        var items = isObj(node.items) ? resolveSchema(node.items, schema) : null;
        if (fileInput) {
            f.type = 'file';
            f.file = fileInput;
            f.multiple = type === 'array';
            f.accept = fileKind(fileInput);
        } else if (Array.isArray(node.enum)) {
            f.type = 'enum';
            f.options = node.enum;
        } else if (type === 'boolean') f.type = 'bool';
        else if (type === 'integer' || type === 'number') {
            f.type = 'number';
            f.integer = type === 'integer';
            f.min = node.minimum;
            f.max = node.maximum;
        } else if (type === 'array') {
            if (items && Array.isArray(items.enum)) {
                f.type = 'multi';
                f.options = items.enum;
            } else if (items && nodeType(items) === 'string') f.type = 'list';
            else return; // left for the agent
        } else if (type === 'string' || !type) {
            f.type = TEXTAREA_NAMES.test(name) || Number(node.maxLength) >= 200 ? 'textarea' : 'string';
            f.maxLength = node.maxLength;
        } else return;
        fields.push(f);
    });
    if (fields.some(function (f) { return f.type === 'file'; })) {
        fields = fields.filter(function (f) { return f.name !== 'media_url' && f.name !== 'audio_url_external'; });
    }
    var group = function (f) { return f.type === 'file' ? 0 : f.type === 'textarea' ? 1 : f.type === 'enum' || f.type === 'multi' ? 2 : 3; };
    return fields.map(function (f, i) { return { f: f, i: i }; }).sort(function (a, b) {
        return group(a.f) - group(b.f) || a.i - b.i;
    }).map(function (x) { return x.f; });
}

function isEmptyValue(v) {
    return v === null || v === undefined || v === '' || (Array.isArray(v) && !v.length);
}

// pairs: [[candidate names, value], ...], or an object whose keys list the names with "|".
function fitPayload(schema, pairs) {
    if (!Array.isArray(pairs)) pairs = Object.keys(pairs || {}).map(function (k) { return [k, pairs[k]]; });
    var top = isObj(schema) ? resolveSchema(schema, schema) : {};
    var props = isObj(top.properties) ? top.properties : null;
    var out = {};
    pairs.forEach(function (pair) {
        var names = Array.isArray(pair[0]) ? pair[0] : String(pair[0]).split('|');
        var value = pair[1];
        if (isEmptyValue(value)) return;
        // Without properties to go by, the first candidate is the service's own name.
        if (!props || !Object.keys(props).length) {
            out[names[0]] = value;
            return;
        }
        var name = names.find(function (n) { return Object.prototype.hasOwnProperty.call(props, n); });
        if (!name) return;
        var node = resolveSchema(props[name], schema) || {};
        var type = nodeType(node);
        if (Array.isArray(node.enum)) {
            var hit = node.enum.find(function (e) { return String(e).toLowerCase() === String(value).toLowerCase(); });
            if (hit === undefined) return;
            value = hit;
        } else if (type === 'integer' || type === 'number') {
            value = Number(value);
            if (!isFinite(value)) return;
            if (type === 'integer') value = Math.round(value);
        }
        if (typeof value === 'number') {
            if (typeof node.minimum === 'number') value = Math.max(node.minimum, value);
            if (typeof node.maximum === 'number') value = Math.min(node.maximum, value);
        }
        if (typeof value === 'string' && typeof node.maxLength === 'number') value = value.slice(0, node.maxLength);
        out[name] = value;
    });
    return out;
}
