// The page in a real browser, opened from a file as an observer would open
// it, in one engine (chromium, firefox or webkit; engines.mjs).  Every
// saved input (the mode byte, then standard input) goes in through the
// file chooser; the downloads must equal the native build's standard output
// and error stream, the status its status, and the view, the messages and
// the progress must show them.  Then the page's own cases: dropped files,
// pasted text, help, notes on empty output and on UTF-8, several lists at
// once and their zip, the table of mode l, the object index, a conversion
// started while another runs, and a cancel.
//   node page_tests.mjs ENGINE PAGE_DIR NATIVE_SKYNOTE DIR...
import { spawnSync } from 'node:child_process';
import { mkdirSync, readdirSync, readFileSync, writeFileSync } from 'node:fs';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { open_engine } from './engines.mjs';
import { WATCH_PAGE, attempt, check, converted, finish, format_size, latin1, native_run, page_state, tally,
    unzipped } from './lib.mjs';

const [engine, page_dir, native, ...dirs] = process.argv.slice(2);
const PAGE_MODES = 'mdlLh';
const VIEW_LIMIT = 256 << 10;
const MESSAGES_LIMIT = 64 << 10;
const examples = resolve(dirname(fileURLToPath(import.meta.url)), '../../examples');
const work = join(process.env.SKYNOTE_TEST_DIR, engine);
mkdirSync(work, { recursive: true });
const page_url = 'file://' + resolve(page_dir, 'index.html');

const page = await open_engine(engine, work, WATCH_PAGE);
page.on_error((error) => check('page', false, `the page threw: ${error}`));
await page.goto(page_url);

// The start of a stream as the page shows it.
function shown(bytes, limit) {
    const note = bytes.length > limit ? `\n[… nur die ersten ${format_size(limit)} gezeigt]` : '';
    return latin1(bytes.subarray(0, limit)) + note;
}

// The messages as the page lists them: each with its line end, then the
// note when only the first of them are shown.
function listed(bytes) {
    const messages = latin1(bytes.subarray(0, MESSAGES_LIMIT)).split('\r\n');
    if (messages[messages.length - 1] === '')
        messages.pop();
    return messages.map((message) => message + '\r\n').join('') +
        (bytes.length > MESSAGES_LIMIT ? `[… nur die ersten ${format_size(MESSAGES_LIMIT)} gezeigt]` : '');
}

const count_lines = (bytes) => bytes.reduce((n, byte) => n + (byte === 10 ? 1 : 0), 0);

// Everything the page shows and offers after a run, against the native
// run; help is shown as the answer, not as messages.
function compare(name, mode, want, got, input_size) {
    const empty = Buffer.alloc(0);
    const help = mode === 'h';
    input_size = help ? 0 : input_size; // the page gives help no input at all
    const lines = count_lines(want.err);
    const expected = {
        state: 'done',
        status: want.status,
        view: help ? latin1(want.err) : shown(want.out, VIEW_LIMIT),
        view_heading: help ? 'Hilfe' : 'Ausgabe',
        messages: help ? '' : listed(want.err),
        message_count: help ? '' : lines === 0 ? 'Keine Meldungen' : lines === 1 ? '1 Meldung' : `${lines} Meldungen`,
        note: help || want.status === 0 ? '' : `Beendet mit Status ${want.status}.`,
        progress: 1,
        progress_text: help ? '' // help reads nothing
            : `${format_size(input_size)} von ${format_size(input_size)} gelesen, ${format_size(want.out.length)} geschrieben`,
    };
    const wrong = Object.keys(expected).filter((key) => expected[key] !== got[key]);
    if (!help && (got.out === null || Buffer.compare(want.out, got.out) !== 0))
        wrong.push('download');
    if (Buffer.compare(want.err, got.err || empty) !== 0)
        wrong.push('messages download');
    return check(`${engine}: ${name}`, wrong.length === 0, () => wrong.map((key) => key.includes('download')
        ? `${key}: ${(key === 'download' ? got.out : got.err || empty)?.length} bytes, want ` +
          `${(key === 'download' ? want.out : want.err).length}`
        : `${key}: ${JSON.stringify(got[key])?.slice(0, 200)}, want ${JSON.stringify(expected[key]).slice(0, 200)}`).join('; '));
}

const checked_mode = () => page.evaluate(() => document.querySelector('input[name="mode"]:checked').value);
const mode_radio = (mode) => `input[name="mode"][value="${mode}"]`;
// A mode switch converts only where there is input (the page names it).
const has_input = () => page.evaluate(() => document.getElementById('input-name').textContent !== 'Noch keine Liste.');

