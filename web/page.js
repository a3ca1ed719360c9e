// The page: takes lists (typed into the text field, chosen or dropped) and
// a mode, and runs the module in a worker per list, one after the other;
// the worker reads the list and keeps the output itself.  The text field
// is an input like a file: its result follows the text a short pause after
// the last keystroke, and the text and the mode are kept on the device
// (keep.js).  The page only shows: progress,
// the first part of each output and of its messages, and downloads of
// exactly what the module wrote (CR LF line ends, ISO 8859-1).  Its main
// thread never touches the bytes.
'use strict';

// Bytes of one stream that the page keeps: beyond it a run stops with a
// message, since a browser (a private window, a phone) may hold far less
// than a computer's disk.  A file chosen with "In Datei schreiben" has no
// limit.  Tests may set skynote_output_limit to see the browser's own.
const OUTPUT_LIMIT = 1 << 30;

const result_box = $('result');
let inputs = []; // [{ name, source: File or Uint8Array, size, transcode }]
let batch = null; // the conversions of one mode over all inputs
let runs = 0; // batches started; the result shows which one it is
// Names this page's files in the origin's private file system.
const session = Date.now().toString(36) + Math.random().toString(36).slice(2, 8);

// The modules' bytes come as hex in skynote-wasm.js, the worker's source in
// skynote-worker.js: a page opened from a file may load scripts, but
// neither fetch files nor start a worker from one.
function from_hex(hex) {
    const bytes = new Uint8Array(hex.length / 2);
    for (let i = 0; i < bytes.length; ++i)
        bytes[i] = parseInt(hex.substr(2 * i, 2), 16);
    return bytes;
}
// The module scans with SIMD128 where the browser has it (it validates).
const simd_module = from_hex(SKYNOTE_WASM_HEX);
const module_ready = WebAssembly.compile(WebAssembly.validate(simd_module) ? simd_module : from_hex(SKYNOTE_WASM_WORDS_HEX));
const worker_url = URL.createObjectURL(new Blob([from_hex(SKYNOTE_WORKER_HEX)], { type: 'text/javascript' }));
// WebKit, in a page opened from a file, lets a worker read no Blob and no
// File: there the page reads each list whole and hands its bytes over.
const worker_reads_files = new Promise((answer) => {
    const probe = new Worker(URL.createObjectURL(new Blob([
        'onmessage = (event) => { try { postMessage(new FileReaderSync().readAsArrayBuffer(event.data).byteLength === 1); }' +
        ' catch (refused) { postMessage(false); } };'], { type: 'text/javascript' })));
    probe.onmessage = (event) => {
        answer(event.data);
        probe.terminate();
    };
    probe.onerror = () => answer(false);
    probe.postMessage(new Blob([new Uint8Array(1)]));
});
// Bytes of a list that the page reads whole where it must.
const WHOLE_INPUT_LIMIT = 512 << 20;

// Writing a chosen file as a stream needs the file picker and a module
// that can wait for each write.
const can_write_files = typeof window.showSaveFilePicker === 'function' &&
    typeof WebAssembly.Suspending === 'function' && typeof WebAssembly.promising === 'function';

// A pasted text holds characters, not bytes: those of ISO 8859-1 become
// their byte, any other a question mark, and is named in a note.
// A loop over char codes: a 2 MB paste takes milliseconds, where an
// iterator over the characters took most of a second.
function pasted_bytes(text) {
    const replaced = new Map();
    const bytes = new Uint8Array(text.length);
    let n = 0;
    for (let i = 0; i < text.length; ++i) {
        const code = text.charCodeAt(i);
        if (code <= 0xFF) {
            bytes[n++] = code;
            continue;
        }
        const c = String.fromCodePoint(text.codePointAt(i));
        i += c.length - 1; // both halves of a surrogate pair are one character
        replaced.set(c, (replaced.get(c) || 0) + 1);
        bytes[n++] = 0x3F;
    }
    return { bytes: bytes.subarray(0, n), replaced };
}

