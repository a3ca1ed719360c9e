// What a screenshot shows a dark-adapted eye, counted in the page (any
// engine decodes a PNG): the share of its pixels brighter than red 200, the
// brightest red, and how many pixels have any green or blue; those in a
// stripe of `stripe` pixels at the right edge apart.
//   page.evaluate(RED_FIGURES, [png.toString('base64'), stripe])
export const RED_FIGURES = async ([base64, stripe]) => {
    const bitmap = await createImageBitmap(await (await fetch('data:image/png;base64,' + base64)).blob());
    const context = new OffscreenCanvas(bitmap.width, bitmap.height).getContext('2d');
    context.drawImage(bitmap, 0, 0);
    const data = context.getImageData(0, 0, bitmap.width, bitmap.height).data;
    let bright = 0;
    let brightest = 0;
    let not_red = 0;
    let in_stripe = 0;
    for (let i = 0; i < data.length; i += 4) {
        bright += data[i] > 200 ? 1 : 0;
        brightest = Math.max(brightest, data[i]);
        const coloured = data[i + 1] > 0 || data[i + 2] > 0 ? 1 : 0;
        if ((i / 4) % bitmap.width >= bitmap.width - stripe)
            in_stripe += coloured;
        else
            not_red += coloured;
    }
    return { bright: (100 * bright) / (data.length / 4), brightest, not_red, in_stripe,
        size: `${bitmap.width}x${bitmap.height}` };
};