async function choose_mode(mode) {
    if ((await checked_mode()) === mode)
        return;
    const click = () => page.click(mode_radio(mode));
    await (mode === 'h' || await has_input() ? converted(page, click) : click());
}

function file_of(name, bytes) {
    const file = join(work, name);
    writeFileSync(file, bytes);
    return file;
}

// Every saved input through the file chooser.
for (const dir of dirs) {
    for (const name of readdirSync(dir).sort()) {
        const seed = readFileSync(join(dir, name));
        const mode = String.fromCharCode(seed[0]);
        if (!PAGE_MODES.includes(mode) || seed.length === 0) {
            ++tally.skipped; // no argument, or a mode the page does not offer
            continue;
        }
        const input = seed.subarray(1);
        await attempt(`${engine}: ${name}`, async () => {
            await choose_mode(mode);
            await converted(page, () => page.set_files('#file', [file_of(name + '.raw', input)]));
            compare(name, mode, native_run(native, mode, input), await page_state(page, true), input.length);
        });
    }
}

// A file dropped anywhere on the page, with a line whose diagnostic quotes
// bytes that are control characters in ISO 8859-1 and letters in other
// code pages; each message shows the number of the line it quotes.
await attempt(`${engine}: dropped file`, async () => {
    const example = Buffer.concat([readFileSync(join(examples, 'deepsky.lst')), Buffer.from('x n 1 \x80\x9f\xfc\n', 'latin1')]);
    await choose_mode('l');
    await converted(page, () => page.evaluate((bytes) => {
        const transfer = new DataTransfer();
        transfer.items.add(new File([new Uint8Array(bytes)], 'liste.lst'));
        document.querySelector('h1').dispatchEvent(new DragEvent('drop', { dataTransfer: transfer, bubbles: true }));
    }, [...example]));
    const got = await page_state(page, true);
    compare('dropped file', 'l', native_run(native, 'l', example), got, example.length);
    check(`${engine}: line numbers`, JSON.stringify(got.message_lines) === '["Zeile 16: ","Zeile 17: "]',
        JSON.stringify(got.message_lines));
});

// Mode l's rows as a table, the field in quotes as a spreadsheet reads it;
// of a long output the first 500 rows, in order, laid out over frames.
await attempt(`${engine}: table`, async () => {
    const more = Array.from({ length: 600 }, (_, i) => `x n ${i} 60 3\n`).join('');
    const list = Buffer.from('kopf\n% A 7 T 80 5.5\nx n 891 60 3 "hell; OIII\n' + more, 'latin1');
    await choose_mode('l');
    await converted(page, () => page.set_files('#file', [file_of('quoted.lst', list)]));
    const table = await page.evaluate(() => [...document.querySelectorAll('#table tr')].map((row) =>
        [...row.cells].map((cell) => cell.textContent)));
    check(`${engine}: table`, JSON.stringify(table.slice(0, 2)) === JSON.stringify([
        ['Kat', 'Nr', '(leer)', 'Typ', 'Inst', 'Durchm', 'ZQ', 'Vergr', 'fst', 'Sb', 'Bem', 'Filter'],
        ['NGC', '891', '', 'Gx', 'T', '80', 'ZQ', '60', '5.5', '3', '"hell;', 'OIII']]) && table.length === 501 &&
        table.slice(2).every((row, i) => row[1] === String(i)),
    () => `${table.length} rows: ${JSON.stringify(table.slice(0, 3))} ... ${JSON.stringify(table.slice(-1))}`);
    compare('table download', 'l', native_run(native, 'l', list), await page_state(page, true), list.length);
});

// Pasted text: characters of ISO 8859-1 become their bytes, the last of
// them (ÿ) too; any other a question mark, named in a note.
await attempt(`${engine}: pasted text`, async () => {
    const pasted = 'kopf\n%Atlas #12 31 m31 i5\nG\u00fcnther 7 \u00ff\u00fe \u20ac \u20ac\n';
    await choose_mode('d');
    await converted(page, () => page.fill('#paste', pasted));
    const pasted_bytes = Buffer.from(pasted.replaceAll('\u20ac', '?'), 'latin1');
    compare('pasted text', 'd', native_run(native, 'd', pasted_bytes), await page_state(page, true), pasted_bytes.length);
    const note = await page.evaluate(() => document.getElementById('paste-note').hidden ? ''
        : document.getElementById('paste-note').textContent);
    check(`${engine}: paste note`, note === 'Nicht in ISO 8859-1, als ? \u00fcbergeben: \u20ac (2\u00d7)', note);

    // Switching the mode converts the same input again; help is shown as
    // the answer, and reads nothing.
    await choose_mode('h');
    compare('mode switched to h', 'h', native_run(native, 'h', pasted_bytes), await page_state(page, true), pasted_bytes.length);
});

