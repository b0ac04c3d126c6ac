'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const { page } = require('../../test-dom.js');

const F = page().win.ZBFaceplate;

test('element choice', () => {
    const cases = [
        [{ type: 'float', min: -12, max: 12 }, {}, 'K02'],
        [{ type: 'float', min: 0, max: 1 }, {}, 'K01'],
        [{ type: 'int', min: 0, max: 12 }, {}, 'K03'],
        [{ type: 'int', min: 0, max: 24 }, {}, 'K01'],
        [{ type: 'float', min: 0, max: 1, step: 0.25 }, {}, 'K03'],
        [{ id: 'dw', name: 'Dry/Wet', type: 'float', min: 0, max: 100 }, {}, 'L06'],
        [{ id: 'mix', name: 'Blend', type: 'float', min: 0, max: 1 }, {}, 'L06'],
        [{ id: 'remix', name: 'Amount', type: 'float', min: 0, max: 1 }, {}, 'K01'],
        [{ id: 'x', name: 'X', type: 'float', semantics: ['mix'] }, {}, 'L06'],
        [{ type: 'enum', options: ['a', 'b', 'c', 'd'] }, {}, 'B06'],
        [{ type: 'enum', options: ['a', 'b', 'c', 'd', 'e', 'f'] }, {}, 'S01'],
        [{ type: 'enum', options: ['a', 'b'] }, { element: 's05' }, 'S05'],
        [{ type: 'bool' }, {}, 'B02'],
        [{ type: 'bool' }, { element: 'K01' }, 'B02'],
        [{ type: 'bool' }, { element: 'b03' }, 'B03'],
        [{ type: 'float', min: 0, max: 1 }, { element: 'B06' }, 'K01'],
        [{ type: 'weird', min: 0, max: 1 }, {}, 'K01'],
        [{ type: 'float', min: 0, max: 1 }, { element: 'l01' }, 'L01'],
    ];
    for (const [p, hint, want] of cases) assert.equal(F.elementFor(p, hint), want, JSON.stringify([p, hint]));
});

test('value texts', () => {
    const hz = { type: 'float', unit: 'Hz', min: 20, max: 20000 };
    const cases = [
        [hz, 4200, '4.2 kHz'],
        [hz, 12500, '12.5 kHz'],
        [hz, 440, '440 Hz'],
        [hz, 55.25, '55.3 Hz'],
        [{ type: 'float', unit: 'ms', min: 0, max: 5000 }, 1600, '1.6 s'],
        [{ type: 'float', unit: 'ms', min: 0, max: 5000 }, 350, '350 ms'],
        [{ type: 'float', unit: 'ms', min: 0, max: 5000 }, 2.5, '2.5 ms'],
        [{ type: 'float', unit: 's', min: 0, max: 20 }, 1.6, '1.6 s'],
        [{ type: 'float', unit: 's', min: 0, max: 20 }, 12.34, '12.3 s'],
        [{ type: 'float', unit: 'dB', min: -24, max: 24 }, -6, '-6.0 dB'],
        [{ type: 'float', unit: 'dB', min: -24, max: 24 }, 12, '+12 dB'],
        [{ type: 'float', unit: '%', min: 0, max: 100 }, 38.4, '38%'],
        [{ type: 'float', unit: 'cents', min: -50, max: 50 }, 7.4, '+7 ct'],
        [{ type: 'float', unit: 'st', min: -24, max: 24 }, -3.25, '-3.3 st'],
        [{ type: 'int', min: 0, max: 10 }, 3, '3'],
        [{ type: 'float', min: 0, max: 1 }, 0.5, '0.5'],
        [{ type: 'float', min: 0, max: 50 }, 12.34, '12.3'],
        [{ type: 'float', min: 0, max: 500, unit: 'x' }, 12.34, '12 x'],
        [{ type: 'float', min: 0, max: 2, unit: ':1' }, 1.5, '1.5:1'],
        [{ type: 'float', min: 0, max: 2, unit: 'linear' }, 1.5, '1.5'],
        [{ id: 'root', name: 'Root note', type: 'int', min: 0, max: 127 }, 61, 'C#4'],
        [{ type: 'bool' }, true, 'On'],
        [{ type: 'bool' }, false, 'Off'],
        [{ type: 'enum', options: [{ value: 'lp', label: 'Low pass' }, 'hp'] }, 'lp', 'Low pass'],
        [{ type: 'enum', options: ['a'] }, 'zz', 'zz'],
    ];
    for (const [p, v, want] of cases) assert.equal(F.formatValue(p, v), want, JSON.stringify([p, v]));
});

test('typed text', () => {
    const hz = { type: 'float', unit: 'Hz', min: 20, max: 20000 };
    const sec = { type: 'float', unit: 's', min: 0, max: 10 };
    const ms = { type: 'float', unit: 'ms', min: 0, max: 5000 };
    const plain = { type: 'float', min: 0, max: 10 };
    const cases = [
        [hz, '2.4k', 2400],
        [hz, '2.4 kHz', 2400],
        [hz, '99999', 20000],
        [sec, '350ms', 0.35],
        [ms, '1.5s', 1500],
        [plain, '1,5', 1.5],
        [plain, '\u22122', 0],
        [{ type: 'float', min: -10, max: 10 }, '\u22122', -2],
        [{ type: 'int', min: 0, max: 10 }, '3.6', 4],
        [plain, 'x', NaN],
        [plain, '1.', NaN],
        [plain, '1.5 furlongs', NaN],
        [plain, '', NaN],
    ];
    for (const [p, s, want] of cases) {
        const got = F.parseValue(p, s);
        if (Number.isNaN(want)) assert.ok(Number.isNaN(got), s);
        else assert.ok(Math.abs(got - want) < 1e-9, s + ' gave ' + got);
    }
});

test('accent tints and contrast', () => {
    assert.ok(['#ffb066', '#ffd166', '#4ad1e0', '#ff5d8f', '#9dff3c', '#7cd2ff', '#bdb0ff'].includes(F.accentFor('zbp_abcdefgh')));
    // h = 'a' = 97 -> 97 mod 7 = 6
    assert.equal(F.accentFor('a'), '#bdb0ff');
    assert.equal(F.accentFor(''), '#ffb066');
    assert.ok(Math.abs(F.contrast([255, 255, 255], [0, 0, 0]) - 21) < 1e-9);
    assert.equal(F.contrast([10, 20, 30], [10, 20, 30]), 1);
    assert.deepEqual(Array.from(F.BASES), ['zembroline', 'arcade', 'stainless', 'analog', 'neon', 'paper']);
});
