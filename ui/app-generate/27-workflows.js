// The service's workflows: listed once per sign-in, run by the agent on a session item.
var workflowsLoading = null;

function workflowFrom(w) {
    return { id: w.id, name: String(w.name || 'Workflow'), desc: String(w.description || ''), steps: Number(w.step_count) || 0, heading: w.heading || '',
        requirements: Array.isArray(w.requirements) ? w.requirements : [] };
}

function workflowList(output) {
    var meta = parseMeta(output && output.metadataJson);
    if (Array.isArray(meta.workflows)) return meta.workflows;
    try {
        var parsed = JSON.parse(String((output && output.text) || ''));
        if (Array.isArray(parsed)) return parsed;
        if (isObj(parsed) && Array.isArray(parsed.workflows)) return parsed.workflows;
    } catch (e) { /* not JSON */ }
    return [];
}

function loadWorkflows() {
    if (state.workflows || workflowsLoading) return workflowsLoading || Promise.resolve(state.workflows);
    state.workflowsError = '';
    var mine = workflowsLoading = runOp({ operation: 'workflow_list' }, {}, { label: 'Workflows' }).then(function (output) {
        if (workflowsLoading !== mine) return;
        var list = workflowList(output).filter(isObj).map(workflowFrom);
        state.workflows = list;
        if (!list.length) state.workflowsError = 'No workflows are available right now.';
    }, function (err) {
        if (workflowsLoading !== mine) return;
        state.workflowsError = reportError(err);
    }).then(function () {
        if (workflowsLoading === mine) workflowsLoading = null;
        if (state.tab === 'tools' && !state.toolOpen) renderTools();
    });
    return mine;
}

function runWorkflow(id) {
    var w = (state.workflows || []).find(function (x) { return String(x.id) === String(id); });
    if (!w) return Promise.resolve();
    var subject = getA(state.selSession) || firstSessionAudio();
    var requirements = {};
    var uploads = w.requirements.filter(function (r) { return isObj(r) && r.type === 'upload' && subject; }).map(function (r) {
        return fileIdOf(subject).then(function (fileId) { requirements[r.id] = { file_id: fileId }; }, function () {});
    });
    return Promise.all(uploads).then(function () {
        setTab('agent');
        callIf('runAgent', 'Run “' + w.name + '”' + (subject ? ' on ' + subject.name : ''), [], { workflow: { id: w.id, requirements: requirements } });
    });
}

ACTIONS['wf-run'] = function (el) { runWorkflow(el.getAttribute('data-id')); };