// Why an output is empty: a header alone, or no observation.
await attempt(`${engine}: empty output`, async () => {
    await choose_mode('d');
    await converted(page, () => page.set_files('#file', [file_of('header.raw', Buffer.from('%Atlas #7 31\n'))]));
    let got = await page_state(page, false);
    check(`${engine}: header alone`, got.empty_note === 'Die Eingabe hat nur eine Zeile, die Kopfzeile, die jeder ' +
        'Modus \u00fcberspringt: es gibt nichts umzuwandeln.', got.empty_note);
    await choose_mode('l');
    await converted(page, () => page.set_files('#file', [file_of('percent.lst', Buffer.from('kopf\n% A 7 T 80 5.5\n'))]));
    got = await page_state(page, false);
    check(`${engine}: no observation`, got.empty_note.startsWith('Die Liste hat keine Beobachtungen'), got.empty_note);
});

// A UTF-8 list: a note, and on request the list in ISO 8859-1.  Its
// letters beyond ASCII come after 80 KB of blank lines, which the page
// passes over in chunks.
await attempt(`${engine}: UTF-8`, async () => {
    const utf8 = Buffer.from('kopf\n' + ' \n'.repeat(40000) + '%karte_s\u00fcd #7 m\u00e4re_\u00f6stlich \u20ac1\n', 'utf8');
    await choose_mode('m');
    await converted(page, () => page.set_files('#file', [file_of('utf8.raw', utf8)]));
    const note = await page.evaluate(() => document.getElementById('encoding-note').hidden ? ''
        : document.getElementById('encoding-text').textContent);
    check(`${engine}: UTF-8 note`, note.startsWith('„utf8.raw“ ist in UTF-8 gespeichert'), note);
    compare('UTF-8 as it is', 'm', native_run(native, 'm', utf8), await page_state(page, true), utf8.length);
    await converted(page, () => page.click('#to-latin1'));
    const latin = Buffer.from(utf8.toString('utf8').replace('\u20ac', '?'), 'latin1');
    const got = await page_state(page, true);
    check(`${engine}: converted to ISO 8859-1`, got.out && Buffer.compare(got.out, native_run(native, 'm', latin).out) === 0,
        () => JSON.stringify(got.view));
});

// The object index in one step: what skynote L | skynote d | LC_ALL=C sort
// gives, CR LF kept.
await attempt(`${engine}: object index`, async () => {
    const list = Buffer.concat([readFileSync(join(examples, 'deepsky.lst')),
        Buffer.from('% Atlas 3 T 80 5.5\nx i 434 60 3\nx n 31 60 3\nx m 31 60 3\n', 'latin1')]);
    const pipeline = spawnSync('sh', ['-c', '"$0" L | "$0" d | LC_ALL=C sort', native], { input: list });
    await choose_mode('i');
    await converted(page, () => page.set_files('#file', [file_of('index.lst', list)]));
    const got = await page_state(page, true);
    check(`${engine}: object index`, got.out && Buffer.compare(got.out, pipeline.stdout) === 0 &&
        Buffer.compare(got.err || Buffer.alloc(0), native_run(native, 'L', list).err) === 0,
    () => `${got.out?.length} bytes, want ${pipeline.stdout.length}: ${JSON.stringify(got.view.slice(0, 300))}`);
});

