// Deep-sky lists (modes l and L): percent lines set the book, page and
// observing setup; every other line is one observation, written as a
// spreadsheet row (l) or as an entry of a raw object list for the index (L).
#include "skynote.h"
#include "scan.h"
#include "textstream.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <iterator>

// Sanitizer builds check every block of the fast way against its room.
#if defined(__SANITIZE_ADDRESS__)
#define SKYNOTE_ROOM_CHECK 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define SKYNOTE_ROOM_CHECK 1
#endif
#endif
#ifdef SKYNOTE_ROOM_CHECK
#include <sanitizer/asan_interface.h>
#endif

namespace {

// Fields of up to FIELD_COPY - 1 bytes are copied as FIELD_COPY bytes: one
// fixed-size move instead of a call, and the output keeps slack for the
// rest.  Every field lies where reading that far is safe: in the input
// buffer with its padding, in a code table, in a value of ListState (whose
// room is larger and zero-filled), or here.
constexpr size_t FIELD_COPY = 16;
const char NO_TEXT[FIELD_COPY] = {};
const Word EMPTY = {NO_TEXT, 0};

struct CodeRow {
    char input;
    const char* output;
};

// Every one-byte word maps to a padded text: a code's output, or the word
// itself, so that no branch decides which.  The row's last byte holds the
// text's length, so that one address finds both; the copy of a field
// reads on into the next row and writes it past the field's end, where the
// next field's copy covers it.  Rows of 8 bytes are found by a scaled
// index, and one more row at the end keeps the last one's copy in the
// table.
constexpr size_t CODE_ROW = 8;
struct CodeTable {
    char text[256 + FIELD_COPY / CODE_ROW][CODE_ROW];
};
constexpr size_t CODE_LEN = CODE_ROW - 1;

template <size_t N> constexpr size_t longest_code(const CodeRow (&rows)[N])
{
    size_t longest = 1; // a word without a code keeps its one byte
    for (const CodeRow& row : rows) {
        size_t len = 0;
        while (row.output[len] != '\0')
            ++len;
        longest = len > longest ? len : longest;
    }
    return longest;
}

template <size_t N> constexpr CodeTable make_code_table(const CodeRow (&rows)[N])
{
    CodeTable table{};
    for (int byte = 0; byte < 256; ++byte) {
        table.text[byte][0] = static_cast<char>(byte);
        table.text[byte][CODE_LEN] = 1;
    }
    for (const CodeRow& row : rows) {
        unsigned char input = static_cast<unsigned char>(row.input);
        size_t len = 0;
        for (; row.output[len] != '\0'; ++len)
            table.text[input][len] = row.output[len];
        table.text[input][CODE_LEN] = static_cast<char>(len);
    }
    return table;
}

// Every input word is a single lower-case letter.
constexpr CodeRow TYPE_CODES[] = {
    {'d', "DN"}, {'g', "Gb"}, {'p', "PN"}, {'b', "Nb"}, {'o', "OC"}, {'x', "Gx"},
};
constexpr CodeRow CATALOGUE_CODES[] = {{'m', "M"}, {'n', "NGC"}, {'i', "IC"}};
static_assert(longest_code(TYPE_CODES) <= CODE_LEN && longest_code(CATALOGUE_CODES) <= CODE_LEN,
              "CODE_LEN: a code's text fits its row of CODE_ROW bytes, before the length byte");
constexpr CodeTable TYPE_TABLE = make_code_table(TYPE_CODES);
constexpr CodeTable CATALOGUE_TABLE = make_code_table(CATALOGUE_CODES);
// The longest text a one-byte Typ or Kat turns into: rows grow by it.
constexpr size_t LONGEST_CODE = std::max(longest_code(TYPE_CODES), longest_code(CATALOGUE_CODES));

// The row's fixed parts between Typ and Vergr, and Vergr and Sb, for the
// fast way, which copies them whole: each has room for a field's copy
// past its end.  A setup whose parts do not fit has a middle_len past the
// copy's.
struct RowParts {
    char middle[3 * FIELD_COPY]; // ;Inst;Durchm;ZQ;
    size_t middle_len;
    char fst_field[2 * FIELD_COPY]; // ;fst;
    size_t fst_field_len;
};

// The values a percent line sets; they hold until the next one.  All start
// empty, so the first percent line that names a book always writes it.
// Mode l's fast way keeps neither book nor page, which its rows do not
// show.
struct ListState {
    Text book;
    Text page;
    Text inst;
    Text durchm;
    Text fst;
    bool setup_quoted; // Inst, Durchm or fst holds a double quote
    RowParts parts;
};

// A line of the list with its first words, and whether it holds a double
// quote anywhere.
struct ListLine {
    Word text;
    Word words[LIST_WORDS];
    bool quoted;
};

// Observation fields, in the order of the words of a normal line.
enum NormalWord { TYP, KAT, NR, VERGR, SB, BEM, FILTER };
// Setup fields, in the order of the words of a percent line.
enum PercentWord { MARKER, BUCH, SEITE, INST, DURCHM, FST };

void map_code(Word* word, const CodeTable& table)
{
    if (word->len != 1)
        return;
    const char* text = table.text[static_cast<unsigned char>(word->data[0])];
    *word = {text, static_cast<size_t>(text[CODE_LEN])};
}

Word text_word(const Text& text)
{
    return {text.data, text.len};
}

bool has_quote(Word word)
{
    return word.len > 0 && std::memchr(word.data, '"', word.len) != nullptr;
}

// Whether a line's first word makes it a percent line.  Few lines are:
// its length is looked at only after its first byte.
bool is_percent_marker(Word word)
{
    return word.data[0] == '%' && word.len == 1;
}

bool same_word(Word a, Word b)
{
    return a.len == b.len && (a.len == 0 || std::memcmp(a.data, b.data, a.len) == 0);
}

// Splits the line at white space into at most LIST_WORDS words; the slots
// of missing words stay empty.  Every change between white space and a word
// is an edge: the even edges start words, the odd ones end them.  The edges
// are collected without a branch per byte, since words are short and a
// mispredicted branch at each edge would cost more than the whole scan.
void split_words(Word line, Word* words)
{
    size_t edges[2 * LIST_WORDS];
    size_t count = 0;
    bool white_before = true;
    for (size_t i = 0; i < line.len && count < 2 * LIST_WORDS; ++i) {
        bool white = is_white(static_cast<unsigned char>(line.data[i]));
        edges[count] = i;
        count += white != white_before;
        white_before = white;
    }
    if (count % 2 == 1)
        edges[count++] = line.len;
    for (size_t word = 0; word < LIST_WORDS; ++word) {
        if (2 * word < count)
            words[word] = {line.data + edges[2 * word], edges[2 * word + 1] - edges[2 * word]};
        else
            words[word] = EMPTY;
    }
}

void report_line(const char* what, Word line)
{
    const Word pieces[] = {{what, std::strlen(what)}, line, {"\n", 1}};
    err_write(pieces, std::size(pieces));
}

void keep_if_given(Text* value, Word word)
{
    if (word.len > 0)
        text_assign(value, word.data, word.len);
}

char* put_field(char* to, Word field)
{
    std::memcpy(to, field.data, FIELD_COPY);
    return to + field.len;
}

// The row parts' limits: the middle (;Inst;Durchm;ZQ;) is copied as one
// move of MIDDLE_COPY bytes, the fst field (;fst;) as one field's copy.
constexpr size_t MIDDLE_COPY = 2 * FIELD_COPY;
constexpr size_t MIDDLE_FIXED = 6; // ; ; and ;ZQ;
constexpr size_t FST_FIXED = 2;    // ; ;
static_assert(sizeof(RowParts::middle) >= 1 + (FIELD_COPY - 1) + 1 + FIELD_COPY && sizeof(RowParts::middle) >= MIDDLE_COPY,
              "RowParts::middle: room for Durchm's copy after the longest Inst, and for the middle's copy");
static_assert(sizeof(RowParts::fst_field) >= 1 + FIELD_COPY, "RowParts::fst_field: room for fst's copy");

bool row_parts_fit(Word inst, Word durchm, Word fst)
{
    return (inst.len | durchm.len | fst.len) < FIELD_COPY && inst.len + durchm.len + MIDDLE_FIXED <= MIDDLE_COPY &&
           fst.len + FST_FIXED < FIELD_COPY;
}

// The row parts of values that row_parts_fit and that lie where a field's
// copy may read (see FIELD_COPY).
[[gnu::always_inline]] inline void put_row_parts(RowParts* parts, Word inst, Word durchm, Word fst)
{
    char* to = parts->middle;
    *to++ = ';';
    to = put_field(to, inst);
    *to++ = ';';
    to = put_field(to, durchm);
    std::memcpy(to, ";ZQ;", 4);
    parts->middle_len = static_cast<size_t>(to + 4 - parts->middle);
    to = parts->fst_field;
    *to++ = ';';
    to = put_field(to, fst);
    *to++ = ';';
    parts->fst_field_len = static_cast<size_t>(to - parts->fst_field);
}

// The same for any values; parts that would not fit are marked so.
void make_row_parts(RowParts* parts, Word inst, Word durchm, Word fst)
{
    if (row_parts_fit(inst, durchm, fst))
        put_row_parts(parts, inst, durchm, fst);
    else
        parts->middle_len = MIDDLE_COPY + 1;
}

// Mode L writes only the book and the page; the setup is for the rows of
// mode l.
void read_percent_line(char mode, const ListLine& list_line, ListState* state)
{
    Word line = list_line.text;
    const Word* words = list_line.words;
    if (words[FST].len == 0)
        report_line("fehlerhafte %-Zeile: ", line);
    bool same_book = words[BUCH].len == 0 || same_word(words[BUCH], text_word(state->book));
    keep_if_given(&state->book, words[BUCH]);
    keep_if_given(&state->page, words[SEITE]);
    if (mode == MODE_INDEX_EXPORT) {
        if (!same_book) {
            out_line_end();
            out_bytes("%", 1);
            out_word(text_word(state->book));
        }
        out_line_end();
        out_bytes("#", 1);
        out_word(text_word(state->page));
        out_bytes(" ", 1);
        return;
    }
    keep_if_given(&state->inst, words[INST]);
    keep_if_given(&state->durchm, words[DURCHM]);
    keep_if_given(&state->fst, words[FST]);
    // Values without a quote that a line without one sets keep it so.
    if (list_line.quoted || state->setup_quoted)
        state->setup_quoted = has_quote(text_word(state->inst)) ||
                              has_quote(text_word(state->durchm)) || has_quote(text_word(state->fst));
    make_row_parts(&state->parts, text_word(state->inst), text_word(state->durchm), text_word(state->fst));
}

// A spreadsheet reads a field that begins with a double quote as quoted
// text and runs on into the next rows: a field with a double quote goes out
// quoted, each inner quote doubled.  A semicolon or a leading = stays as
// typed, since users may rely on them.
void write_field(Word field)
{
    if (!has_quote(field)) {
        out_word(field);
        return;
    }
    out_bytes("\"", 1);
    const char* from = field.data;
    const char* end = field.data + field.len;
    while (const void* quote = std::memchr(from, '"', static_cast<size_t>(end - from))) {
        const char* after = static_cast<const char*>(quote) + 1;
        out_bytes(from, static_cast<size_t>(after - from));
        out_bytes("\"", 1);
        from = after;
    }
    out_bytes(from, static_cast<size_t>(end - from));
    out_bytes("\"", 1);
}

// Keeps a word of fewer than FIELD_COPY bytes in a value of ListState,
// whose room is larger.
void keep_short(Text* value, Word word)
{
    std::memcpy(value->data, word.data, FIELD_COPY);
    value->len = word.len;
}

void write_row(const ListLine& line, const ListState& state)
{
    // The rows that put_fast_row leaves (a double quote, a long field, no
    // Sb), and every row on the long way.
    bool quoted = state.setup_quoted || line.quoted;
    const Word* words = line.words;
    const Word fields[] = {
        words[KAT],   words[NR],  {"", 0},    words[TYP], text_word(state.inst),
        text_word(state.durchm),  {"ZQ", 2},  words[VERGR],
        text_word(state.fst),     words[SB],  words[BEM], words[FILTER],
    };
    if (!quoted) {
        out_joined(fields, std::size(fields), ';');
    } else {
        for (size_t i = 0; i < std::size(fields); ++i) {
            if (i > 0)
                out_bytes(";", 1);
            write_field(fields[i]);
        }
    }
    out_line_end();
}

// Writes an index entry of words shorter than FIELD_COPY into room the
// caller has made sure of; returns what follows.  The ~ turns back into a
// blank when mode d reads the entry.
inline char* put_index_entry(char* to, Word kat, Word nr)
{
    to = put_field(to, kat);
    *to++ = '~';
    to = put_field(to, nr);
    *to++ = ' ';
    return to;
}

void write_index_entry(Word kat, Word nr)
{
    // A terminal leaves no room, so that every entry there takes the long
    // way, whose last write sends it out at once.
    if (fast_ways && (kat.len | nr.len) < FIELD_COPY &&
        kat.len + nr.len + 2 <= static_cast<size_t>(output.end - output.next)) {
        output.next = put_index_entry(output.next, kat, nr);
        return;
    }
    out_word(kat);
    out_bytes("~", 1);
    out_word(nr);
    out_bytes(" ", 1);
}

void read_normal_line(char mode, ListLine* line, const ListState& state)
{
    Word* words = line->words;
    if (words[SB].len == 0)
        report_line("fehlerhafte Normalzeile: ", line->text);
    map_catalogue_code(&words[KAT]);
    if (mode == MODE_INDEX_EXPORT) {
        write_index_entry(words[KAT], words[NR]);
        return;
    }
    // A percent sign where the remark belongs lets a filter stand without one.
    if (words[BEM].len > 0 && words[BEM].data[0] == '%')
        words[BEM] = EMPTY;
    map_type_code(&words[TYP]);
    write_row(*line, state);
}

// The input and output as the fast way holds them while it takes lines:
// locals, which the compiler keeps in registers (the stores of output bytes
// could change the globals), and mode l's row parts.
struct FastWay {
    const unsigned char* at; // the first line not done
    scan::LinesEnd end;
    OutputBuffer out;
    const char* last_room; // the last place with a block's room after it
    RowParts parts;
};

// Mode l's row of a normal line the fast way into `out`, its words taken
// one by one as the row needs them and each laid down at once, so that
// none is held: Kat;Nr;;Typ;Inst;Durchm;ZQ;Vergr;Fst;Sb;Bem;Filter.
// Every word of the line is shorter than FIELD_COPY (a longer one leaves
// the line to the long way, see start_block).  Nothing counts as written
// until the end, so a missing Sb (whose message the long way writes; the
// words taken up to it may then be a later line's) leaves it all to the
// long way: false, with nothing written.  The room is the block's
// (BLOCK_ROOM).
template <class Scan>
bool put_fast_row(scan::ShortLine<Scan> line, Word typ, const RowParts& parts, OutputBuffer* out)
{
    char* to = out->next;
    Word kat = scan::next_word(&line);
    map_catalogue_code(&kat);
    to = put_field(to, kat);
    *to++ = ';';
    to = put_field(to, scan::next_word(&line)); // Nr
    *to++ = ';';
    *to++ = ';';
    map_type_code(&typ);
    to = put_field(to, typ);
    static_assert(MIDDLE_COPY == 32, "MIDDLE_COPY: the middle is one copy32");
    scan::copy32(to, parts.middle);
    to += parts.middle_len;
    to = put_field(to, scan::next_word(&line)); // Vergr
    std::memcpy(to, parts.fst_field, FIELD_COPY);
    to += parts.fst_field_len;
    Word sb = scan::next_word(&line);
    to = put_field(to, sb);
    *to++ = ';';
    Word bem = scan::next_word(&line);
    // A percent sign where the remark belongs lets a filter stand without one.
    // Both looked at, and the length masked: lines with and without a
    // remark come in any order, and a branch would often guess wrong.
    bem.len = bem.data[0] == '%' ? 0 : bem.len;
    bem.len = scan::in_line(line, bem) ? bem.len : 0;
    to = put_field(to, bem);
    *to++ = ';';
    Word filter = scan::next_word(&line);
    if (!scan::in_line(line, filter))
        filter.len = 0;
    to = put_field(to, filter);
    to = put_line_end(to);
    if (!scan::in_line(line, sb))
        return false;
    out->next = to;
    return true;
}

// Whether a word shorter than FIELD_COPY is the same as a value, whose
// room is larger: FIELD_COPY bytes of each compared as two words, the
// bytes past the word's end masked off.
bool same_short_word(Word word, const Text& value)
{
    if (word.len != value.len)
        return false;
    uint64_t low = scan::load8(word.data) ^ scan::load8(value.data);
    uint64_t high = scan::load8(word.data + 8) ^ scan::load8(value.data + 8);
    size_t n = word.len;
    return ((low & scan::bytes_before(n < 8 ? n : 8)) | (high & scan::bytes_before(n > 8 ? n - 8 : 0))) == 0;
}

// Mode L's percent line the fast way: the book when it changes, then the
// page, as read_percent_line writes them, and both kept; returns what
// follows.  Null, with nothing done, for a line it leaves to the long
// way: one without an Fst (a line with one has every word before it), a
// word of FIELD_COPY bytes or more.
template <class Scan>
[[gnu::always_inline]] inline char* put_index_percent(scan::ShortLine<Scan> line, ListState* state, char* to)
{
    Word book = scan::next_word(&line);
    Word page = scan::next_word(&line);
    if (!scan::has_more_words(line, 3) || (book.len | page.len) >= FIELD_COPY) // Inst, Durchm, Fst
        return nullptr;
    if (!same_short_word(book, state->book)) {
        to = put_line_end(to);
        *to++ = '%';
        to = put_field(to, book);
    }
    to = put_line_end(to);
    *to++ = '#';
    to = put_field(to, page);
    *to++ = ' ';
    keep_short(&state->book, book);
    keep_short(&state->page, page);
    return to;
}

// Percent lines are few: kept out of the loop, where their words would
// take registers from the others, and compiled for the kernel's
// instructions (K::enter): code in the older SSE encoding, called from the
// AVX2 loop with the upper halves of the AVX registers in use, would pay
// for them at each instruction (ten times the loop's own time for a
// percent line on one processor).
template <class K> char* index_percent_line(scan::ShortLine<typename K::Scan> line, ListState* state, char* to)
{
    return K::enter([](auto line, ListState* state, char* to) { return put_index_percent(line, state, to); }, line,
                    state, to);
}

// Whether the fast way's rows can follow the setup: none with a double
// quote, and row parts that fit.
bool rows_fit(const ListState& state)
{
    return !state.setup_quoted && state.parts.middle_len <= MIDDLE_COPY;
}

// Mode l's percent line the fast way: Inst, Durchm and fst kept, and the
// row's parts made anew, as read_percent_line makes them.  False, with
// nothing done, for a line it leaves to the long way: one without an
// Fst, or whose row parts would not fit.
template <class Scan> [[gnu::always_inline]] inline bool keep_list_percent(scan::ShortLine<Scan> line, ListState* state)
{
    scan::next_word(&line); // Buch
    scan::next_word(&line); // Seite
    Word inst = scan::next_word(&line);
    Word durchm = scan::next_word(&line);
    Word fst = scan::next_word(&line);
    if (!scan::in_line(line, fst) || !row_parts_fit(inst, durchm, fst))
        return false;
    keep_short(&state->inst, inst);
    keep_short(&state->durchm, durchm);
    keep_short(&state->fst, fst);
    put_row_parts(&state->parts, inst, durchm, fst);
    return true;
}

template <class K> bool list_percent_line(scan::ShortLine<typename K::Scan> line, ListState* state)
{
    return K::enter([](auto line, ListState* state) { return keep_list_percent(line, state); }, line, state);
}

// Mode L's line the fast way: a normal line's entry from just the words
// it writes, when its Sb is there (a line without one has a message, which
// the long way writes); a percent line as above.  False, with nothing
// done, for a line it leaves to the long way.
template <class K> bool index_fast_line(scan::ShortLine<typename K::Scan> line, ListState* state, OutputBuffer* out)
{
    Word typ = scan::next_word(&line);
    if (!scan::in_line(line, typ))
        return true; // white space alone
    if (is_percent_marker(typ)) {
        char* to = index_percent_line<K>(line, state, out->next);
        if (to)
            out->next = to;
        return to != nullptr;
    }
    Word kat = scan::next_word(&line);
    Word nr = scan::next_word(&line);
    if (!scan::has_more_words(line, 2)) // Vergr, then Sb
        return false;
    if ((kat.len | nr.len) >= FIELD_COPY)
        return false;
    map_catalogue_code(&kat);
    out->next = put_index_entry(out->next, kat, nr);
    return true;
}

// Mode l's line the fast way; false, with nothing done, for one it leaves
// to the long way: one that put_fast_row or list_percent_line leaves.
// (Lines with a double quote never come here, see start_block; the fast
// way starts only after a setup that rows_fit, and keeps it so.)
template <class K> bool list_fast_line(scan::ShortLine<typename K::Scan> line, ListState* state, FastWay* way)
{
    Word typ = scan::next_word(&line);
    if (!scan::in_line(line, typ))
        return true; // white space alone
    if (!is_percent_marker(typ))
        return put_fast_row(line, typ, way->parts, &way->out);
    if (!list_percent_line<K>(line, state))
        return false;
    way->parts = state->parts;
    return true;
}

// A mode's way with one short line: false, with nothing done, for a line
// it leaves to the long way.  Its output goes to a copy of the output
// buffer, which the fast way hands back at the end.
template <char MODE, class K>
[[gnu::always_inline]] inline bool fast_line(scan::ShortLine<typename K::Scan> line, ListState* state, FastWay* way)
{
    if constexpr (MODE == MODE_INDEX_EXPORT)
        return index_fast_line<K>(line, state, &way->out);
    else
        return list_fast_line<K>(line, state, way);
}

// Room in the output for all that the fast way writes for the lines of
// one block, so that no line checks its own: mode L writes no more than
// its lines' bytes, mode l at most the terms below (doc/scanning.md).
constexpr size_t BLOCK = 64;
constexpr size_t ROW_WORDS = 5; // Typ to Sb
constexpr size_t ROW_LINE = 2 * ROW_WORDS; // five words of one byte, blanks, the feed
constexpr size_t ROW_GROWTH = 2 * (LONGEST_CODE - 1) + MIDDLE_COPY + (FIELD_COPY - 1) + 5 + LINE_END_BYTES;
constexpr size_t ROWS_COUNTED = BLOCK / ROW_LINE;
constexpr size_t TRIED_ROW = 3 * (FIELD_COPY - 1) + 4 * BLOCK + ROW_GROWTH;
template <char MODE>
constexpr size_t BLOCK_ROOM = MODE == MODE_INDEX_EXPORT ? BLOCK
                                                        : BLOCK + ROWS_COUNTED * ROW_GROWTH + TRIED_ROW + FIELD_COPY;
static_assert(ROW_GROWTH == 58 && BLOCK_ROOM<MODE_LIST_EXPORT> == 787, "BLOCK_ROOM: as doc/scanning.md works it out");
static_assert(BLOCK_ROOM<MODE_LIST_EXPORT> <= 1024, "BLOCK_ROOM: out_reserve makes sure of 1024 bytes at most");
// A margin, not a need: the widest copy of the fast ways (the middle) fits
// past any room they check, so that a room worked out one copy short
// still writes inside the buffer.
static_assert(OUT_SLACK >= MIDDLE_COPY, "OUT_SLACK: room for the widest copy, MIDDLE_COPY bytes, past the buffer");

// In sanitizer builds, the output past a block's room (up to the end of
// the slack) is poisoned while the block's lines are taken, so that any
// write past BLOCK_ROOM stops the run with a report; and a block must not
// start where its room would reach past the buffer.
template <bool ON> struct RoomCheck {
    RoomCheck(const OutputBuffer&, size_t) {}
};
template <> struct RoomCheck<true> {
#ifdef SKYNOTE_ROOM_CHECK
    char* from;
    size_t len;
    RoomCheck(const OutputBuffer& out, size_t room)
    {
        if (out.next + room > out.end) {
            std::fprintf(stderr, "a block's room of %zu bytes runs %zu bytes past the output buffer\n", room,
                         static_cast<size_t>(out.next + room - out.end));
            std::abort();
        }
        from = out.next + room;
        len = static_cast<size_t>(out.end + OUT_SLACK - from);
        ASAN_POISON_MEMORY_REGION(from, len);
    }
    ~RoomCheck() { ASAN_UNPOISON_MEMORY_REGION(from, len); }
#else
    RoomCheck(const OutputBuffer&, size_t) {}
#endif
};

// Mode L's output is no longer than the lines it comes from: the fast way
// takes no more lines than the output has room for, and no block asks.
template <char MODE> constexpr bool ROOM_FOR_ALL = MODE == MODE_INDEX_EXPORT;

// The lines of one block the fast way, one after the other, each by the
// mode's fast_line.  True when the next line starts a block of its own;
// false at a line that goes the long way (a long one, one that runs past
// the buffer, whose feed the block dropped, one that fast_line leaves)
// and, with no line taken, when the output has not BLOCK_ROOM left.
template <char MODE, class K>
[[gnu::always_inline]] inline bool take_block_lines(scan::LineBlock<typename K::Scan>* block, ListState* state,
                                                    FastWay* way)
{
    if (!ROOM_FOR_ALL<MODE> && way->out.next > way->last_room)
        return false;
    RoomCheck<!ROOM_FOR_ALL<MODE>> check(way->out, BLOCK_ROOM<MODE>);
    bool all_taken = true;
    scan::ShortLine<typename K::Scan> line;
    while (scan::take_line(*block, &line)) {
        if (!fast_line<MODE, K>(line, state, way)) {
            all_taken = false;
            break;
        }
        scan::pass_line(block, line);
    }
    way->at = block->base + block->next;
    return all_taken && block->next != 0;
}

// The output has BLOCK_ROOM left (take_fast_lines made sure of it).
template <char MODE> FastWay start_fast_way(const ListState& state)
{
    const unsigned char* end = input.end;
    size_t room = static_cast<size_t>(output.end - output.next) - BLOCK_ROOM<MODE>;
    if (ROOM_FOR_ALL<MODE> && room < static_cast<size_t>(end - input.next))
        end = input.next + room;
    return {input.next, scan::lines_end(end), output, output.end - BLOCK_ROOM<MODE>, state.parts};
}

// Mode l's fast way leaves a line with a double quote, or with a word of
// FIELD_COPY bytes or more, to the long way: both mark it, and the block
// ends before it.  Mode L takes either.
template <char MODE, class Scan>
[[gnu::always_inline]] inline void start_block(scan::LineBlock<Scan>* block, const FastWay& way, scan::Masks masks)
{
    static_assert(FIELD_COPY == 16, "words too long to copy are runs of 16");
    uint64_t marks = MODE == MODE_LIST_EXPORT ? scan::quotes_and_long_words(masks) : 0;
    scan::start_lines(block, way.at, way.end, masks, marks);
}

// Hands the input and output back; whether any line was taken.
bool end_fast_way(const FastWay& way)
{
    bool moved = way.at > input.next;
    input.next = way.at;
    output = way.out;
    return moved;
}

// Lines the fast way, block by block, by the kernel K; false when it took
// no line at all.  K::enter runs it as a function of its own, called again
// for every buffer, so that a WebAssembly engine runs it optimised.
template <char MODE, class K> [[gnu::always_inline]] inline bool take_lines(ListState* state)
{
    FastWay way = start_fast_way<MODE>(*state);
    scan::LineBlock<typename K::Scan> block;
    do
        start_block<MODE>(&block, way, K::classify(way.at));
    while (take_block_lines<MODE, K>(&block, state, &way));
    return end_fast_way(way);
}

template <char MODE> bool take_fast_lines(ListState* state)
{
    if ((MODE == MODE_LIST_EXPORT && !rows_fit(*state)) || !out_reserve(BLOCK_ROOM<MODE>))
        return false;
    return scan::with_kernel_in_use([&](auto kernel) { return take_lines<MODE, decltype(kernel)>(state); });
}

// The next line and its words, the long way; false at the end of input.
bool read_list_line(ListLine* line)
{
    if (!in_read_line(&line->text))
        return false;
    split_words(line->text, line->words);
    line->quoted = has_quote(line->text);
    return true;
}

} // namespace

void map_type_code(Word* word)
{
    map_code(word, TYPE_TABLE);
}

void map_catalogue_code(Word* word)
{
    map_code(word, CATALOGUE_TABLE);
}

void convert_deep_sky_list(char mode)
{
    static ListState state;
    for (Text* value : {&state.book, &state.page, &state.inst, &state.durchm, &state.fst}) {
        text_reserve(value, 256); // never a null pointer, even while empty
        value->len = 0;
    }
    make_row_parts(&state.parts, EMPTY, EMPTY, EMPTY);
    state.setup_quoted = false;
    static_assert(scan::LINE_WORDS == LIST_WORDS, "both ways give the same words");
    ListLine line;
    for (;;) {
        if (fast_ways && (mode == MODE_INDEX_EXPORT ? take_fast_lines<MODE_INDEX_EXPORT>(&state)
                                                    : take_fast_lines<MODE_LIST_EXPORT>(&state)))
            continue;
        if (!read_list_line(&line))
            break;
        const Word& marker = line.words[MARKER];
        if (marker.len == 0)
            continue;
        if (is_percent_marker(marker))
            read_percent_line(mode, line, &state);
        else
            read_normal_line(mode, &line, state);
    }
}
