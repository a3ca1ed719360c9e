// The page served over http, in chromium: installable (the browser's own
// installability check finds nothing missing), with its icons (PNG at 192
// and 512 pixels, a maskable one and Apple's, each at its size and kept by
// the service worker), and, once opened, it opens and converts again with
// the server gone and the network off, its icons there too.
//   node offline_tests.mjs PAGE_DIR NATIVE_SKYNOTE
import { readFileSync } from 'node:fs';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { adapted, attempt, check, converted, finish, native_run, open_chromium, page_state, serve } from './lib.mjs';

const [page_dir, native] = process.argv.slice(2);
const list = resolve(dirname(fileURLToPath(import.meta.url)), '../../examples/deepsky.lst');
const work = join(process.env.SKYNOTE_TEST_DIR, 'offline');

const { server, url, served } = await serve(page_dir);

const browser = await open_chromium({ persistent: true, profile: join(work, 'profile'), downloads: join(work, 'downloads') });
const raw = await browser.context.newPage();
raw.on('pageerror', (error) => check('page', false, `the page threw: ${error}`));
const page = adapted(raw);

await attempt('installable', async () => {
    await raw.goto(url);
    await raw.waitForFunction(() => navigator.serviceWorker.controller !== null, null, { timeout: 30000 })
        .catch(() => raw.reload());
    await raw.waitForFunction(() => navigator.serviceWorker.controller !== null, null, { timeout: 30000 });
    const session = await browser.context.newCDPSession(raw);
    const { installabilityErrors } = await session.send('Page.getInstallabilityErrors');
    const errors = installabilityErrors.map((error) => error.errorId);
    console.log(`installable: ${errors.length === 0 ? 'yes' : errors.join(', ')}`);
    check('installable', errors.length === 0, errors.join(', '));
});

// Every icon the manifest or the page names: its size as read from the
// file the service worker keeps, and whether a corner is opaque.
const ICONS = async () => {
    const manifest = await (await fetch(document.querySelector('link[rel="manifest"]').href)).json();
    const apple = { src: document.querySelector('link[rel="apple-touch-icon"]').getAttribute('href'), sizes: '180x180',
        purpose: 'apple-touch-icon', type: 'image/png' };
    const cache = await caches.open((await caches.keys()).find((name) => name.startsWith('skynote-page-')));
    return Promise.all([...manifest.icons, apple].map(async (icon) => {
        const kept = await cache.match(new URL(icon.src, location.href).href);
        const found = { ...icon, kept: Boolean(kept), size: null, corner: null };
        if (kept && icon.type === 'image/png') {
            const bitmap = await createImageBitmap(await kept.blob());
            const context = new OffscreenCanvas(bitmap.width, bitmap.height).getContext('2d');
            context.drawImage(bitmap, 0, 0);
            found.size = `${bitmap.width}x${bitmap.height}`;
            found.corner = context.getImageData(0, 0, 1, 1).data[3];
        }
        return found;
    }));
};

await attempt('icons', async () => {
    const icons = await raw.evaluate(ICONS);
    for (const icon of icons)
        console.log(`icon: ${icon.src} ${icon.sizes} ${icon.purpose}: ${icon.kept ? 'kept' : 'NOT KEPT'}` +
            (icon.size ? `, ${icon.size}, corner ${icon.corner === 255 ? 'opaque' : 'clear'}` : ''));
    const png = (purpose, sizes) => icons.find((icon) => icon.type === 'image/png' && icon.purpose === purpose &&
        icon.sizes === sizes);
    for (const [purpose, sizes] of [['any', '192x192'], ['any', '512x512'], ['maskable', '512x512'],
        ['apple-touch-icon', '180x180']])
        check(`icon ${purpose} ${sizes} listed`, png(purpose, sizes) !== undefined, icons.map((icon) => icon.src).join(', '));
    for (const icon of icons) {
        check(`icon ${icon.src} kept`, icon.kept, 'not in the service worker\'s cache');
        if (icon.type === 'image/png')
            check(`icon ${icon.src} at its size`, icon.size === icon.sizes, `${icon.size}, listed as ${icon.sizes}`);
        // The system cuts these to its own shape: a clear corner would show.
        if (icon.purpose === 'maskable' || icon.purpose === 'apple-touch-icon')
            check(`icon ${icon.src} full-bleed`, icon.corner === 255, `corner alpha ${icon.corner}`);
    }
});

await attempt('offline', async () => {
    server.close();
    server.closeAllConnections();
    await browser.context.setOffline(true);
    served.clear();
    await raw.reload();
    await raw.check('input[name="mode"][value="l"]');
    await converted(page, () => raw.setInputFiles('#file', list));
    const got = await page_state(page, true);
    const want = native_run(native, 'l', readFileSync(list));
    const same = got.out && Buffer.compare(got.out, want.out) === 0 && Buffer.compare(got.err, want.err) === 0;
    console.log(`offline: the page reloaded without network and converted ${same ? 'the same bytes' : 'OTHER BYTES'}`);
    check('offline reload and conversion', same && served.size === 0, `${got.state} ${got.note}, served ${[...served]}`);
    const icons = await raw.evaluate(async () => {
        const manifest = await (await fetch('manifest.webmanifest')).json();
        const names = [...manifest.icons.map((icon) => icon.src),
            document.querySelector('link[rel="apple-touch-icon"]').getAttribute('href')];
        return Promise.all(names.map(async (name) => [name, (await fetch(name).catch(() => ({ ok: false }))).ok]));
    });
    const missing = icons.filter(([, ok]) => !ok).map(([name]) => name);
    console.log(`offline: ${icons.length - missing.length} of ${icons.length} icons there`);
    check('icons offline', missing.length === 0 && served.size === 0, `missing ${missing.join(', ')}`);
});

await browser.close();
finish('offline');
