// How the page looks and reads, in chromium: the night theme at each of its
// brightness levels (only shades of red on black, in every computed colour
// and every pixel of a screenshot; nothing bright filled; how much of the
// phone's screen is bright red, and how bright the brightest pixel), the
// theme and level remembered, the browser's bar in the page's colour;
// axe-core's accessibility check in the light, the dark and the night
// theme; controls of at least 44 pixels at phone width, and every one
// reachable by keyboard.  With a folder, it also keeps a screenshot of each
// theme for the README, and of each theme and night level at phone and
// desktop size.
//   node look_tests.mjs PAGE_DIR [SCREENSHOT_DIR]
import { readFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { attempt, adapted, check, converted, finish, open_chromium } from './lib.mjs';
import { RED_FIGURES } from './pixels.mjs';

const [page_dir, screenshots] = process.argv.slice(2);
const here = dirname(fileURLToPath(import.meta.url));
const work = join(process.env.SKYNOTE_TEST_DIR, 'look');
const axe_source = readFileSync(createRequire(import.meta.url).resolve('axe-core/axe.min.js'), 'utf8');

const browser = await open_chromium({ persistent: true, profile: join(work, 'profile'), downloads: join(work, 'downloads') });
const raw = await browser.context.newPage();
raw.on('pageerror', (error) => check('page', false, `the page threw: ${error}`));
const page = adapted(raw);
await raw.goto('file://' + resolve(page_dir, 'index.html'));

const PHONE = { width: 390, height: 844 };
const DESKTOP = { width: 1280, height: 900 };
const LIST = join(here, '../../examples/deepsky.lst');

// A page with everything on it: a mode l result (table, messages,
// downloads, progress), the paste box open.
async function mode_l_result() {
    if (await raw.locator('input[name="mode"][value="l"]').count())
        await raw.check('input[name="mode"][value="l"]');
    else
        await raw.selectOption('#mode', 'l');
    await raw.evaluate(() => { const box = document.getElementById('paste-box'); if (box) box.open = true; });
    await converted(page, () => raw.setInputFiles('#file', LIST));
}
await mode_l_result();

async function axe_violations(theme) {
    await raw.evaluate(axe_source);
    const violations = await raw.evaluate(async () => (await axe.run(document, { resultTypes: ['violations'] })).violations
        .map((violation) => `${violation.id}: ${violation.nodes.map((node) => node.target.join(' ')).join(', ')}`));
    console.log(`accessibility (axe-core), ${theme} theme: ${violations.length} violations`);
    check(`axe, ${theme} theme`, violations.length === 0, violations.join('; '));
}

// The README's screenshots: as narrow as a tablet, so that they stay small.
async function keep_screenshot(name) {
    if (screenshots)
        await keep_sizes(name.replace(/^page-(.*)\.png$/, (whole, theme) => `look-${theme === 'night' ? 'night-3' : theme}`));
    if (!screenshots)
        return;
    await raw.setViewportSize({ width: 760, height: 900 });
    await raw.screenshot({ path: join(screenshots, name), fullPage: true });
    await raw.setViewportSize({ width: 1280, height: 720 });
}

// Phone and desktop size, the first screen and the whole page.
async function keep_sizes(name) {
    for (const [size, viewport] of [['phone', PHONE], ['desktop', DESKTOP]]) {
        await raw.setViewportSize(viewport);
        await raw.screenshot({ path: join(screenshots, `${name}-${size}.png`), fullPage: true });
    }
    await raw.setViewportSize({ width: 1280, height: 720 });
}

// The colour the browser's own bar takes (theme-color, as the browser
// reads it) and the page's background.
const bar_colours = () => raw.evaluate(() => {
    const probe = document.createElement('span');
    probe.style.color = document.querySelector('meta[name="theme-color"]').content;
    document.body.append(probe);
    const bar = getComputedStyle(probe).color;
    probe.remove();
    return [bar, getComputedStyle(document.body).backgroundColor];
});

// Every colour the browser computed for any element or pseudo-element that
// has green or blue in it.
const NOT_RED = () => {
    const PROPERTIES = ['color', 'background-color', 'border-top-color', 'border-right-color', 'border-bottom-color',
        'border-left-color', 'outline-color', 'text-decoration-color', 'caret-color', 'accent-color', 'column-rule-color',
        'fill', 'stroke', 'scrollbar-color', 'box-shadow', 'text-shadow', 'text-emphasis-color', '-webkit-text-fill-color',
        '-webkit-text-stroke-color', 'background-image'];
    const PSEUDO = [null, '::before', '::after', '::marker', '::placeholder', '::selection', '::file-selector-button',
        '::-webkit-progress-bar', '::-webkit-progress-value', '::-webkit-scrollbar', '::-webkit-scrollbar-thumb'];
    const found = new Set();
    const colour = /rgba?\(\s*(\d+(?:\.\d+)?)[,\s]+(\d+(?:\.\d+)?)[,\s]+(\d+(?:\.\d+)?)/g;
    for (const element of [document.documentElement, ...document.querySelectorAll('*')]) {
        for (const pseudo of PSEUDO) {
            const style = getComputedStyle(element, pseudo);
            for (const property of PROPERTIES) {
                for (const [text, , green, blue] of style.getPropertyValue(property).matchAll(colour)) {
                    if (Number(green) > 0 || Number(blue) > 0)
                        found.add(`${element.tagName.toLowerCase()}${element.id ? '#' + element.id : ''}${pseudo || ''} ${property}: ${text})`);
                }
            }
        }
    }
    return [...found];
};

const red_figures = (png) => raw.evaluate(RED_FIGURES, [png.toString('base64'), 0]);

// Every element or pseudo-element filled with a red brighter than a dark
// ground: a filled button, tab or bar.
const BRIGHT_FILLS = () => {
    const found = [];
    for (const element of [document.documentElement, ...document.querySelectorAll('*')]) {
        for (const pseudo of [null, '::before', '::after', ...(element.type === 'file' ? ['::file-selector-button'] : [])]) {
            const fill = /rgba?\((\d+)/.exec(getComputedStyle(element, pseudo).backgroundColor);
            if (fill && Number(fill[1]) > 60)
                found.push(`${element.tagName.toLowerCase()}${element.id ? '#' + element.id : ''}${pseudo || ''} ${fill[0]})`);
        }
    }
    return found;
};

const LEVELS = ['3', '2', '1'];
const DEFAULT_LEVEL = '3';

// The night mode at a level, chosen as an observer does.
async function night(level) {
    if (await raw.evaluate(() => document.documentElement.dataset.theme !== 'night'))
        await raw.click('#night');
    await raw.check(`input[name="brightness"][value="${level}"]`);
}

await attempt('light theme', async () => {
    await axe_violations('light');
    const [bar, background] = await bar_colours();
    check('theme-color, light theme', bar === background, `${bar} ${background}`);
    await keep_screenshot('page-light.png');
});

await attempt('dark theme', async () => {
    await raw.emulateMedia({ colorScheme: 'dark' });
    const background = await raw.evaluate(() => getComputedStyle(document.body).backgroundColor);
    check('dark theme when the system asks', background === 'rgb(18, 20, 22)', background);
    await axe_violations('dark');
    const [bar] = await bar_colours();
    check('theme-color follows the dark theme', bar === background, `${bar} ${background}`);
    await keep_screenshot('page-dark.png');
    await raw.emulateMedia({ colorScheme: 'light' });
});

// Each level: no colour but red, nothing bright filled, the browser's bar
// black; at the default level axe-core finds nothing, at the dimmer ones
// only the contrast they give up, and the page says so.
for (const level of LEVELS) {
    await attempt(`night theme, level ${level}`, async () => {
        await night(level);
        // Focus on a control, and a selection, so that their colours count too.
        await raw.focus('#show-text');
        await raw.evaluate(() => getSelection().selectAllChildren(document.getElementById('output-heading')));
        const found = await raw.evaluate(NOT_RED);
        check(`night ${level}: computed colours`, found.length === 0, found.slice(0, 12).join('; '));
        const fills = await raw.evaluate(BRIGHT_FILLS);
        check(`night ${level}: nothing bright filled`, fills.length === 0, fills.slice(0, 12).join('; '));
        const figures = await red_figures(await raw.screenshot({ fullPage: true }));
        console.log(`night theme, level ${level}: ${found.length} computed colours and ${figures.not_red} pixels ` +
            `with green or blue, ${fills.length} bright fills, brightest pixel red ${figures.brightest}`);
        check(`night ${level}: pixels`, figures.not_red === 0, `${figures.not_red} pixels`);
        if (level === '1')
            check('night 1: no pixel above red 100', figures.brightest <= 100, `red ${figures.brightest}`);
        const [bar, background] = await bar_colours();
        check(`night ${level}: theme-color`, bar === 'rgb(0, 0, 0)' && background === bar, `${bar} ${background}`);
        const note = await raw.isVisible('#brightness-note');
        check(`night ${level}: the note on contrast`, note === (level !== DEFAULT_LEVEL), `shown: ${note}`);
        await raw.evaluate(() => getSelection().removeAllRanges());
        if (level === DEFAULT_LEVEL) {
            await axe_violations('night');
            await keep_screenshot('page-night.png');
        } else {
            await raw.evaluate(axe_source);
            const found = await raw.evaluate(async () => (await axe.run(document, { resultTypes: ['violations'] }))
                .violations.map((violation) => [violation.id, violation.nodes.length]));
            const others = found.filter(([id]) => id !== 'color-contrast').map(([id]) => id);
            const contrast = found.filter(([id]) => id === 'color-contrast').map(([, nodes]) => nodes);
            console.log(`accessibility (axe-core), night ${level}: ${contrast[0] || 0} texts under the contrast asked for, ` +
                `${others.length} other violations`);
            check(`axe, night ${level}: nothing but contrast`, others.length === 0, others.join(', '));
            if (screenshots)
                await keep_sizes(`look-night-${level}`);
        }
    });
}

// How much bright red the eye gets on a phone (and a desktop), at each
// level: the first screen after a reload, and a mode l result scrolled
// into view.  At the default level at most 2 % of the phone's pixels are
// brighter than red 200; at the lowest none is brighter than red 100.
for (const [size, viewport] of [['phone', PHONE], ['desktop', DESKTOP]]) {
    await attempt(`night figures, ${size}`, async () => {
        await raw.setViewportSize(viewport);
        for (const level of LEVELS) {
            await night(level);
            await raw.reload();
            await raw.evaluate(() => scrollTo(0, 0));
            const first = await red_figures(await raw.screenshot());
            await mode_l_result();
            await raw.evaluate(() => document.getElementById('result').scrollIntoView());
            const result = await red_figures(await raw.screenshot());
            const told = ({ bright, brightest }) => `${bright.toFixed(2)} % above red 200, brightest red ${brightest}`;
            console.log(`night ${level}, ${size} ${viewport.width}x${viewport.height}: first screen ${told(first)}; ` +
                `mode l result ${told(result)}`);
            if (size === 'phone' && level === DEFAULT_LEVEL) {
                check(`night ${level}, phone: first screen`, first.bright <= 2, told(first));
                check(`night ${level}, phone: mode l result`, result.bright <= 2, told(result));
            }
            if (level === '1')
                check(`night 1, ${size}: nothing above red 100`, first.brightest <= 100 && result.brightest <= 100,
                    `${told(first)}; ${told(result)}`);
        }
        await raw.setViewportSize({ width: 1280, height: 720 });
    });
}

// Remembered: the next page opens in the night mode at the level chosen,
// and another tab follows; out of the night mode the browser's bar is
// light again.
await attempt('night theme remembered', async () => {
    await night('2');
    await raw.reload();
    const kept = await raw.evaluate(() => [document.documentElement.dataset.theme, document.documentElement.dataset.nightLevel,
        document.getElementById('night').getAttribute('aria-pressed'),
        document.querySelector('input[name="brightness"]:checked').value]);
    check('night theme and level remembered', kept.join() === 'night,2,true,2', kept.join());
    // A second tab follows a level chosen in the first.
    const other = await browser.context.newPage();
    await other.goto(raw.url());
    await night('1');
    await other.waitForFunction(() => document.documentElement.dataset.nightLevel === '1', null, { timeout: 5000 })
        .catch(() => {});
    const followed = await other.evaluate(() => document.documentElement.dataset.nightLevel);
    check('another tab follows the level', followed === '1', `level ${followed}`);
    await other.close();
    await raw.click('#night');
    const [bar, background] = await bar_colours();
    check('theme-color back to light', bar === background && bar === 'rgb(255, 255, 255)', `${bar} ${background}`);
    await night(DEFAULT_LEVEL);
    await raw.click('#night');
});

// At phone width every control is at least 44 by 44 pixels (a radio
// button or the file chooser by its label), and the keyboard reaches all;
// in the night mode, so that its brightness is among them.
await attempt('touch and keyboard', async () => {
    await raw.setViewportSize({ width: 375, height: 800 });
    await night(DEFAULT_LEVEL);
    await mode_l_result();
    const small = await raw.evaluate(() => {
        const too_small = [];
        for (const control of document.querySelectorAll('a[href], button, input, summary, textarea, select')) {
            if (control.closest('[hidden]') || control.offsetParent === null && control.type !== 'file')
                continue;
            const target = control.closest('label') || control;
            const box = target.getBoundingClientRect();
            if (box.width < 44 || box.height < 44)
                too_small.push(`${control.tagName.toLowerCase()}#${control.id || control.textContent.trim().slice(0, 20)} ${Math.round(box.width)}x${Math.round(box.height)}`);
        }
        return too_small;
    });
    check('touch targets of 44 pixels', small.length === 0, small.join('; '));
    // Tab through the page: every control with a name is reached.
    const reached = new Set();
    await raw.evaluate(() => document.activeElement.blur());
    for (let i = 0; i < 60; ++i) {
        await raw.keyboard.press('Tab');
        reached.add(await raw.evaluate(() => document.activeElement.id || document.activeElement.getAttribute('name') ||
            document.activeElement.textContent.trim().slice(0, 20)));
    }
    const wanted = ['night', 'file', 'mode', 'paste', 'clear', 'message-count', 'download', 'download-messages', 'show-table',
        'show-text', 'brightness'];
    const missed = wanted.filter((name) => !reached.has(name));
    check('keyboard reaches every control', missed.length === 0, `missed ${missed.join(', ')}; reached ${[...reached].join(', ')}`);
    await raw.click('#night');
});

await browser.close();
finish('look');