// Several lists at once: each converted, listed and offered, and all of
// them in one zip.
await attempt(`${engine}: several lists`, async () => {
    const lists = [
        ['eins.lst', readFileSync(join(examples, 'deepsky.lst'))],
        ['zwei.lst', Buffer.from('kopf\n% A 7 T 80 5.5\nx n 891 60 3 hell OIII\n')],
        ['drei.lst', Buffer.from('kopf\nx n 1\n')],
    ];
    await choose_mode('l');
    await converted(page, () => page.set_files('#file', lists.map(([name, bytes]) => file_of(name, bytes))));
    const offered = await page.evaluate(async () => Promise.all([...document.querySelectorAll('#files a')].map(async (link) =>
        [link.download, btoa(String.fromCharCode(...new Uint8Array(await (await fetch(link.href)).arrayBuffer())))])));
    const want = lists.map(([name, bytes]) => [name.replace('.lst', '.csv'), native_run(native, 'l', bytes)]);
    check(`${engine}: several lists`, JSON.stringify(offered) ===
        JSON.stringify(want.map(([name, run]) => [name, run.out.toString('base64')])), JSON.stringify(offered).slice(0, 300));
    await page.click('#zip');
    await page.wait_for(() => !document.getElementById('download-zip').hidden);
    const zip = Buffer.from(await page.evaluate(async () => btoa(String.fromCharCode(...new Uint8Array(
        await (await fetch(document.getElementById('download-zip').href)).arrayBuffer())))), 'base64');
    const files = unzipped(zip);
    const zip_want = {};
    for (const [name, run] of want) {
        zip_want[name] = run.out;
        if (run.err.length > 0)
            zip_want[name.replace('.csv', '-meldungen.txt')] = run.err;
    }
    check(`${engine}: zip`, Object.keys(files).join() === Object.keys(zip_want).join() &&
        Object.keys(zip_want).every((name) => files[name] && Buffer.compare(files[name], zip_want[name]) === 0),
    () => Object.keys(files).join());
});

// A list of some megabytes, for runs that take a moment.
const rows = [];
for (let i = 0; rows.length < 400000; ++i)
    rows.push(i % 12 === 0 ? `% Atlas ${i} Dobson 200 6.${i % 10}` : `x n ${i} 40 ${i % 7} hell`);
const big = Buffer.from('kopf\n' + rows.join('\n') + '\n', 'latin1');
const big_file = file_of('big.lst', big);

// A conversion started while another runs ends the other's worker, and
// only the later one's result is shown.
await attempt(`${engine}: second conversion`, async () => {
    await choose_mode('l');
    const workers_before = (await page_state(page, false)).workers.length;
    await converted(page, async () => {
        await page.set_files('#file', [big_file]);
        await page.click(mode_radio('L'));
    });
    const overlapped = await page_state(page, true);
    compare('second conversion', 'L', native_run(native, 'L', big), overlapped, big.length);
    // Every worker the page started is ended (in WebKit from a file the
    // first conversion may still be reading its list, with no worker yet).
    const started = overlapped.workers.slice(workers_before);
    check(`${engine}: first conversion ended`, started.length >= (engine === 'webkit' ? 1 : 2) && started.every((ended) => ended),
        `workers ${JSON.stringify(started)}`);
});

// Cancel: the worker ends at once, and nothing is offered as a result.
// The button is pressed in the same task of the page that sees output
// written, so that a conversion cannot end between the two (the drivers
// take long enough between a look and a click for a fast one to finish).
await attempt(`${engine}: cancel`, async () => {
    await choose_mode('d');
    const many = Buffer.from('kopf\n' + '31 m31 i5 u12158 "1~Del 7000 b33 p2 '.repeat(1500000) + '\n', 'latin1');
    await page.set_files('#file', [file_of('many.raw', many)]);
    await page.wait_for(() => {
        const cancel = document.getElementById('cancel');
        const writing = document.getElementById('result').dataset.state === 'running' &&
            /[1-9][0-9,]* [KM]B geschrieben/.test(document.getElementById('progress-text').textContent) &&
            !cancel.disabled && cancel.getClientRects().length > 0;
        if (writing)
            cancel.click();
        return writing;
    });
    const cancelled = await page_state(page, false);
    check(`${engine}: cancel`, cancelled.state === 'cancelled' && cancelled.workers.at(-1) === true && cancelled.name === null &&
        cancelled.note === 'Abgebrochen: die Umwandlung wurde auf Wunsch beendet. Es gibt kein Ergebnis.',
    () => JSON.stringify({ ...cancelled, workers: cancelled.workers.at(-1), view: undefined }));
});

// On a page just opened: a mode without a list says what is missing, and
// help needs no list.
await attempt(`${engine}: page just opened`, async () => {
    await page.goto(page_url);
    await page.click('#clear');
    await page.click(mode_radio('l'));
    const note = await page.evaluate(() => document.getElementById('status').textContent);
    check(`${engine}: no list yet`, note === 'Bitte zuerst eine Liste w\u00e4hlen, hierher ziehen oder Text einf\u00fcgen.', note);
    await converted(page, () => page.click(mode_radio('h')));
    compare('help without a list', 'h', native_run(native, 'h', Buffer.alloc(0)), await page_state(page, true), 0);
});

