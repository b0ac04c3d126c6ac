// The one global of the script.
var ZB_GLOBAL = typeof window !== 'undefined' ? window : typeof globalThis !== 'undefined' ? globalThis : this;
ZB_GLOBAL.ZBFaceplate = {
    mountFaceplate: mountFaceplate,
    injectStyles: injectStyles,
    formatValue: formatValue,
    parseValue: parseValue,
    elementFor: elementFor,
    autoDisplays: autoDisplays,
    scopeSkinCss: scopeSkinCss,
    contrast: contrast,
    BASES: BASE_NAMES.slice(),
    accentFor: accentFor,
};