function chosen_mode() {
    return document.querySelector('input[name="mode"]:checked').value;
}

// The download's name: the list's, and whether an empty header line was
// put before it for this run.
function file_name(input, mode) {
    const base = input ? input.name.replace(/\.[^.]*$/, '') || 'skynote' : 'skynote';
    return base + (input && input.header_added ? '-mit-leerer-kopfzeile' : '') +
        (mode === 'l' ? '.csv' : mode === 'i' ? '-index.txt' : '.txt');
}

// Workers start while nothing waits for them: the next conversion (a
// keystroke's) finds one ready instead of waiting for its scripts.
let spare_worker = null;

function fresh_worker() {
    const worker = spare_worker || new Worker(worker_url);
    spare_worker = new Worker(worker_url);
    return worker;
}

// The origin's private file system, where the worker keeps large outputs;
// none for a page opened from a file.
async function private_files() {
    try {
        return await navigator.storage.getDirectory();
    } catch (none) {
        return null;
    }
}

// A file still open in a worker just ended cannot go at once: once more
// a little later, and what is left then goes when the page is next opened.
async function remove_stored(names, again = true) {
    const folder = names.length > 0 ? await private_files() : null;
    if (!folder)
        return;
    const left = [];
    for (const name of names)
        await folder.removeEntry(name).catch(() => left.push(name));
    if (left.length > 0 && again)
        setTimeout(() => remove_stored(left, false), 1000);
}

// Each open page holds a lock named after its session: files of sessions
// without one are from pages that closed before they could remove them.
async function remove_stale() {
    const folder = await private_files();
    if (!folder || !navigator.locks)
        return;
    const held = new Set((await navigator.locks.query()).held.map((lock) => lock.name));
    for await (const name of folder.keys()) {
        const owner = /^skynote-([a-z0-9]+)-/.exec(name);
        if (owner && !held.has('skynote-' + owner[1]))
            await folder.removeEntry(name).catch(() => {});
    }
}
if (navigator.locks) {
    navigator.locks.request('skynote-' + session, () => {
        remove_stale();
        return new Promise(() => {}); // held while the page is open
    }).catch(() => {});
}

// One conversion: its input, its worker while it runs, what it gave.
function new_result(input, index) {
    return { input, index, state: 'waiting', worker: null, urls: [], stored: [], message: null };
}

function release(result) {
    if (result.worker)
        result.worker.terminate();
    for (const url of result.urls)
        URL.revokeObjectURL(url);
    remove_stored(result.stored);
    result.worker = null;
    result.urls = [];
    result.stored = [];
}

function set_state(state, run) {
    result_box.dataset.state = state;
    delete result_box.dataset.stale;
    $('idle-note').hidden = state !== 'idle';
    // data-run counts the batches started, data-shown names the one whose
    // end the result shows.
    if (state !== 'running')
        result_box.dataset.shown = run;
    $('cancel').hidden = state !== 'running';
}

function announce(text) {
    $('announce').textContent = text;
}

function show_progress(read, total, written) {
    $('progress').value = total > 0 ? read / total : 1;
    // Help reads nothing: no progress to tell.
    $('progress-text').textContent = batch && batch.mode === 'h' ? ''
        : `${format_size(read)} von ${format_size(total)} gelesen, ${format_size(written)} geschrieben`;
}

function offer(link, url, name) {
    link.href = url;
    link.download = name;
    link.hidden = false;
}

function clear_view() {
    for (const id of ['download', 'download-messages', 'to-file', 'views', 'table-box', 'empty-note', 'diagnostics-note',
        'download-zip', 'zip', 'message-count', 'no-messages', 'header-line', 'header-warning', 'binary-note', 'mode-note',
        'output-part', 'messages-part'])
        $(id).hidden = true;
    for (const id of ['status', 'size', 'message-count', 'output', 'diagnostics'])
        show_blocks($(id), () => null);
    $('output').hidden = false;
    $('output-heading').textContent = 'Ausgabe';
    $('download-messages').textContent = 'Meldungen herunterladen';
    delete result_box.dataset.status;
}