// ---- The observer's first minute: at phone size (390x844), then at a
// desk (1280x900).

// Whether the start of the result is in view: its first output line (or
// table row) and the number of messages, inside the viewport.
const RESULT_IN_VIEW = () => {
    const $ = (id) => document.getElementById(id);
    const table = !$('table-box').hidden;
    let first = table ? document.querySelector('#table tbody tr') : $('output').firstElementChild;
    if (first && !table) {
        const range = document.createRange();
        range.setStart(first.firstChild, 0);
        range.setEnd(first.firstChild, 1);
        first = range;
    }
    const count = $('message-count').hidden ? $('no-messages') : $('message-count');
    const inside = (box) => box.top >= 0 && box.bottom <= window.innerHeight && box.height > 0;
    return { line: Boolean(first) && inside(first.getBoundingClientRect()), count: inside(count.getBoundingClientRect()) };
};
// The view once it is laid out whole.
const view_of = async () => {
    await page.wait_for(() => !document.querySelector('[data-complete="false"]'));
    return (await page_state(page, false)).view;
};
// A page (re)loaded shows the result of what it kept.
const SHOWN_AGAIN = () => {
    const result = document.getElementById('result');
    return result.dataset.run !== '0' && result.dataset.run === result.dataset.shown &&
        !document.querySelector('[data-complete="false"]');
};
const native_view = (mode, bytes) => shown(native_run(native, mode, bytes).out, VIEW_LIMIT);
const text_of = (id) => page.evaluate((id) => document.getElementById(id).hidden ? '' : document.getElementById(id).textContent, id);
const tadu = readFileSync(join(examples, 'tadu.raw'));
const deepsky = readFileSync(join(examples, 'deepsky.lst'));

await page.set_viewport(390, 844);
await attempt(`${engine}: result in view`, async () => {
    await page.evaluate(() => window.scrollTo(0, 0));
    await choose_mode('d');
    await converted(page, () => page.set_files('#file', [join(examples, 'tadu.raw')]));
    let seen = await page.evaluate(RESULT_IN_VIEW);
    check(`${engine}: phone: result in view after a file`, seen.line && seen.count, JSON.stringify(seen));
    await page.evaluate(() => window.scrollTo(0, 0));
    await converted(page, () => page.click(mode_radio('l')));
    seen = await page.evaluate(RESULT_IN_VIEW);
    check(`${engine}: phone: result in view after a mode`, seen.line && seen.count, JSON.stringify(seen));
    if (engine !== 'webkit') { // WebKit's window keeps its size here
        await page.set_viewport(1280, 900);
        await page.evaluate(() => window.scrollTo(0, 0));
        await converted(page, () => page.click(mode_radio('d')));
        seen = await page.evaluate(RESULT_IN_VIEW);
        check(`${engine}: desktop: result in view`, seen.line && seen.count, JSON.stringify(seen));
        await page.set_viewport(390, 844);
    }
});

