// The block walk: lines and words found in the masks of 64-byte blocks,
// and windows of white space over two blocks for the tokens of the raw
// lists.  Written once for every kernel (see doc/scanning.md).
#pragma once

#include "skynote.h"
#include "scan/words.h"

namespace scan {

// Lines walked inside one classified block of 64 bytes.  A block starts
// at a line's start, so that every line inside it shows in the block's
// masks as it is, with no shift, and one classification serves them all;
// the first line that does not end inside the block (before SHORT_LINE)
// starts the next one.  Word starts are the non-white bytes after a white
// one (the byte before a block ends a line); a word ends at the first
// white byte after its start, whose distance is its length.  The steps of
// the walk below are always inlined, so that a loop compiled for BMI gets
// its scans inlined too.
template <class Scan> struct LineBlock {
    const unsigned char* base;
    size_t next; // where the next line starts, from base
    uint64_t starts;
    uint64_t white;
    uint64_t feeds; // without the feeds of lines taken
};

// A line taken from its block, its words still to be taken: the starts of
// its words, and of all after it, as a mask of places in the block, and the
// block's white space.  The words of lines before it are not there.
template <class Scan> struct ShortLine {
    const unsigned char* base; // the block's first byte
    size_t start;              // the line's bytes, from base
    size_t end;                // its line feed
    uint64_t starts;
    uint64_t white;
};

// The end of the bytes that lines are taken from, with the last place
// where a block lies wholly before it worked out once, so that each block
// asks one question.
struct LinesEnd {
    const unsigned char* end;
    uintptr_t last_whole;
};

inline LinesEnd lines_end(const unsigned char* end)
{
    uintptr_t place = reinterpret_cast<uintptr_t>(end);
    return {end, place >= 64 ? place - 64 : 0};
}

// Starts the block of lines at `at`, a line's start, from its masks.  A
// line whose line feed lies at the end or past it is not there: its feed
// is dropped.  So are the feeds from the first of the `marks` on (places
// that the driver leaves to the long way, such as double quotes): a
// line with a mark, and every line after it in the block, is not there
// either.
template <class Scan>
[[gnu::always_inline]] inline void start_lines(LineBlock<Scan>* block, const unsigned char* at, const LinesEnd& end,
                                               Masks masks, uint64_t marks = 0)
{
    uint64_t feeds = masks.feeds & (marks - 1) & ~marks; // those before the first mark, all for none
    if (reinterpret_cast<uintptr_t>(at) > end.last_whole)
        feeds &= (uint64_t{1} << (end.end - at)) - 1;
    uint64_t white_before = masks.white << 1 | 1; // the byte before a block ends a line
    uint64_t starts = ~masks.white & white_before;
    *block = {at, 0, starts | Scan::STOPS, masks.white | Scan::STOPS, feeds | Scan::LAST};
}

// Takes the block's next line when it ends before SHORT_LINE; false, with
// nothing taken, for one that does not.  The block's mask of word starts
// stays whole: each line takes the part from its start on, so that no mask
// is both kept and changed from line to line.  The block stays at the
// line's start until pass_line, where a line left to the long way
// starts it.
template <class Scan> [[gnu::always_inline]] inline bool take_line(const LineBlock<Scan>& block, ShortLine<Scan>* line)
{
    size_t end = Scan::first(block.feeds);
    if (end >= Scan::SHORT_LINE)
        return false;
    uint64_t from_start = block.starts >> block.next << block.next;
    *line = {block.base, block.next, end, from_start, block.white};
    return true;
}

// Moves the block past the line taken.
template <class Scan> [[gnu::always_inline]] inline void pass_line(LineBlock<Scan>* block, const ShortLine<Scan>& line)
{
    block->feeds &= block->feeds - 1;
    block->next = line.end + 1;
}

// Takes the next word: the line's next one, or, once the line has no
// more, one past its end, which in_line tells apart.  A word of the line
// ends before the line's feed; one past it starts at most at the block's
// end and is shorter than 64 bytes, or 64 long.
template <class Scan> [[gnu::always_inline]] inline Word next_word(ShortLine<Scan>* line)
{
    auto start = Scan::first(line->starts);
    line->starts &= line->starts - 1;
    return {reinterpret_cast<const char*>(line->base) + start, Scan::first(Scan::from(line->white, start))};
}

// Whether a word taken off the line is one of its own.
template <class Scan> [[gnu::always_inline]] inline bool in_line(const ShortLine<Scan>& line, Word word)
{
    return static_cast<size_t>(word.data - reinterpret_cast<const char*>(line.base)) < line.end;
}

// Whether the line has n more words (1 to LINE_WORDS) still to be taken.
template <class Scan> [[gnu::always_inline]] inline bool has_more_words(const ShortLine<Scan>& line, size_t n)
{
    uint64_t starts = line.starts;
    for (size_t i = 1; i < n; ++i)
        starts &= starts - 1;
    return Scan::first(starts) < line.end;
}


// The white space of two blocks of the input, the 128 bytes from `base`,
// so that the 64 bytes from any place in the first block can be seen at
// once.  A scan moves on a block at a time, and each block is classified
// once.
struct Blocks {
    const unsigned char* base; // null: nothing classified yet
    uint64_t low;              // [base, base + 64)
    uint64_t high;             // [base + 64, base + 128)
};

// The 64 bits from bit `from` (0 to 63) of the pair low, high.  A shift by
// 64 is undefined, so `from` 0 is a case of its own (a conditional move):
// the double shift that would avoid it came out wrong from the MinGW-w64
// compiler at -O2.
inline uint64_t join(uint64_t low, uint64_t high, size_t from)
{
    return from == 0 ? low : (low >> from) | (high << (64 - from));
}

// The white space of the 64 bytes at `at`, by the kernel K.
template <class K> [[gnu::always_inline]] inline uint64_t classify_white(const unsigned char* at)
{
    if constexpr (K::WHITE_BY_CALL)
        return K::classify_white(at);
    else
        return K::classify(at).white;
}

// The white space of the 64 bytes at `at`, by the kernel K.  A place
// before the blocks (its distance then wraps around to a large one), or
// more than one block past them, classifies anew from there.  Reads up to
// 128 bytes from `at`.  Always inlined into the loop that asks: fewer
// instructions in every build.

template <class K>
[[gnu::always_inline]] inline uint64_t window(Blocks* blocks, const unsigned char* at)
{
    size_t from = static_cast<size_t>(reinterpret_cast<uintptr_t>(at) - reinterpret_cast<uintptr_t>(blocks->base));
    if (from >= 64) {
        if (from >= 128 || !blocks->base) {
            blocks->base = at;
            blocks->low = classify_white<K>(at);
            blocks->high = classify_white<K>(at + 64);
            from = 0;
        } else {
            blocks->base += 64;
            blocks->low = blocks->high;
            blocks->high = classify_white<K>(blocks->base + 64);
            from -= 64;
        }
    }
    return join(blocks->low, blocks->high, from);
}

} // namespace scan