// The result of one conversion in the main view.
function show_result(result) {
    clear_view();
    const mode = batch.mode;
    const done = result.message;
    if (result.state === 'failed' || result.state === 'cancelled') {
        $('status').textContent = result.note;
        $('to-file').hidden = !(result.too_big && can_write_files);
        return;
    }
    if (result.state !== 'done')
        return;
    result_box.dataset.status = done.status;
    $('output-part').hidden = false;
    if (mode === 'h') {
        // The help screen is the answer here, not a message.
        $('output-heading').textContent = 'Hilfe';
        show_text($('output'), done.messages);
        offer($('download-messages'), result.urls[1], 'skynote-hilfe.txt');
        $('download-messages').textContent = 'Hilfetext herunterladen';
        return;
    }
    if (result.chosen) {
        $('size').textContent = `Gespeichert in „${result.chosen.name}“ (${format_size(done.out_size)})`;
    } else {
        offer($('download'), result.urls[0], file_name(result.input, mode));
        $('size').textContent = `Ausgabe: ${format_size(done.out_size)},`;
    }
    if (done.err_size > 0)
        offer($('download-messages'), result.urls[1], file_name(result.input, mode).replace(/\.[^.]*$/, '') + '-meldungen.txt');
    // The count leads to the messages, when there are any.
    $('message-count').hidden = done.message_count === 0;
    $('no-messages').hidden = done.message_count > 0;
    $('message-count').textContent = done.message_count === 1 ? '1 Meldung' : `${done.message_count} Meldungen`;
    $('messages-part').hidden = done.message_count === 0;
    show_checks(result, mode);
    if (done.status !== 0)
        $('status').textContent = 'Beendet mit Status ' + done.status + '.';
    if (done.status === 0 && done.out_size === 0) {
        $('empty-note').textContent = empty_reason(mode, { input_size: result.input ? result.input.size : 0, body: done.body });
        $('empty-note').hidden = false;
    }
    const text = done.preview + (shown_note(done.preview.length, done.out_size) && '\n' + shown_note(done.preview.length, done.out_size));
    show_text($('output'), text);
    if (mode === 'l' && done.out_size > 0) {
        show_table($('table'), $('table-note'), done.preview, done.out_size, done.message_count > 0);
        $('views').hidden = false;
        show_view(table_preferred);
    }
    show_messages($('diagnostics'), done.messages, done.message_lines);
    $('diagnostics-note').textContent = shown_note(done.messages.length, done.err_size);
    $('diagnostics-note').hidden = !$('diagnostics-note').textContent;
}

function message_count_text() {
    return $('message-count').hidden ? $('no-messages').textContent : $('message-count').textContent;
}

// What the worker saw in the input: the skipped header line, with a
// warning when it looks like list data; a note when the input is no text
// list, or when it looks like the other kind of list than the mode reads.
const MODE_NAMES = { d: 'Deep Sky', m: 'Mond', l: 'Excel-Export', L: 'raw-Export', i: 'Objektindex' };
const BINARY_NAMES = { PNG: 'ein PNG-Bild', JPEG: 'ein JPEG-Bild', PDF: 'ein PDF-Dokument', ZIP: 'ein ZIP-Archiv' };

