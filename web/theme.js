// The page's colours: the system's light or dark, or the night mode, red on
// black, which keeps an observer's eyes dark-adapted at the telescope, in
// three levels of brightness.  Both choices are remembered, and followed
// by the page's other tabs; they are set before the page is drawn, so that
// a night page never flashes white.  The browser's own bar (theme-color)
// takes the page's background.
'use strict';

(() => {
    const THEME = 'skynote-theme';
    const LEVEL = 'skynote-night-level';
    const LEVELS = ['3', '2', '1'];
    const DEFAULT_LEVEL = '3';
    const root = document.documentElement;
    const remembered = (key) => {
        try {
            return localStorage.getItem(key);
        } catch (blocked) {
            return null; // storage switched off: the choice lasts for the page
        }
    };
    const remember = (key, value) => {
        try {
            localStorage.setItem(key, value);
        } catch (blocked) {
            // not remembered, still applied
        }
    };
    const level_of = (value) => (LEVELS.includes(value) ? value : DEFAULT_LEVEL);

    const show_bar_colour = () => {
        const meta = document.querySelector('meta[name="theme-color"]');
        if (meta)
            meta.content = getComputedStyle(root).getPropertyValue('--bg').trim();
    };
    const apply = (theme, level) => {
        if (theme === 'night')
            root.dataset.theme = 'night';
        else
            delete root.dataset.theme;
        root.dataset.nightLevel = level;
        show_bar_colour();
        const button = document.getElementById('night');
        if (button)
            button.setAttribute('aria-pressed', String(theme === 'night'));
        const choice = document.querySelector(`input[name="brightness"][value="${level}"]`);
        if (choice)
            choice.checked = true;
    };
    const apply_remembered = () => apply(remembered(THEME), level_of(remembered(LEVEL)));

    apply_remembered();
    matchMedia('(prefers-color-scheme: dark)').addEventListener('change', show_bar_colour);
    // A choice made in another tab of the page holds here too, at once.
    addEventListener('storage', (event) => {
        if (event.key === THEME || event.key === LEVEL || event.key === null)
            apply_remembered();
    });
    document.addEventListener('DOMContentLoaded', () => {
        apply_remembered();
        document.getElementById('night').addEventListener('click', () => {
            const theme = root.dataset.theme === 'night' ? 'system' : 'night';
            remember(THEME, theme);
            apply(theme, root.dataset.nightLevel);
        });
        document.getElementById('brightness').addEventListener('change', (event) => {
            const level = level_of(event.target.value);
            remember(LEVEL, level);
            apply(root.dataset.theme === 'night' ? 'night' : 'system', level);
        });
    });
})();