// The text field is the input: an edit is converted a moment after the
// last key, and a mode switch converts what the field shows.
await attempt(`${engine}: typed text`, async () => {
    const first = 'kopf\n%Atlas #12 31 m32\n';
    await choose_mode('d');
    await converted(page, () => page.fill('#paste', first));
    check(`${engine}: text converted`, (await view_of()) === native_view('d', Buffer.from(first)), await view_of());
    const edited = first + 'm33 m57';
    // One key: a change of one character waits for the pause.
    await converted(page, () => page.evaluate((text) => {
        const field = document.getElementById('paste');
        field.value = text;
        field.dispatchEvent(new InputEvent('input', { inputType: 'insertText', data: text.at(-1), bubbles: true }));
    }, edited));
    let got = await page_state(page, true);
    check(`${engine}: edited text converted`, got.view === native_view('d', Buffer.from(edited)) &&
        Buffer.compare(got.out, native_run(native, 'd', Buffer.from(edited)).out) === 0, got.view);
    await choose_mode('L');
    got = await page_state(page, true);
    check(`${engine}: mode switched on the edited text`, got.view === native_view('L', Buffer.from(edited)),
        () => JSON.stringify({ ...got, out: String(got.out), err: String(got.err) }));

    // Back after a reload, and in a new tab.
    await page.reload();
    await page.wait_for(SHOWN_AGAIN);
    const back = await page.evaluate(() => [document.getElementById('paste').value,
        document.querySelector('input[name="mode"]:checked').value]);
    got = await page_state(page, false);
    check(`${engine}: text and mode back after a reload`, back[0] === edited && back[1] === 'L' &&
        got.view === native_view('L', Buffer.from(edited)), JSON.stringify(back));
    if (page.context) {
        const tab = await page.context.newPage();
        await tab.goto(page_url);
        const kept = await tab.evaluate(() => [document.getElementById('paste').value,
            document.querySelector('input[name="mode"]:checked').value]);
        check(`${engine}: text and mode in a new tab`, kept[0] === edited && kept[1] === 'L', JSON.stringify(kept));
        await tab.close();
    }
    // A long text, saved a moment after the last key, is saved at once
    // when the page goes: a reload straight after the key keeps it.
    const long = 'kopf\n' + '%Atlas #12 31 m31 i5 u12158\n'.repeat(4000) + 'm33';
    await page.fill('#paste', long);
    await page.reload();
    await page.wait_for(SHOWN_AGAIN);
    const saved = await page.evaluate(() => document.getElementById('paste').value);
    check(`${engine}: a long text kept at a reload at once`, saved === long, `${saved.length} characters, want ${long.length}`);
    // The clear control empties the field and what is kept.
    await page.click('#clear');
    await page.reload();
    const cleared = await page.evaluate(() => [document.getElementById('paste').value,
        document.querySelector('input[name="mode"]:checked').value, document.getElementById('result').dataset.state]);
    check(`${engine}: cleared`, cleared.join() === ',d,idle', JSON.stringify(cleared));
});

// Before any list: no empty headings or boxes; then the details of a result.
await attempt(`${engine}: details`, async () => {
    const idle = await page.evaluate(() => ['output-heading', 'messages-heading', 'output', 'summary'].filter((id) =>
        document.getElementById(id).getClientRects().length > 0));
    check(`${engine}: nothing empty before a list`, idle.length === 0, idle.join());
    const field = await page.evaluate(() => parseFloat(getComputedStyle(document.getElementById('paste')).fontSize));
    check(`${engine}: text field font of 16 px or more`, field >= 16, field);
    const names = await page.evaluate(() => [...document.querySelectorAll('input[name="mode"]')].map((radio) =>
        radio.labels[0].textContent.replace(/\s+/g, ' ').trim()));
    check(`${engine}: short mode names`, names.every((name) => name.length <= 16), JSON.stringify(names));
    await choose_mode('l');
    await converted(page, () => page.fill('#paste', 'kopf\n% A 7 T 80 5.5\nx n 891 60 3\n'));
    const none = await page.evaluate(() => [...document.querySelectorAll('#summary a')].filter((link) =>
        link.getClientRects().length > 0).map((link) => link.textContent));
    check(`${engine}: "Keine Meldungen" is no link`, none.length === 0 && (await page_state(page, false)).message_count ===
        'Keine Meldungen', JSON.stringify(none));
    // The size stands with the count, above the downloads.
    await converted(page, () => page.set_files('#file', [join(examples, 'deepsky.lst')]));
    const apart = await page.evaluate(() => {
        const size = document.getElementById('size').getBoundingClientRect();
        return size.bottom <= document.getElementById('download-messages').getBoundingClientRect().top &&
            document.getElementById('summary').contains(document.getElementById('message-count'));
    });
    check(`${engine}: size apart from the downloads`, apart, apart);
    const marked = await page.evaluate(() => document.querySelectorAll('#table tr.faulty').length);
    check(`${engine}: faulty rows marked`, marked === count_lines(native_run(native, 'l', deepsky).err), marked);
    await choose_mode('h');
    const progress = await page.evaluate(() => document.getElementById('progress-text').textContent);
    check(`${engine}: help reads nothing`, !/Bytes von/.test(progress), progress);
});

// At 390 px nothing is cut: 42-column lines fit, messages wrap.
await attempt(`${engine}: phone width`, async () => {
    await choose_mode('d');
    await converted(page, () => page.set_files('#file', [join(examples, 'tadu.raw')]));
    const fit = await page.evaluate(() => {
        const output = document.getElementById('output');
        return [output.scrollWidth, output.clientWidth];
    });
    check(`${engine}: object lines fit`, fit[0] <= fit[1], `${fit[0]} px wide in ${fit[1]}`);
    const long = Buffer.from('kopf\n% A 7 T 80 5.5\nx n 1 Beobachtung_mit_einem_sehr_langen_Wort_ohne_Zwischenraum_bis_zum_Ende\n' +
        'x n 2\n');
    await choose_mode('l');
    await converted(page, () => page.set_files('#file', [file_of('long.lst', long)]));
    const wide = await page.evaluate(() => {
        const list = document.getElementById('diagnostics').getBoundingClientRect();
        return [...document.querySelectorAll('#diagnostics li')].filter((item) => item.scrollWidth > item.clientWidth ||
            item.getBoundingClientRect().right > list.right + 0.5).length;
    });
    const count = (await page_state(page, false)).message_count;
    check(`${engine}: messages wrap`, wide === 0 && count === '2 Meldungen', `${wide} too wide, ${count}`);
});