function show_checks(result, mode) {
    const check = result.message.input_check;
    const name = result.input.from_text ? 'Der Text' : `„${result.input.name}“`;
    if (check.header !== null) {
        $('header-line').hidden = false;
        $('header-text').textContent = check.header === '' ? '(leer)' : check.header + (check.header_cut ? '\u2026' : '');
    }
    if (check.binary) {
        $('binary-note').hidden = false;
        $('binary-note').textContent = `${name} ist keine Textliste: ` + (check.binary === 'NUL'
            ? 'er enth\u00e4lt Null-Bytes.' : `er beginnt wie ${BINARY_NAMES[check.binary]}.`) +
            ' Umgewandelt wurde er trotzdem, wie skynote auf der Kommandozeile es t\u00e4te.';
        return; // what it looks like besides says nothing
    }
    if (check.header_data && !result.input.header_added) {
        $('header-warning').hidden = false;
        $('header-warning-text').textContent = 'Die Kopfzeile sieht wie Listendaten aus, sie wurde nicht umgewandelt. ' +
            'Fehlt der Liste eine Kopfzeile?';
    }
    const other = (check.kind === 'deep' && 'dm'.includes(mode)) ? 'l' : (check.kind === 'raw' && 'lLi'.includes(mode)) ? 'd' : null;
    if (other) {
        $('mode-note').hidden = false;
        $('mode-note-text').textContent = other === 'l'
            ? `Das sieht wie eine Deep-Sky-Liste aus (%-Zeilen und Beobachtungen); Modus ${MODE_NAMES[mode]} liest Rohlisten.`
            : 'Das sieht wie eine Rohliste aus (keine %-Zeile mit f\u00fcnf W\u00f6rtern, keine Beobachtung); ' +
              `Modus ${MODE_NAMES[mode]} liest Deep-Sky-Listen.`;
        $('switch-mode').textContent = `In Modus ${other} (${MODE_NAMES[other]}) umwandeln`;
        $('switch-mode').value = other;
    }
}

// Brings the start of the result into view where the layout left it
// below the screen (a phone): not while the observer types.
function reveal_result() {
    const top = result_box.getBoundingClientRect().top;
    const output = $('output-part').hidden ? $('summary') : $('output-part');
    if (output.getBoundingClientRect().top + 48 > window.innerHeight || top < 0)
        result_box.scrollIntoView({ block: 'start' });
}

// Mode l's rows as a table or as the text written.
let table_preferred = true;

function show_view(table) {
    table_preferred = table;
    $('table-box').hidden = !table;
    $('output').hidden = table;
    $('show-table').setAttribute('aria-pressed', String(table));
    $('show-text').setAttribute('aria-pressed', String(!table));
}

// The list of results, when there are several lists.
function show_files() {
    const list = $('files');
    list.hidden = batch.results.length < 2;
    list.textContent = '';
    if (list.hidden)
        return;
    for (const result of batch.results) {
        const item = document.createElement('li');
        item.className = 'file' + (result === batch.selected ? ' selected' : '');
        const show = document.createElement('button');
        show.type = 'button';
        show.textContent = result.input.name;
        show.setAttribute('aria-pressed', String(result === batch.selected));
        show.addEventListener('click', () => {
            batch.selected = result;
            show_files();
            show_result(result);
        });
        const state = document.createElement('span');
        const done = result.message;
        state.textContent = result.state === 'done'
            ? ` ${format_size(done.out_size)}, ${done.message_count === 1 ? '1 Meldung' : done.message_count + ' Meldungen'}`
            : { waiting: ' wartet', running: ' l\u00e4uft', failed: ' abgebrochen', cancelled: ' abgebrochen' }[result.state];
        item.append(show, state);
        if (result.state === 'done' && !result.chosen) {
            const link = document.createElement('a');
            link.className = 'button';
            link.textContent = 'Herunterladen';
            offer(link, result.urls[0], file_name(result.input, batch.mode));
            item.append(' ', link);
        }
        list.append(item);
    }
}

