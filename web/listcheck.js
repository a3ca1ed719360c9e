// What the worker tells the page about an input besides the run itself:
// the header line that every mode skips, whether the input is a text list
// at all, and which kind of list it looks like, so that the page can name
// the observer's likely mistakes.  None of it changes what the module
// reads or writes.
'use strict';

const SAMPLE_LIMIT = 64 << 10; // bytes from the start looked at for the kind
const SAMPLE_LINES = 200; // non-empty lines after the header weighed
const HEADER_SHOWN = 160; // characters of the header line shown

// Binary formats an observer may pick by mistake, by their first bytes.
const SIGNATURES = [
    ['PNG', [0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A]],
    ['JPEG', [0xFF, 0xD8, 0xFF]],
    ['PDF', [0x25, 0x50, 0x44, 0x46, 0x2D]],
    ['ZIP', [0x50, 0x4B, 0x03, 0x04]],
    ['ZIP', [0x50, 0x4B, 0x05, 0x06]],
];

// The codes of a normal line's first two words (type, catalogue) that the
// module maps: a line that starts with one of each is an observation.
const TYPE_LETTERS = ['d', 'g', 'p', 'b', 'o', 'x'];
const CATALOGUE_LETTERS = ['m', 'n', 'i'];

const words_of = (line) => line.split(/[\t\n\v\f\r ]+/).filter((word) => word !== '');

// A line of a deep-sky list: a percent line (a lone % and five words) or
// an observation (type and catalogue letters, then the number).
function deep_sky_line(words) {
    if (words[0] === '%')
        return words.length >= 6;
    return words.length >= 3 && TYPE_LETTERS.includes(words[0]) && CATALOGUE_LETTERS.includes(words[1]);
}

// A header line that looks like list data: its first word starts with %
// or # (a book, a page, a percent line), or, where a deep-sky list is
// read, it is an observation.
function header_is_data(header, mode) {
    const words = words_of(header);
    if (words.length === 0)
        return false;
    return /^[%#]/.test(words[0]) || ('lLi'.includes(mode) && deep_sky_line(words));
}

// Watches the input's pieces as the module gets them: `raw` as read, for
// the signatures and NUL bytes; `text` as the module reads it (after any
// transcoding), for the header and the kind.
function list_check() {
    const sample = new Uint8Array(SAMPLE_LIMIT);
    let sampled = 0;
    let first = null; // the first bytes read, for the signatures
    let nul = false;
    let total = 0; // bytes the module read
    return {
        see(raw, text) {
            if (first === null && raw.length > 0)
                first = raw.subarray(0, 8).slice();
            nul = nul || raw.indexOf(0) >= 0;
            const taken = Math.min(text.length, SAMPLE_LIMIT - sampled);
            sample.set(text.subarray(0, taken), sampled);
            sampled += taken;
            total += text.length;
        },
        // { header, header_cut, header_data, binary, kind } for the page.
        verdict(mode) {
            let text = latin1(sample.subarray(0, sampled));
            const stop = text.indexOf('\x1A'); // the module reads nothing after it
            const complete = total <= SAMPLE_LIMIT || stop >= 0;
            text = (stop >= 0 ? text.slice(0, stop) : text).replaceAll('\r', '');
            const lines = text.split('\n');
            if (!complete)
                lines.pop(); // cut off by the sample's end
            const header = text === '' ? null : lines[0];
            const binary = first && SIGNATURES.find(([, bytes]) => bytes.every((byte, i) => first[i] === byte));
            return {
                header: header === null ? null : header.slice(0, HEADER_SHOWN),
                header_cut: header !== null && header.length > HEADER_SHOWN,
                header_data: header !== null && header_is_data(header, mode),
                binary: binary ? binary[0] : nul ? 'NUL' : null,
                kind: list_kind(lines.slice(1)),
            };
        },
    };
}

// 'deep' when most of the first non-empty lines are percent lines and
// observations, 'raw' when none is, else null (too few lines to tell, or
// a mix).
function list_kind(lines) {
    let weighed = 0;
    let deep = 0;
    for (const line of lines) {
        const words = words_of(line);
        if (words.length === 0)
            continue;
        deep += deep_sky_line(words) ? 1 : 0;
        if (++weighed === SAMPLE_LINES)
            break;
    }
    if (weighed === 0)
        return null;
    return 2 * deep > weighed ? 'deep' : deep === 0 ? 'raw' : null;
}