// The header line shown; a warning when it is list data, and a run again
// with an empty header line before it, which the download's name tells.
await attempt(`${engine}: header line`, async () => {
    const list = Buffer.from('%Atlas #12 31 m31 i5\n#13 7331\n');
    await choose_mode('d');
    await converted(page, () => page.set_files('#file', [file_of('ohnekopf.raw', list)]));
    const header = await text_of('header-line');
    check(`${engine}: header shown`, header === 'Kopfzeile, \u00fcbersprungen: %Atlas #12 31 m31 i5', header);
    check(`${engine}: header warning`, (await text_of('header-warning')).startsWith('Die Kopfzeile sieht wie Listendaten aus'),
        await text_of('header-warning'));
    await converted(page, () => page.click('#add-header'));
    const got = await page_state(page, true);
    const fixed = Buffer.concat([Buffer.from('\n'), list]);
    check(`${engine}: run with an empty header line`, Buffer.compare(got.out, native_run(native, 'd', fixed).out) === 0 &&
        got.name === 'ohnekopf-mit-leerer-kopfzeile.txt' && (await text_of('header-warning')) === '',
    `${got.name}: ${got.view}`);
    // In the text field the empty line goes into the text itself.
    await converted(page, () => page.fill('#paste', 'x n 891 60 3\nx n 7 60 3\n'));
    await choose_mode('l');
    check(`${engine}: observation as header`, (await text_of('header-warning')) !== '', 'no warning');
    await converted(page, () => page.click('#add-header'));
    const field = await page.evaluate(() => document.getElementById('paste').value);
    check(`${engine}: empty header line in the field`, field === '\nx n 891 60 3\nx n 7 60 3\n' &&
        (await view_of()) === native_view('l', Buffer.from(field)), JSON.stringify(field));
});

// A list in the wrong mode: a note, and one tap to the other.
await attempt(`${engine}: wrong mode`, async () => {
    await choose_mode('d');
    await converted(page, () => page.set_files('#file', [join(examples, 'deepsky.lst')]));
    check(`${engine}: deep-sky list in mode d`, (await text_of('mode-note')).includes('Deep-Sky-Liste'), await text_of('mode-note'));
    await converted(page, () => page.click('#switch-mode'));
    check(`${engine}: switched to mode l`, (await checked_mode()) === 'l' && (await view_of()) === native_view('l', deepsky) &&
        (await text_of('mode-note')) === '', await checked_mode());
    await converted(page, () => page.set_files('#file', [join(examples, 'tadu.raw')]));
    check(`${engine}: raw list in mode l`, (await text_of('mode-note')).includes('Rohliste'), await text_of('mode-note'));
    await converted(page, () => page.click('#switch-mode'));
    check(`${engine}: switched to mode d`, (await checked_mode()) === 'd' && (await view_of()) === native_view('d', tadu),
        await checked_mode());
});

// Not a list: a note, and the run as the command line's.
await attempt(`${engine}: binary input`, async () => {
    const png = Buffer.concat([Buffer.from([0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A]), Buffer.from('IHDR 31 m31\n')]);
    const nul = Buffer.from('kopf\n%Atlas #1 31\0 m31\n', 'latin1');
    await choose_mode('d');
    for (const [name, bytes, says] of [['bild.png', png, 'PNG'], ['null.raw', nul, 'Null-Bytes']]) {
        await converted(page, () => page.set_files('#file', [file_of(name, bytes)]));
        const note = await text_of('binary-note');
        check(`${engine}: ${name} is no list`, note.includes('keine Textliste') && note.includes(says), note);
        compare(`${name} as the command line`, 'd', native_run(native, 'd', bytes), await page_state(page, true), bytes.length);
    }
    await converted(page, () => page.set_files('#file', [join(examples, 'tadu.raw')]));
    check(`${engine}: a list is a list`, (await text_of('binary-note')) === '', await text_of('binary-note'));
});