// Starts the next waiting conversion of the batch, or ends the batch.
async function run_next() {
    const result = batch.results.find((candidate) => candidate.state === 'waiting');
    if (!result) {
        const failed = batch.results.length === 1 && batch.results[0].state === 'failed';
        set_state(failed ? 'failed' : 'done', batch.run);
        $('zip').hidden = batch.results.filter((done) => done.state === 'done' && !done.chosen).length < 2;
        const first = batch.results[0];
        announce(first.state === 'done' ? `Fertig: ${$('size').textContent || 'Hilfe'} ${message_count_text()}` : first.note);
        if (batch.started)
            last_run_time = performance.now() - batch.started;
        if (batch.reveal)
            reveal_result();
        requestAnimationFrame(() => setTimeout(fill_field, 0)); // once the result is drawn
        return;
    }
    const mode = batch.mode;
    const current = batch;
    result.state = 'running';
    show_progress(0, result.input ? result.input.size : 0, 0);
    $('progress-file').textContent = batch.results.length > 1 ? `${result.input.name}: ` : '';
    show_files();
    const input = result.input;
    let source = input ? input.source : new Uint8Array(0);
    if (source instanceof Blob && !(await worker_reads_files)) {
        if (source.size > WHOLE_INPUT_LIMIT) {
            end_failed(result, `Abgebrochen: Dieser Browser l\u00e4sst die Seite eine Liste nur ganz lesen, und ` +
                `„${input.name}“ ist dazu zu gro\u00df (mehr als ${format_size(WHOLE_INPUT_LIMIT)}). ` +
                'Das Programm skynote auf der Kommandozeile hat keine solche Grenze.', false);
            finished(result);
            return;
        }
        source = new Uint8Array(await source.arrayBuffer());
        if (batch !== current || result.state !== 'running')
            return; // cancelled or replaced meanwhile
    }
    const worker = fresh_worker();
    result.worker = worker;
    result.stored = ['out', 'err'].map((name) => `skynote-${session}-${batch.run}-${result.index}-${name}`);
    const mine = () => batch === current && result.worker === worker;
    worker.onmessage = (event) => {
        const message = event.data;
        if (!mine())
            return;
        if (message.type === 'progress') {
            show_progress(message.read, message.total, message.written);
        } else if (message.type === 'done') {
            worker.terminate();
            // The download is offered only once its last byte reads.
            kept(message.out).then((whole) => {
                if (!mine())
                    return;
                result.worker = null;
                if (whole) {
                    result.state = 'done';
                    result.message = message;
                    result.urls = [URL.createObjectURL(message.out), URL.createObjectURL(message.err)];
                    show_encoding(result);
                } else {
                    end_failed(result, 'Abgebrochen: Der Browser hat die Ausgabe nicht behalten (zu wenig Speicher?). ' +
                        'Es gibt kein Ergebnis. Das Programm skynote auf der Kommandozeile hat keine solche Grenze.', false);
                }
                finished(result);
            });
        } else {
            end_failed(result, message.message, message.too_big);
            // A worker ended with gigabytes of parts held up this thread
            // for a moment: it ends once the message is on the screen.
            setTimeout(() => worker.terminate(), 500);
            finished(result);
        }
    };
    worker.onerror = (event) => {
        if (!mine())
            return;
        worker.terminate();
        end_failed(result, 'Abgebrochen: ' + (event.message || 'Fehler im Worker') + '. Es gibt kein Ergebnis.', false);
        finished(result);
    };
    const module = await module_ready;
    current.started = performance.now(); // the time of a run, without the page's start
    worker.postMessage({
        type: 'convert', module, mode, input: source,
        transcode: Boolean(input && input.transcode), limit: window.skynote_output_limit || OUTPUT_LIMIT,
        file: result.chosen || null, stored: result.stored,
    });
}

// Whether the browser still has the whole output: its last byte reads.
async function kept(file) {
    try {
        return file.size === 0 || (await file.slice(file.size - 1).arrayBuffer()).byteLength === 1;
    } catch (lost) {
        return false;
    }
}

function end_failed(result, note, too_big) {
    result.state = 'failed';
    result.note = note;
    result.too_big = too_big;
    result.worker = null;
    remove_stored(result.stored);
    result.stored = [];
}

function finished(result) {
    if (result === batch.selected)
        show_result(result);
    show_files();
    run_next();
}

