// Keeps the text field and the mode on this device (the page's local
// storage), so that a reload, a new tab or a phone's browser that dropped
// the page brings back what was typed.  A short list is saved at every
// keystroke; a long one, whose saving takes a moment, a little after the
// last, and at once when the page is hidden or left, which comes before
// a browser drops it.
'use strict';

const kept_list = (() => {
    const TEXT_KEY = 'skynote-text';
    const MODE_KEY = 'skynote-mode';
    const SAVED_AT_ONCE = 64 << 10; // characters saved in the keystroke itself
    const LATER = 400; // milliseconds after the last keystroke for a longer text
    let pending = null; // the text not yet saved
    let timer = 0;
    let failed = null; // called with a reason when saving fails

    const get = (key) => {
        try {
            return localStorage.getItem(key);
        } catch (blocked) {
            return null; // storage switched off
        }
    };
    // Saving the text says whether it is kept: a text beyond the browser's
    // quota (some megabytes), or storage switched off, is not.
    const put = (key, value) => {
        try {
            if (value === '')
                localStorage.removeItem(key);
            else
                localStorage.setItem(key, value);
            return true;
        } catch (refused) {
            return false;
        }
    };
    const flush = () => {
        clearTimeout(timer);
        if (pending === null)
            return;
        const text = pending;
        pending = null;
        if (!put(TEXT_KEY, text)) {
            put(TEXT_KEY, ''); // an older text must not come back instead
            if (failed)
                failed(text.length);
        }
    };
    document.addEventListener('visibilitychange', () => {
        if (document.visibilityState === 'hidden')
            flush();
    });
    window.addEventListener('pagehide', flush);
    window.addEventListener('beforeunload', flush);

    return {
        text: () => get(TEXT_KEY) || '',
        mode: () => get(MODE_KEY),
        on_failure(report) {
            failed = report;
        },
        save_text(text) {
            pending = text;
            clearTimeout(timer);
            if (text.length <= SAVED_AT_ONCE)
                flush();
            else
                timer = setTimeout(flush, LATER);
        },
        save_mode: (mode) => put(MODE_KEY, mode),
        forget() {
            pending = null;
            clearTimeout(timer);
            put(TEXT_KEY, '');
            put(MODE_KEY, '');
        },
    };
})();
