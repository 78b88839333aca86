// Arbitrary bytes as a file the text editor opens, read from a file, then edited by a script
// taken from the input's first bytes (moves, typing, new lines, deletes, marks, cut and paste):
// the document keeps its limits and its cursor inside it, and what it would write reads back to
// the same text.
#include "fuzz_input.h"
#include "menu/text_document.h"

#include <cstdint>
#include <cstdlib>

namespace {

void check(const TextDocument& doc) {
    if (doc.lines.empty() || doc.lines.size() > size_t(DOC_MAX_LINES)) std::abort();
    if (doc.cursor_line < 0 || doc.cursor_line >= int(doc.lines.size())) std::abort();
    if (doc.cursor_column < 0 || doc.cursor_column >= DOC_MAX_LINE) std::abort();
    for (const DocLine& line : doc.lines)
        if (line.text.size() > size_t(DOC_MAX_LINE)) std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    size_t script = size < 64 ? size / 2 : 32;
    std::string path = fuzz_file("GAME.txt", data + script, size - script);
    TextDocument doc;
    doc_load_file(doc, path);
    check(doc);
    for (size_t i = 0; i < script; ++i) {
        const uint8_t step = data[i];
        switch (step & 15) {
        case 0: doc_cursor_up(doc, 1 + (step >> 4)); break;
        case 1: doc_cursor_down(doc, 1 + (step >> 4)); break;
        case 2: doc_cursor_left(doc); break;
        case 3: doc_cursor_right(doc); break;
        case 4: doc_word_left(doc); break;
        case 5: doc_word_right(doc); break;
        case 6: (step & 16) ? doc_line_start(doc) : doc_line_end(doc); break;
        case 7: (step & 16) ? doc_document_start(doc) : doc_last_line_start(doc); break;
        case 8:
        case 9: doc_insert_char(doc, char(' ' + (step >> 3))); break;
        case 10: doc_backspace(doc); break;
        case 11: doc_delete(doc); break;
        case 12: (step & 16) ? doc_new_line(doc) : doc_empty_line(doc); break;
        case 13: doc_toggle_mark(doc); break;
        case 14: (step & 16) ? doc_copy(doc) : doc_cut(doc); break;
        default: doc_paste(doc); break;
        }
        doc_keep_cursor_visible(doc);
        check(doc);
    }
    if (doc.limit != DocLimit::NONE) return 0;
    // The text as written, read again and written again, is the same text.
    std::string text = doc_file_text(doc);
    TextDocument again;
    doc_load_text(again, "again", text);
    check(again);
    if (again.limit == DocLimit::NONE && doc_file_text(again) != text) std::abort();
    return 0;
}