// Converts every input in the chosen mode; help converts nothing.  With
// `reveal` the result is brought into view when it is done.
function convert_all(reveal = true) {
    const mode = chosen_mode();
    if (batch)
        batch.results.forEach(release);
    if (inputs.length === 0 && mode !== 'h') {
        batch = null;
        set_state('idle', runs);
        clear_view();
        $('status').textContent = 'Bitte zuerst eine Liste w\u00e4hlen, hierher ziehen oder Text einf\u00fcgen.';
        return;
    }
    const run = ++runs;
    const chosen = mode === 'h' ? [null] : inputs;
    batch = { run, mode, reveal, results: chosen.map(new_result) };
    batch.selected = batch.results[0];
    result_box.dataset.run = run;
    clear_view();
    set_state('running', run);
    announce(mode === 'h' ? 'Hilfe' : `Umwandlung l\u00e4uft: ${inputs.map((input) => input.name).join(', ')}`);
    run_next();
}

function cancel() {
    if (!batch)
        return;
    for (const result of batch.results) {
        if (result.state === 'running' || result.state === 'waiting') {
            release(result);
            result.state = 'cancelled';
            result.note = 'Abgebrochen: die Umwandlung wurde auf Wunsch beendet. Es gibt kein Ergebnis.';
        }
    }
    show_result(batch.selected);
    show_files();
    set_state('cancelled', batch.run);
    announce(batch.selected.note);
}

// Runs the shown conversion again, its output straight into a file the
// observer chooses.
async function convert_to_file() {
    let chosen;
    try {
        chosen = await window.showSaveFilePicker({ suggestedName: file_name(batch.selected.input, batch.mode) });
    } catch (declined) {
        return; // the observer closed the dialog
    }
    const result = batch.selected;
    release(result);
    Object.assign(result, { state: 'waiting', chosen, message: null, note: null });
    batch.run = ++runs;
    result_box.dataset.run = batch.run;
    clear_view();
    set_state('running', batch.run);
    run_next();
}

// Zips every result (and its messages) in a worker of its own.
async function zip_all() {
    const files = [];
    for (const result of batch.results.filter((done) => done.state === 'done' && !done.chosen)) {
        const name = file_name(result.input, batch.mode);
        files.push({ name, file: result.message.out });
        if (result.message.err_size > 0)
            files.push({ name: name.replace(/\.[^.]*$/, '') + '-meldungen.txt', file: result.message.err });
    }
    $('zip').disabled = true;
    // Where the worker can read no file, it gets their bytes.
    if (!(await worker_reads_files)) {
        for (const file of files)
            file.file = new Uint8Array(await file.file.arrayBuffer());
    }
    const worker = new Worker(worker_url);
    const stored = [`skynote-${session}-${batch.run}-zip`];
    const current = batch;
    worker.onmessage = (event) => {
        if (event.data.type === 'progress' || batch !== current)
            return;
        worker.terminate();
        $('zip').disabled = false;
        if (event.data.type === 'done') {
            const url = URL.createObjectURL(event.data.out);
            current.results[0].urls.push(url);
            current.results[0].stored.push(...stored);
            offer($('download-zip'), url, 'skynote-ergebnisse.zip');
            $('zip').hidden = true;
            announce('ZIP fertig');
        } else {
            $('status').textContent = event.data.message;
        }
    };
    worker.postMessage({ type: 'zip', files, stored });
}

// The note on a list saved as UTF-8: the module counts bytes, so each
// letter beyond ASCII shifts the columns; ISO 8859-1 is what it expects.
function show_encoding(result) {
    const input = result.input;
    const note = $('encoding-note');
    if (!input || (!result.message.utf8 && !input.transcode))
        return;
    note.hidden = false;
    $('to-latin1').hidden = input.transcode;
    $('encoding-text').textContent = input.transcode
        ? `„${input.name}“ wurde aus UTF-8 in ISO 8859-1 umgewandelt` +
          (result.message.replaced > 0 ? `; ${result.message.replaced} Zeichen au\u00dferhalb davon wurden zu ?.` : '.')
        : `„${input.name}“ ist in UTF-8 gespeichert: jeder Umlaut verschiebt die Spalten um ein Byte. ` +
          'SKYNOTE erwartet ISO 8859-1; die Liste bleibt, wie sie ist, bis Sie umwandeln.';
}

