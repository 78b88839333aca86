// The text editor's document: the lines of a comment file or of the cheat database, word-wrapped
// to the editor's 66 columns with soft breaks that are undone when the file is written, the cursor
// with its moves, the selection with copy, cut and paste, and the file's reading and writing.
// Everything here is plain text work; the editor's buttons and drawing live in text_editor.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

constexpr int DOC_MAX_LINES = 50000;  // lines the document holds
constexpr int DOC_MAX_LINE = 2048;    // characters of one line
constexpr int DOC_WRAP_COLUMNS = 66;  // word wrap width, also the window width
constexpr int DOC_VIEW_LINES = 24;    // lines the window shows
// Most bytes of a file read: what the console can hold beside the program. A larger file shows
// its start and is read-only, so it is never written back shorter than it was.
constexpr size_t DOC_FILE_MAX = 4u * 1024 * 1024;

struct DocLine {
    std::string text;
    bool continued;  // word wrap broke this line: it goes on in the next line
    bool in_word;    // ...inside a word longer than a line, so no blank stands between the two
};

// Why a file could not be taken whole; the document is then read-only and never written back,
// so a file the editor cannot hold is never saved shorter than it was.
enum class DocLimit {
    NONE,
    TOO_MANY_LINES,  // more than DOC_MAX_LINES document lines
    LINE_TOO_LONG,   // a line longer than DOC_MAX_LINE characters
};

struct TextDocument {
    std::vector<DocLine> lines;  // never empty
    std::string file_name;
    bool modified;
    DocLimit limit;  // NONE: editable; otherwise read-only

    int cursor_line;
    int cursor_column;   // at most DOC_MAX_LINE - 1; only on the last line beyond the text's end
    int wanted_column;   // remembered for UP and DOWN
    int first_line;      // first line in the window
    int first_column;    // first column in the window

    bool mark_mode;
    int sel_start_line, sel_start_column;  // selection, both ends inclusive
    int sel_end_line, sel_end_column;

    std::vector<std::string> clipboard;
};

// An empty document (one empty line) named `file_name`.
void doc_clear(TextDocument& doc, const std::string& file_name);

// The document of `file_name` read from `bytes`: lines end at LF, CR LF or a lone CR; control
// characters other than the tab become blanks; each non-empty line is a paragraph wrapped to 66
// columns. A text beyond the limits is read as far as it goes and the document is read-only.
void doc_load_text(TextDocument& doc, const std::string& file_name, const std::string& bytes);

enum class DocRead { LOADED, NEW_FILE, TOO_BIG };
// Reads `path` into the document: LOADED, NEW_FILE (it does not open: an empty document of that
// name), TOO_BIG (more than the editor holds: read-only, see `limit`).
DocRead doc_load_file(TextDocument& doc, const std::string& path);

// The file as it is written: each line's text, then a blank after a soft break between words,
// nothing after one inside a word, CR LF after a hard one (so the text reads back as the same lines).
std::string doc_file_text(const TextDocument& doc);

// True when the document holds no text at all (no line, or one empty line): saving removes the file.
bool doc_is_empty(const TextDocument& doc);

enum class DocSave { WRITTEN, REMOVED, FAILED, READ_ONLY };
// Writes the document to its file through a temporary file and a rename, so a failed write keeps
// the old file; an empty document removes the file. The modified flag is cleared only when the
// file now holds the document.
DocSave doc_save(TextDocument& doc);

// Re-wraps the paragraph holding `line`, keeping the cursor on its character.
void doc_rewrap(TextDocument& doc, int line);

// Cursor moves. Each keeps the selection following the cursor while mark mode is on.
void doc_cursor_up(TextDocument& doc, int count);
void doc_cursor_down(TextDocument& doc, int count);
void doc_cursor_left(TextDocument& doc);
void doc_cursor_right(TextDocument& doc);
void doc_word_left(TextDocument& doc);
void doc_word_right(TextDocument& doc);
void doc_line_start(TextDocument& doc);
void doc_line_end(TextDocument& doc);
void doc_document_start(TextDocument& doc);
void doc_last_line_start(TextDocument& doc);

// Edits. Each sets the modified flag, ends mark mode and re-wraps the paragraphs it touched; on a
// read-only document they do nothing.
void doc_insert_char(TextDocument& doc, char c);
void doc_backspace(TextDocument& doc);
void doc_delete(TextDocument& doc);
void doc_new_line(TextDocument& doc);     // refused at DOC_MAX_LINES lines
void doc_empty_line(TextDocument& doc);

// Selection: switching mark mode on puts the selection on the cursor.
void doc_toggle_mark(TextDocument& doc);
void doc_copy(TextDocument& doc);   // the selection to the clipboard, mark mode ends
void doc_cut(TextDocument& doc);    // copy, then delete the selection
void doc_paste(TextDocument& doc);  // not while mark mode is on
bool doc_is_selected(const TextDocument& doc, int line, int column);

// Scrolls the window so the cursor is inside it.
void doc_keep_cursor_visible(TextDocument& doc);
