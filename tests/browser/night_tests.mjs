// The night mode in one engine (chromium, firefox or webkit; engines.mjs),
// at phone size, opened from a file: at each brightness level a screenshot
// of the page with a mode l result has no pixel with green or blue in it,
// at the darkest level none brighter than red 100, and the level chosen
// is there again after a reload.  Each engine draws its own controls and
// scrollbars: these are what the computed colours alone would miss.
//   node night_tests.mjs ENGINE PAGE_DIR
import { mkdirSync, rmSync } from 'node:fs';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { open_engine } from './engines.mjs';
import { attempt, check, converted, finish } from './lib.mjs';
import { RED_FIGURES } from './pixels.mjs';

const [engine, page_dir] = process.argv.slice(2);
const list = resolve(dirname(fileURLToPath(import.meta.url)), '../../examples/deepsky.lst');
const work = join(process.env.SKYNOTE_TEST_DIR, `night-${engine}`);
rmSync(work, { recursive: true, force: true }); // a profile of its own, with nothing remembered
mkdirSync(work, { recursive: true });

const page = await open_engine(engine, work);
page.on_error((error) => check('page', false, `the page threw: ${error}`));
await page.goto('file://' + resolve(page_dir, 'index.html'));
await page.set_viewport(390, 844);

// WebKit (GTK) draws an overlay scroll indicator of its own, grey, at the
// right edge after a load or a scroll, fading away; no style of the page
// reaches it.  Its stripe is counted apart.
const OWN_STRIPE = engine === 'webkit' ? 16 : 0;

const choose_level = (level) => page.click(`#brightness label:has(input[value="${level}"])`);

await attempt(`${engine}: night mode`, async () => {
    if (await page.evaluate(() => document.documentElement.dataset.theme !== 'night'))
        await page.click('#night');
    await page.click('input[name="mode"][value="l"]');
    await converted(page, () => page.set_files('#file', [list]));
    for (const level of ['3', '2', '1']) {
        await choose_level(level);
        // A focus ring drawn too.
        await page.evaluate(() => document.getElementById('night').focus());
        const figures = await page.evaluate(RED_FIGURES, [(await page.screenshot()).toString('base64'), OWN_STRIPE]);
        console.log(`${engine}, night ${level}, ${figures.size}: ${figures.not_red} pixels with green or blue` +
            (OWN_STRIPE ? ` (${figures.in_stripe} more in the engine's scroll indicator)` : '') +
            `, ${figures.bright.toFixed(2)} % above red 200, brightest red ${figures.brightest}`);
        check(`${engine}: night ${level}, only red`, figures.not_red === 0, `${figures.not_red} pixels`);
        if (level === '1')
            check(`${engine}: night 1, nothing above red 100`, figures.brightest <= 100, `red ${figures.brightest}`);
    }
    await choose_level('2');
    await page.reload();
    const kept = await page.evaluate(() => [document.documentElement.dataset.theme,
        document.querySelector('input[name="brightness"]:checked').value]);
    check(`${engine}: night mode and level remembered`, kept.join() === 'night,2', kept.join());
});

await page.close();
finish(`night ${engine}`);