function take(new_inputs, label, reveal = true) {
    clearTimeout(typing);
    typing = 0;
    inputs = new_inputs;
    $('input-name').textContent = label;
    $('encoding-note').hidden = true;
    convert_all(reveal);
}

function take_files(files) {
    if (files.length === 0)
        return;
    const taken = [...files].map((file) => ({ name: file.name, source: file, size: file.size, transcode: false }));
    const names = taken.map((input) => `„${input.name}“ (${format_size(input.size)})`).join(', ');
    take(taken, `Umgewandelt ${taken.length === 1 ? 'wird die Datei' : 'werden die Dateien'} ${names}; ` +
        'Tippen im Textfeld wandelt wieder den Text um.');
}

// A large paste: Chromium takes about a second to lay out a text field of
// 2 MB, and the page could show nothing meanwhile.  So the pasted text is
// converted at once and goes into the field as soon as its result is
// drawn, or before the next edit or key, so that no keystroke is lost.
const LARGE_PASTE = 256 << 10; // characters
let pasted = null; // { value, caret }: what the field is about to show

function field_text() {
    return pasted ? pasted.value : $('paste').value;
}

function fill_field() {
    if (!pasted)
        return;
    const { value, caret } = pasted;
    pasted = null;
    $('paste').value = value;
    $('paste').setSelectionRange(caret, caret);
}

function large_paste(event) {
    const text = event.clipboardData ? event.clipboardData.getData('text/plain') : '';
    if (text.length < LARGE_PASTE)
        return; // the browser pastes, and the input event follows
    event.preventDefault();
    fill_field();
    const field = $('paste');
    const line_ends = text.replace(/\r\n?/g, '\n'); // as a text field keeps them
    const before = field.value.slice(0, field.selectionStart);
    pasted = { value: before + line_ends + field.value.slice(field.selectionEnd), caret: before.length + line_ends.length };
    text_changed({ inputType: 'insertFromPaste' });
    setTimeout(fill_field, 1000); // should no result be drawn
}

// The text field as the input: what it shows now.
function take_text(reveal) {
    const text = field_text();
    if (text === '') {
        inputs = [];
        if (batch)
            batch.results.forEach(release);
        batch = null;
        set_state('idle', runs);
        clear_view();
        $('input-name').textContent = 'Noch keine Liste.';
        $('paste-note').hidden = true;
        return;
    }
    const { bytes, replaced } = pasted_bytes(text);
    const note = $('paste-note');
    note.hidden = replaced.size === 0;
    note.textContent = 'Nicht in ISO 8859-1, als ? \u00fcbergeben: ' +
        [...replaced].map(([c, n]) => `${c} (${n}\u00d7)`).join(', ');
    take([{ name: 'eingabe.txt', source: bytes, size: bytes.length, transcode: false, from_text: true }],
        `Umgewandelt wird der Text im Feld (${format_size(bytes.length)}).`, reveal);
}

// A keystroke converts after a short pause, as long as the last run took
// (within bounds): a long list is not converted again at every key of a
// word, and a short one follows the keys at once.  A paste, a drop or a
// cut of many characters at once converts at once.
const TYPING_PAUSE = [30, 300]; // milliseconds, least and most
const AT_ONCE = 16; // characters changed by one input that convert at once
let typing = 0;
let last_run_time = TYPING_PAUSE[0];
let typed_length = 0;

function text_changed(event) {
    if (event instanceof Event)
        pasted = null; // the field was changed: it is what counts
    const text = field_text();
    kept_list.save_text(text);
    const at_once = (event.inputType || '').startsWith('insertFrom') || Math.abs(text.length - typed_length) > AT_ONCE;
    typed_length = text.length;
    clearTimeout(typing);
    if (batch)
        result_box.dataset.stale = 'true'; // the result shown is of an older text
    if (at_once)
        take_text(false);
    else
        typing = setTimeout(() => {
            typing = 0;
            take_text(false);
        }, Math.min(Math.max(last_run_time, TYPING_PAUSE[0]), TYPING_PAUSE[1]));
}

