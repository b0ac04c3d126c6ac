// Generation through the tool registry, Sounds runs, the agent chat, the tools panel,
// workflows, Timbra and the plug-ins tab add their code to this script.