// The times an observer waits, in chromium: a 2 MB paste to its result,
// and a keystroke in a 100 KB list to its updated result (medians of 3).
if (engine === 'chromium') {
    const median = (times) => times.sort((a, b) => a - b)[1];
    const list_of = (size) => 'kopf\n' + tadu.toString('latin1').split('\n').slice(1).join('\n').repeat(Math.ceil(size / 320))
        .slice(0, size) + '\n';
    // Resolves with the milliseconds from the page's `since` to the next
    // result shown and drawn.
    const SHOWN_AFTER = () => {
        const result = document.getElementById('result');
        const before = Number(result.dataset.run);
        return new Promise((resolve) => {
            const seen = new MutationObserver(() => {
                if (Number(result.dataset.shown) > before && result.dataset.shown === result.dataset.run) {
                    seen.disconnect();
                    requestAnimationFrame(() => resolve(performance.now() - window.skynote_since));
                }
            });
            seen.observe(result, { attributes: true });
            setTimeout(() => resolve(Infinity), 10000); // no result
        });
    };
    await attempt('chromium: paste time', async () => {
        const text = list_of(2 << 20);
        await choose_mode('d');
        const times = [];
        for (let i = 0; i < 3; ++i) {
            await page.fill('#paste', '');
            await new Promise((resolve) => setTimeout(resolve, 1000)); // the page at rest
                // The paste as the browser hands it over.
            times.push(await page.evaluate(([text, shown_after]) => {
                const done = eval(shown_after)();
                const field = document.getElementById('paste');
                const clipboard = new DataTransfer();
                clipboard.setData('text/plain', text);
                window.skynote_since = performance.now();
                field.dispatchEvent(new ClipboardEvent('paste', { clipboardData: clipboard, bubbles: true, cancelable: true }));
                return done;
            }, [text, `(${SHOWN_AFTER})`]));
        }
        console.log(`chromium: 2 MB paste to its result: ${times.map((t) => t.toFixed(0)).join(', ')} ms`);
        check('chromium: 2 MB paste in 200 ms', median(times) <= 200, `median ${median(times)} ms`);
        await page.wait_for((length) => document.getElementById('paste').value.length === length, text.length);
        check('chromium: pasted list converted', (await view_of()) === native_view('d', Buffer.from(text, 'latin1')), 'view');
    });
    await attempt('chromium: keystroke time', async () => {
        await converted(page, () => page.fill('#paste', list_of(100 << 10)));
        await page.raw.focus('#paste');
        await page.raw.keyboard.press('Control+End');
        await page.evaluate(() => document.getElementById('paste').addEventListener('keydown', () => {
            window.skynote_since = performance.now();
        }));
        const times = [];
        for (let i = 0; i < 3; ++i) {
            await page.wait_for(SHOWN_AGAIN);
            const done = page.evaluate((shown_after) => eval(shown_after)(), `(${SHOWN_AFTER})`);
            await page.raw.keyboard.press(String(i + 1));
            times.push(await done);
        }
        console.log(`chromium: keystroke to the result of a 100 KB list: ${times.map((t) => t.toFixed(0)).join(', ')} ms`);
        check('chromium: keystroke in 150 ms', median(times) <= 150, `median ${median(times)} ms`);
        const text = await page.evaluate(() => document.getElementById('paste').value);
        check('chromium: typed keys converted', text.endsWith('123') && (await view_of()) === native_view('d', Buffer.from(text, 'latin1')),
            JSON.stringify(text.slice(-20)));
    });
}
await page.set_viewport(1280, 900);

// A real download, of a deep-sky list in mode l: a .csv of the exact bytes
// (playwright sees the browser's downloads).
if (engine === 'chromium') {
    await attempt('chromium: download', async () => {
        const list = readFileSync(join(examples, 'deepsky.lst'));
        await choose_mode('l');
        await converted(page, () => page.set_files('#file', [join(examples, 'deepsky.lst')]));
        const [download] = await Promise.all([page.raw.waitForEvent('download'), page.click('#download')]);
        const downloaded = readFileSync(await download.path());
        check('chromium: download', download.suggestedFilename() === 'deepsky.csv' &&
            Buffer.compare(downloaded, native_run(native, 'l', list).out) === 0,
        `download ${download.suggestedFilename()}, ${downloaded.length} bytes`);
    });
}

await page.close();
finish(`${engine}`);