$('file').addEventListener('change', () => {
    const chooser = $('file');
    const files = [...chooser.files];
    chooser.value = ''; // so that choosing the same file again reads it again
    take_files(files);
});
// Lists may be dropped anywhere on the page.
document.addEventListener('dragover', (event) => {
    event.preventDefault();
    $('drop').classList.add('over');
});
document.addEventListener('dragleave', (event) => {
    if (!event.relatedTarget)
        $('drop').classList.remove('over');
});
document.addEventListener('drop', (event) => {
    event.preventDefault();
    $('drop').classList.remove('over');
    take_files(event.dataTransfer.files);
});
$('paste').addEventListener('input', text_changed);
// Leaving the field for no other control (a phone's keyboard closed)
// brings the result into view; a tap on a control does what it does, with
// nothing moving under the finger.
$('paste').addEventListener('blur', (event) => {
    if (event.relatedTarget)
        return;
    if (typing)
        take_text(true);
    else if (batch && batch.results.some((result) => result.state === 'running' || result.state === 'waiting'))
        batch.reveal = true;
    else if (batch)
        reveal_result();
});
$('paste').addEventListener('paste', large_paste);
$('paste').addEventListener('keydown', fill_field);
$('paste').addEventListener('beforeinput', fill_field);
$('clear').addEventListener('click', () => {
    pasted = null;
    $('paste').value = '';
    typed_length = 0;
    choose_mode('d');
    kept_list.forget();
    take_text(false);
    $('paste').focus();
});
kept_list.on_failure((length) => {
    $('paste-note').hidden = false;
    $('paste-note').textContent = `Der Text (${format_size(length)}) ist zu gro\u00df, um ihn in diesem Browser ` +
        'aufzubewahren: nach einem Neuladen ist er nicht mehr da. Speichern Sie ihn als Datei.';
});
// A list whose first line is data: the same input again with an empty
// header line before it.  The text field gets the line itself; a file
// stays as it is, and the download's name says what was added.
$('add-header').addEventListener('click', () => {
    const input = inputs[0];
    if (input.from_text) {
        fill_field();
        $('paste').value = '\n' + $('paste').value;
        typed_length = $('paste').value.length;
        kept_list.save_text($('paste').value);
        take_text(true);
        return;
    }
    const source = new Blob([new Uint8Array([10]), input.source]);
    take([{ ...input, source, size: source.size, header_added: true }],
        `Umgewandelt wird „${input.name}“ mit einer leeren Kopfzeile davor; die Datei selbst bleibt, wie sie ist.`);
});
$('switch-mode').addEventListener('click', () => {
    choose_mode($('switch-mode').value);
    convert_all();
});
$('to-latin1').addEventListener('click', () => {
    for (const input of inputs)
        input.transcode = true;
    convert_all();
});
$('cancel').addEventListener('click', cancel);
$('to-file').addEventListener('click', convert_to_file);
$('zip').addEventListener('click', zip_all);
$('show-table').addEventListener('click', () => show_view(true));
$('show-text').addEventListener('click', () => show_view(false));
for (const radio of document.querySelectorAll('input[name="mode"]')) {
    radio.addEventListener('change', () => {
        choose_mode(radio.value);
        convert_all();
    });
}

// Checks a mode's radio, shows its description, and keeps it.
function choose_mode(mode) {
    const radio = document.querySelector(`input[name="mode"][value="${mode}"]`);
    if (!radio)
        return;
    radio.checked = true;
    for (const about of document.querySelectorAll('#modes .about'))
        about.hidden = about.id !== 'about-' + mode;
    kept_list.save_mode(mode);
}

// What was kept on this device comes back: the mode, then the text, which
// converts at once.
choose_mode(kept_list.mode() || 'd');
$('paste').value = kept_list.text();
typed_length = $('paste').value.length;
if ($('paste').value !== '')
    take_text(false);

// Served over http(s), the page keeps its files for use offline.
if ('serviceWorker' in navigator && location.protocol.startsWith('http'))
    navigator.serviceWorker.register('sw.js').catch(() => {});
